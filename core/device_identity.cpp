/*
 * Turns a raw SMBIOS table or a machine GUID into the text that is hashed as the device key. The
 * firmware path walks the table's structures, picks the board serial through setString and
 * normalizeFirmwareSerial, and adds the system UUID. An empty string means "no identity" at each
 * stage, so a caller can test one source and go on to the next. The prefixes differ between the
 * two sources, which keeps their texts apart, and changing a prefix or label changes the resulting
 * keys.
 */
#include "core/device_identity.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include "base/hex.h"
#include "base/text.h"

namespace app {
namespace {

constexpr size_t kHeaderBytes = 8;

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// String number n (1-based) of the set [begin, nulAt), whose closing pair starts at nulAt.
std::string_view setString(const uint8_t* table, size_t begin, size_t nulAt, unsigned n) {
  // SMBIOS numbers strings from 1 and uses 0 for "no string"; nulAt equal to begin means that the
  // structure has no strings.
  if (n == 0 || nulAt == begin) return {};
  size_t pos = begin;
  // For the set "AB", NUL, "CD", NUL, NUL at offset 0, nulAt is 5: string 2 starts at 3 and stops
  // at 5, while string 3 would start at 6, past nulAt, and comes back empty.
  for (unsigned i = 1; pos <= nulAt; ++i) {
    size_t stop = pos;
    while (stop < nulAt && table[stop] != 0) ++stop;
    if (i == n) return std::string_view(reinterpret_cast<const char*>(table + pos), stop - pos);
    pos = stop + 1;
  }
  return {};
}

}  // namespace

std::string normalizeFirmwareSerial(std::string_view serial) {
  if (serial.size() > 128) return {};
  std::string s;
  for (char ch : serial) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 33 || c > 126) continue;
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    s.push_back(char(c));
  }
  if (s.size() < 6) return {};
  if (std::all_of(s.begin(), s.end(), [&](char c) { return c == s[0]; })) return {};
  // The entries are compared after cleaning, so they must be upper case without blanks: "To Be
  // Filled By O.E.M." arrives here as "TOBEFILLEDBYO.E.M.".
  static const std::array<std::string_view, 14> placeholders = {"TOBEFILLEDBYO.E.M.",
                                                                "TOBEFILLEDBYOEM",
                                                                "DEFAULTSTRING",
                                                                "SYSTEMSERIALNUMBER",
                                                                "NOTSPECIFIED",
                                                                "NOTAPPLICABLE",
                                                                "NOTAVAILABLE",
                                                                "SERIALNUMBER",
                                                                "BASEBOARDSERIALNUMBER",
                                                                "NONE",
                                                                "UNKNOWN",
                                                                "123456789",
                                                                "1234567890",
                                                                "0123456789"};
  for (std::string_view p : placeholders)
    if (s == p) return {};
  return s;
}

std::string firmwareIdentityText(const uint8_t* table, size_t size) {
  if (!table || size < kHeaderBytes) return {};
  size_t dataLength = size - kHeaderBytes;
  if (dataLength > kMaxFirmwareTableBytes - kHeaderBytes) return {};
  // The structures' length is stored at offset 4 of the header. It may be smaller than the buffer,
  // and the walk then stops at the declared end.
  uint32_t declared = le32(table + 4);
  if (declared > dataLength) return {};
  const size_t end = size_t(declared) + kHeaderBytes;

  std::string board, uuid;
  size_t off = kHeaderBytes;
  // Six bytes are the smallest structure: a four-byte header and the closing NUL pair.
  while (end >= 12 && off + 6 <= end) {
    const uint8_t type = table[off];
    const size_t formatted = table[off + 1];
    if (formatted < 4 || off + formatted > end) return {};
    // The string set ends with the first pair of NUL bytes behind the formatted area.
    const size_t setBegin = off + formatted;
    size_t nulAt = setBegin;
    while (nulAt + 1 < end && !(table[nulAt] == 0 && table[nulAt + 1] == 0)) ++nulAt;
    // A string set without its closing pair rejects the whole table, including values already
    // found.
    if (nulAt + 1 >= end) return {};

    // Offset 7 holds the number of the serial string. As board stays empty after a rejected
    // serial, a later baseboard structure can still supply one.
    if (type == 2 && formatted >= 8 && board.empty()) {
      unsigned n = table[off + 7];
      if (n != 0) board = normalizeFirmwareSerial(setString(table, setBegin, nulAt, n));
    } else if (type == 1 && formatted >= 24 && uuid.empty()) {
      const uint8_t* u = table + off + 8;
      // A UUID of only 00 or only FF bytes stands for "not set" and would be shared by many
      // machines.
      bool zeros = std::all_of(u, u + 16, [](uint8_t b) { return b == 0x00; });
      bool ones = std::all_of(u, u + 16, [](uint8_t b) { return b == 0xFF; });
      if (!zeros && !ones) uuid = lowerHex(u, 16);
    } else if (type == 127) {
      break;
    }
    // Steps over both NULs. Each round moves at least six bytes on, so the walk ends.
    off = nulAt + 2;
  }
  if (board.empty() && uuid.empty()) return {};
  return "ivra.windows.firmware.v1|board:" + board + "|uuid:" + uuid;
}

std::string installationIdentityText(std::string_view machineGuidUtf8) {
  if (machineGuidUtf8.empty()) return {};
  return "ivra.windows.os.v1|" + std::string(machineGuidUtf8);
}

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32) return {};
  return lowerHex(digest, length);
}

std::string deviceKeyFromIdentity(std::string_view identityText) {
  if (identityText.empty()) return {};
  return sha256Hex(identityText);
}

}  // namespace app
