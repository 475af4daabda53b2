/*
 * Reads the machine's identifiers from Windows and hands them to the portable code that builds and
 * hashes the identity text. The registry's machine GUID is read only when the firmware table gives
 * no usable text.
 */
#include <windows.h>

#include <vector>

#include "base/text_win32.h"
#include "core/device_identity.h"

namespace app {
namespace {

constexpr DWORD kRsmb = 0x52534D42;  // 'RSMB'

std::string firmwareIdentity() {
  // A call without a buffer returns the size needed, or 0 on failure, which the lower bound
  // catches.
  UINT size = GetSystemFirmwareTable(kRsmb, 0, nullptr, 0);
  if (size < 8 || size > kMaxFirmwareTableBytes) return {};
  std::vector<uint8_t> table(size);
  if (GetSystemFirmwareTable(kRsmb, 0, table.data(), size) != size) return {};
  return firmwareIdentityText(table.data(), table.size());
}

std::string installationIdentity() {
  HKEY key = nullptr;
  // The 64-bit view is asked for by name, since a 32-bit process would otherwise be redirected to
  // another key.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
      ERROR_SUCCESS)
    return {};
  wchar_t value[128 + 1] = {};  // 256 bytes, plus room for a terminator the registry may omit
  DWORD type = 0, bytes = 256;
  LONG r = RegQueryValueExW(key, L"MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || type != REG_SZ || bytes < 2 || bytes > 255) return {};
  // The byte count includes a stored terminator: 36 characters give 74 bytes, so 37 units, and the
  // loop below drops the last.
  std::wstring guid(value, bytes / sizeof(wchar_t));
  while (!guid.empty() && guid.back() == L'\0') guid.pop_back();
  return installationIdentityText(wideToUtf8(guid));
}

}  // namespace

std::string deviceKey() {
  // Initialised once even when threads call together; an empty key is kept too.
  static const std::string key = [] {
    std::string text = firmwareIdentity();
    if (text.empty()) text = installationIdentity();
    return deviceKeyFromIdentity(text);
  }();
  return key;
}

}  // namespace app
