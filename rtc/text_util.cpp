/*
 * ASCII-only helpers for parsers: splitting, trimming, number reading and case-blind comparison,
 * plus random text. They ignore the locale, and the functions returning views copy nothing, so
 * those views are valid only as long as the caller's text.
 */
#include "rtc/text_util.h"

#include <openssl/rand.h>

namespace rtc {

std::vector<std::string_view> splitWords(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    // Blanks at the end leave j equal to i, so no empty word is added.
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

std::optional<uint64_t> parseUnsigned(std::string_view s, uint64_t max) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits. Longer input is refused even if
  // it is just leading zeros.
  if (s.empty() || s.size() > 20) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = uint64_t(c - '0');
    if (v > (max - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of throwing.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool iequals(std::string_view a, std::string_view b) { return a.size() == b.size() && asciiLower(a) == asciiLower(b); }

std::string_view trimView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::string randomString(size_t n) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out(n, 'A');
  unsigned char buf[64];
  size_t k = 0;
  // Skipped bytes can leave a draw short, so the loop draws again until n characters are written.
  while (k < n) {
    RAND_bytes(buf, sizeof buf);
    for (unsigned char b : buf) {
      if (k == n) break;
      if (b >= 248) continue;  // 248 = 4 * 62: keeps the draw uniform
      out[k++] = kAlphabet[b % 62];
    }
  }
  return out;
}

}  // namespace rtc
