// The device key sent with every room login: SHA-256 of a text that names the machine, from the
// SMBIOS firmware table (baseboard serial number and system UUID) or else the installation's
// machine GUID. The raw identifiers never leave the machine. Portable parts; the system queries
// are in device_identity_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

inline constexpr size_t kMaxFirmwareTableBytes = 1048576;

// The firmware identity text from a RawSMBIOSData buffer (8-byte header, then the structures),
// or empty when the table is malformed or names neither a serial nor a UUID.
std::string firmwareIdentityText(const uint8_t* table, size_t size);

// The baseboard serial number cleaned of blanks, control bytes and letter case; empty when it is
// too long, too short, one repeated character or a known placeholder.
std::string normalizeFirmwareSerial(std::string_view serial);

// The installation form of the identity text for a machine GUID (UTF-8).
std::string installationIdentityText(std::string_view machineGuidUtf8);

// SHA-256 of the bytes as 64 lower-case hex digits; empty when the digest fails.
std::string sha256Hex(std::string_view bytes);

// The device key of an identity text: empty for an empty text.
std::string deviceKeyFromIdentity(std::string_view identityText);

// The device key of this machine, computed on the first call and kept (Win32 only).
std::string deviceKey();

}  // namespace app
