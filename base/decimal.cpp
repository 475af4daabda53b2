/*
 * Reads leading decimal integers through one shared scanner, readSigned, which collects the sign
 * and an unsigned magnitude separately. Its callers pass a limit one above the signed maximum, so
 * the most negative value still fits, then apply the sign and clamp. scanDecimal also reports
 * saturation and commits the caller's position only after digits were found.
 */
#include "base/decimal.h"

#include <climits>

namespace app {
namespace {

template <typename Ch>
bool isCSpace(Ch c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads at pos; returns whether at least one digit was read. The magnitude saturates at limit.
template <typename Ch>
bool readSigned(std::basic_string_view<Ch> s, size_t& pos, bool& negative, uint64_t& magnitude, uint64_t limit,
                bool& overflow) {
  while (pos < s.size() && isCSpace(s[pos])) ++pos;
  negative = false;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    negative = s[pos] == '-';
    ++pos;
  }
  magnitude = 0;
  overflow = false;
  size_t start = pos;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
    uint64_t d = uint64_t(s[pos] - '0');
    // Tests magnitude * 10 + d > limit without overflowing. With limit 2147483648 and magnitude
    // 214748364, digit 8 is accepted but 9 saturates; later digits are still consumed.
    if (magnitude > (limit - d) / 10) {
      magnitude = limit;
      overflow = true;
    } else {
      magnitude = magnitude * 10 + d;
    }
    ++pos;
  }
  return pos > start;
}

template <typename Ch>
int readInt(std::basic_string_view<Ch> s) {
  size_t pos = 0;
  bool neg = false, overflow = false;
  uint64_t mag = 0;
  if (!readSigned(s, pos, neg, mag, uint64_t(INT_MAX) + 1, overflow)) return 0;
  // A magnitude of 2^31 does not fit in int before negation, so INT_MIN is returned directly.
  if (neg) return mag > uint64_t(INT_MAX) ? INT_MIN : -int(mag);
  return mag > uint64_t(INT_MAX) ? INT_MAX : int(mag);
}

}  // namespace

int readDecimalInt(std::string_view s) { return readInt(s); }
int readDecimalInt(std::u16string_view s) { return readInt(s); }

int64_t readDecimalInt64(std::string_view s) {
  size_t pos = 0;
  bool neg = false, overflow = false;
  uint64_t mag = 0;
  if (!readSigned(s, pos, neg, mag, uint64_t(INT64_MAX) + 1, overflow)) return 0;
  if (neg) return mag > uint64_t(INT64_MAX) ? INT64_MIN : -int64_t(mag);
  return mag > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(mag);
}

std::optional<int64_t> scanDecimal(std::string_view s, size_t& pos, bool* overflowOut) {
  size_t p = pos;
  bool neg = false, overflow = false;
  uint64_t mag = 0;
  if (!readSigned(s, p, neg, mag, uint64_t(INT64_MAX) + 1, overflow)) return std::nullopt;
  // The scanner accepts 2^63 without overflow because it is valid after a minus sign; without one
  // it is clamped and flagged here.
  if (!neg && mag > uint64_t(INT64_MAX)) {
    mag = uint64_t(INT64_MAX);
    overflow = true;
  }
  pos = p;
  if (overflowOut) *overflowOut = overflow;
  if (neg) return mag > uint64_t(INT64_MAX) ? INT64_MIN : -int64_t(mag);
  return int64_t(mag);
}

}  // namespace app
