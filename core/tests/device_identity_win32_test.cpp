/*
 * Compares deviceKey() with a digest of this machine's identity, collected through separate system
 * calls: the firmware table first, then the registry's machine GUID when the table yields nothing.
 * Parsing and hashing still use the program's own functions.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "base/text_win32.h"
#include "core/device_identity.h"

namespace {

// What the machine offers, read here without the code under test.
std::string expectedIdentity() {
  UINT size = GetSystemFirmwareTable(0x52534D42, 0, nullptr, 0);
  // A failed call returns 0, and fewer than 8 bytes cannot hold the header.
  if (size >= 8 && size <= app::kMaxFirmwareTableBytes) {
    std::vector<uint8_t> table(size);
    // If the size changed between the two calls, the registry is used instead.
    if (GetSystemFirmwareTable(0x52534D42, 0, table.data(), size) == size) {
      std::string text = app::firmwareIdentityText(table.data(), table.size());
      if (!text.empty()) return text;
    }
  }
  wchar_t guid[128] = {};
  DWORD bytes = sizeof guid;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                   RRF_RT_REG_SZ | 0x00010000 /* 64-bit view */, nullptr, guid, &bytes) == ERROR_SUCCESS)
    return "ivra.windows.os.v1|" + app::wideToUtf8(guid);
  return {};
}

TEST(DeviceKey, DigestOfWhatTheMachineOffers) {
  std::string key = app::deviceKey();
  std::string identity = expectedIdentity();
  ASSERT_FALSE(identity.empty()) << "this system offers neither a firmware table nor a machine GUID";
  EXPECT_EQ(key, app::sha256Hex(identity));
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(app::deviceKey(), key);  // computed once and kept
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
