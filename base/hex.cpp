/*
 * Converts bytes to hexadecimal text and back, sharing the digit helpers so that each byte becomes
 * its high digit, then its low one. Decoding first runs isHex over the whole text, then combines
 * digit pairs.
 */
#include "base/hex.h"

namespace app {

std::string lowerHex(const void* data, size_t length) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::string out(length * 2, '\0');
  for (size_t i = 0; i < length; ++i) {
    out[2 * i] = lowerHexDigit(p[i] >> 4);
    // The helper masks to four bits, so the whole byte can be passed: 0xAB gives 'a' above and 'b'
    // here.
    out[2 * i + 1] = lowerHexDigit(p[i]);
  }
  return out;
}

std::string colonUpperHex(const void* data, size_t length) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve(length * 3);
  for (size_t i = 0; i < length; ++i) {
    if (i) out.push_back(':');
    out.push_back(upperHexDigit(p[i] >> 4));
    out.push_back(upperHexDigit(p[i]));
  }
  return out;
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isHex(std::string_view text, HexCase digits) {
  if (text.size() % 2) return false;
  for (char c : text)
    if (hexDigitValue(c) < 0 || (digits == HexCase::Lower && c >= 'A' && c <= 'F')) return false;
  return true;
}

std::optional<std::vector<uint8_t>> decodeHex(std::string_view text, HexCase digits) {
  // After this check the length is even and hexDigitValue cannot return -1 in the loop below.
  if (!isHex(text, digits)) return std::nullopt;
  std::vector<uint8_t> out(text.size() / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = uint8_t(hexDigitValue(text[2 * i]) << 4 | hexDigitValue(text[2 * i + 1]));
  return out;
}

}  // namespace app
