/*
 * Passes byte strings through the two DPAPI calls, with the input lent to Windows as a DATA_BLOB
 * and the output copied into a std::string before the block Windows allocated is freed. Both
 * directions forbid any prompt, so a call that would need one fails and gives nullopt.
 */
#include "core/data_protection_win32.h"

#include <windows.h>
#include <wincrypt.h>

#include <climits>

#include "base/secure_wipe.h"

namespace app {

std::optional<std::string> protectData(std::string_view plain, const wchar_t* description) {
  if (plain.size() > ULONG_MAX / 2) return std::nullopt;
  // DATA_BLOB has only a non-const pointer; the call reads through it, so the cast does not let
  // the caller's bytes change.
  DATA_BLOB in{DWORD(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, description, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return std::nullopt;
  std::string blob(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return blob;
}

std::optional<std::string> unprotectData(std::string_view blob) {
  if (blob.empty() || blob.size() > ULONG_MAX / 2) return std::nullopt;
  DATA_BLOB in{DWORD(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return std::nullopt;
  std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
  secureWipe(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return plain;
}

}  // namespace app
