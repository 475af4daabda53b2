/*
 * Keeps two small per-user files encrypted on disk and hands their contents to the rest of the
 * program as plain values. A read goes from a size-limited file read through unprotectData to the
 * parser or the session text, and a write runs the other way and ends in writeFileAtomic. Changing
 * one login means reading the whole list, deriving a new list and writing it all back.
 */
#include "core/protected_files_win32.h"

#include <windows.h>

#include <optional>

#include "base/secure_wipe.h"
#include "core/data_protection_win32.h"
#include "core/settings_win32.h"

namespace app {
namespace {

constexpr size_t kMaxTournamentFileBytes = 16384;
constexpr size_t kMaxTournamentText = 4096;
const wchar_t kLoginsDescription[] = L"Ivra saved room logins";
const wchar_t kTournamentDescription[] = L"Ivra tournament Google session";

std::wstring loginsPath() { return dataDir() + L"\\saved-logins.dat"; }
std::wstring tournamentPath() { return dataDir() + L"\\tournament-google.dat"; }

// The list in the file: an empty list for a missing or empty file, nullopt when a file exists
// but cannot be read as a list.
std::optional<std::vector<SavedLogin>> readSavedLogins() {
  ReadStatus status;
  std::string blob = readFileLimited(loginsPath(), kMaxSavedLoginsFileBytes, status);
  if (status == ReadStatus::Missing || (status == ReadStatus::Ok && blob.empty())) return std::vector<SavedLogin>{};
  if (status != ReadStatus::Ok) return std::nullopt;
  auto plain = unprotectData(blob);
  if (!plain) return std::nullopt;
  auto list = parseSavedLogins(*plain);
  // The decrypted text is cleared before the result is looked at, so a parse failure leaves no
  // plain copy here either.
  secureWipe(*plain);
  return list;
}

}  // namespace

std::vector<SavedLogin> loadSavedLogins() {
  // An unreadable file looks like an empty list from here on, so code that writes the list back
  // must start from readSavedLogins instead.
  auto list = readSavedLogins();
  return list ? std::move(*list) : std::vector<SavedLogin>{};
}

bool writeSavedLogins(const std::vector<SavedLogin>& list) {
  std::string text = savedLoginsText(list);
  auto blob = protectData(text, kLoginsDescription);
  // Wiping comes before the check so that a failed protection also clears the plain text.
  secureWipe(text);
  if (!blob) return false;
  return writeFileAtomic(loginsPath(), *blob);
}

std::vector<SavedLogin> savedLoginsForRoom(std::string_view roomKey) {
  return loginsForRoom(loadSavedLogins(), roomKey);
}

std::vector<SavedLogin> loginChoicesForRoom(std::string_view roomKey) {
  return loginChoices(loadSavedLogins(), roomKey);
}

bool storeSavedLogin(const SavedLogin& login) {
  if (login.username.empty() || login.roomKey.empty()) return false;
  auto list = readSavedLogins();
  if (!list) return false;
  return writeSavedLogins(listWithStoredLogin(*list, login));
}

bool forgetSavedLogin(std::string_view roomKey, std::u16string_view username) {
  auto list = readSavedLogins();
  if (!list) return false;
  return writeSavedLogins(listWithoutLogin(*list, roomKey, username));
}

std::string loadTournamentSession() {
  ReadStatus status;
  std::string blob = readFileLimited(tournamentPath(), kMaxTournamentFileBytes, status);
  if (status != ReadStatus::Ok || blob.empty()) return {};
  auto plain = unprotectData(blob);
  if (!plain) return {};
  // Same bound as in saveTournamentSession: 4096 bytes pass, 4097 count as no session.
  if (plain->size() > kMaxTournamentText) {
    secureWipe(*plain);
    return {};
  }
  return std::move(*plain);
}

bool saveTournamentSession(std::string_view text) {
  const std::wstring path = tournamentPath();
  if (text.empty()) {
    if (DeleteFileW(path.c_str())) return true;
    // A file that was already absent is the wanted end state and counts as success; other errors,
    // such as a denied access, return false.
    DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
  }
  if (text.size() > kMaxTournamentText) return false;
  auto blob = protectData(text, kTournamentDescription);
  if (!blob) return false;
  return writeFileAtomic(path, *blob);
}

}  // namespace app
