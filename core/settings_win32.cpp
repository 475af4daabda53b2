/*
 * Connects the portable settings code to Windows: it finds the data directory, reads and replaces
 * files there, and restarts the program. Loading and saving pass the global settings object
 * through the text functions with a codec built on data protection. The paths used for loading and
 * saving start at dataDir, which also creates the folder when it is missing. readFileLimited and
 * writeFileAtomic serve the protected login files as well, so their status and failure rules
 * matter beyond the settings.
 */
#include "core/settings_win32.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "base/hex.h"
#include "base/process_end.h"
#include "base/secure_wipe.h"
#include "base/text.h"
#include "base/text_win32.h"
#include "core/command_line.h"
#include "core/command_line_win32.h"
#include "core/data_protection_win32.h"
#include "core/settings.h"

namespace app {
namespace {

constexpr DWORD kChunk = 4096;

// The emoji code list of the toolkit: 1 to 192 and twenty later codes.
bool fixedEmojiCodes(int code) {
  static const int later[] = {209, 210, 211, 232, 241, 242, 243, 252, 257, 258,
                              283, 284, 293, 298, 299, 310, 321, 323, 324, 326};
  if (code >= 1 && code <= 192) return true;
  return std::find(std::begin(later), std::end(later), code) != std::end(later);
}

SettingsCodec fileCodec() {
  SettingsCodec c;
  // The pointer is read at each call, so a replacement takes effect at once; while it is null, no
  // code is known.
  c.isKnownEmoji = [](int code) { return knownEmojiForSettings && knownEmojiForSettings(code); };
  c.protectSecret = [](std::string_view plain) {
    auto blob = protectData(plain, L"Ivra private rejoin secret");
    // The protected bytes are binary and the settings file is made of text lines, so they are
    // stored as hex. A failure gives an empty text, which settingsText takes as nothing to write.
    return blob ? lowerHex(*blob) : std::string();
  };
  c.unprotectSecret = [](std::string_view stored) {
    std::optional<std::vector<uint8_t>> blob = decodeHex(stored, HexCase::Lower);
    if (!blob) return std::string();
    auto plain = unprotectData(std::string_view(reinterpret_cast<const char*>(blob->data()), blob->size()));
    return plain ? *plain : std::string();
  };
  return c;
}

// Owns one file handle. INVALID_HANDLE_VALUE marks a failed open or a handle already closed, and
// copying is barred because two owners would close the same handle twice.
struct Handle {
  HANDLE h;
  explicit Handle(HANDLE v) : h(v) {}
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h != INVALID_HANDLE_VALUE; }
  void close() {
    if (ok()) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
};

// Creates the folder and any missing folder above it; failures are ignored (the writability
// check tells the user).
void createFolders(const std::wstring& dir) {
  if (GetFileAttributesW(dir.c_str()) != INVALID_FILE_ATTRIBUTES) return;
  // CreateDirectoryW makes only the last folder of a path, so the ancestors must come first. Those
  // that exist already just fail and are passed over.
  for (const std::u16string& folder : folderChain(fromWide(dir))) CreateDirectoryW(toWide(folder).c_str(), nullptr);
}

}  // namespace

bool (*knownEmojiForSettings)(int code) = fixedEmojiCodes;

std::wstring dataDir() {
  DWORD need = GetEnvironmentVariableW(L"IVRA_DATA_DIR", nullptr, 0);
  // The size includes the terminating null, so 1 means an empty value and 0 an unset one.
  if (need > 1) {
    std::wstring dir(need, L'\0');
    DWORD n = GetEnvironmentVariableW(L"IVRA_DATA_DIR", dir.data(), need);
    // On success the count leaves out the null: "D:\data" needs 8 and returns 7. A count of need
    // or more means the value grew between the calls, and the default folder is used.
    if (n > 0 && n < need) {
      dir.resize(n);
      createFolders(dir);
      return dir;
    }
  }
  wchar_t appData[MAX_PATH] = {};
  std::wstring dir = SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))
                         ? std::wstring(appData)
                         : std::wstring(L".");
  dir += L"\\Ivra";
  createFolders(dir);
  return dir;
}

bool dataDirWritable() {
  const std::wstring probe = dataDir() + L"\\ivra-write-check.tmp";
  // Creating a real file tests what later writes will need; the delete-on-close flag removes it
  // again.
  HANDLE f = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  CloseHandle(f);
  return true;
}

std::wstring settingsPath() { return dataDir() + L"\\ivra.cfg"; }

std::string readFileLimited(const std::wstring& path, size_t maxBytes, ReadStatus& status) {
  Handle f(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.ok()) {
    DWORD e = GetLastError();
    status = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? ReadStatus::Missing : ReadStatus::Failed;
    return {};
  }
  LARGE_INTEGER size{};
  // Refuses an oversized file before reading it. The loop checks again, since the size query can
  // fail.
  if (GetFileSizeEx(f.h, &size) && uint64_t(size.QuadPart) > maxBytes) {
    status = ReadStatus::TooLarge;
    return {};
  }
  std::string out;
  char buf[kChunk];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(f.h, buf, kChunk, &got, nullptr)) {
      secureWipe(buf, sizeof buf);
      status = ReadStatus::Failed;
      // The bytes read so far come back with Failed, so callers must look at the status before
      // using them.
      return out;
    }
    if (got == 0) break;
    if (out.size() + got > maxBytes) {
      secureWipe(buf, sizeof buf);
      secureWipe(out);
      status = ReadStatus::TooLarge;
      return {};
    }
    out.append(buf, got);
  }
  secureWipe(buf, sizeof buf);
  status = ReadStatus::Ok;
  return out;
}

std::string readFile(const std::wstring& path) {
  ReadStatus status;
  // The largest size_t means no limit here, and partial bytes of a failed read are dropped.
  std::string bytes = readFileLimited(path, size_t(-1), status);
  return status == ReadStatus::Ok ? bytes : std::string();
}

// Writes a neighbouring ".tmp" file first and then moves it over the target, so a failed write
// leaves the old contents in place.
bool writeFileAtomic(const std::wstring& path, std::string_view bytes) {
  const std::wstring tmp = path + L".tmp";
  // WriteFile takes a 32-bit length; a larger size would be cut by the cast below.
  if (bytes.size() > MAXDWORD) return false;
  Handle f(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.ok()) return false;
  DWORD written = 0;
  bool ok = WriteFile(f.h, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size() &&
            FlushFileBuffers(f.h);
  // The file was opened without sharing, so the move would fail while this handle is open.
  f.close();
  if (ok && MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  DeleteFileW(tmp.c_str());
  return false;
}

void loadSettings() {
  resetSettingsForLoad(settings);
  std::string text = readFile(settingsPath());
  SettingsReadResult read = applySettingsText(settings, text, fileCodec());
  secureWipe(text);
  bool made = makeMissingIdentity(settings);
  // A new identity must reach the file now, or the next start would make a different one.
  if (made || read.plainSecretRead) saveSettings();
}

void saveSettings() {
  std::string text = settingsText(settings, fileCodec());
  writeFileAtomic(settingsPath(), text);
  secureWipe(text);
}

std::vector<int> mostUsedEmoji() {
  return app::mostUsedEmoji(settings, [](int code) { return knownEmojiForSettings && knownEmojiForSettings(code); });
}

void restartApplication(std::u16string_view continueLoginRoomKey) {
  wchar_t self[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  // A count of MAX_PATH means the path was cut off; no new process is started then, but this one
  // still ends.
  if (n > 0 && n < MAX_PATH) {
    // The switches that matter to the restarted program (the API server, the login it continues
    // to); the data directory travels in the inherited environment.
    ArgVector argv = processArguments();
    std::wstring commandLine =
        toWide(buildCommandLine(fromWide(std::wstring(self, n)), restartArguments(argv, continueLoginRoomKey)));
    // Comes after the command line is built, because restartArguments reads the same arguments.
    wipePasswordArguments(argv);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer, not a
    // constant.
    if (CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      // Closing these handles only gives up this process's references; the new program runs on.
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
  }
  ivra::endProcessNow(0);
}

}  // namespace app
