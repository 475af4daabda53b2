/*
 * Reads dotted version texts into four numbers and compares them numerically, so 1.0.100 is newer
 * than 1.0.99.
 */
#include "update/update_version.h"

namespace app {

bool parseReleaseVersion(std::string_view text, ReleaseVersion& out) {
  out = ReleaseVersion{};
  unsigned dots = 0;
  unsigned digits = 0;  // of the current part
  uint32_t value = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (++digits > 5) return false;
      value = value * 10 + uint32_t(c - '0');  // at most 99999: no overflow
      if (value > 65535) return false;
      out.parts[dots] = uint16_t(value);
    } else if (c == '.') {
      // Refuses an empty part, and a fourth dot, which would index past parts.
      if (digits == 0 || dots == 3) return false;
      ++dots;
      digits = 0;
      value = 0;
    } else {
      return false;
    }
  }
  // Refuses a trailing dot, as in "1.2.", and fewer than three parts.
  return digits > 0 && dots >= 2;
}

bool isNewerVersion(const ReleaseVersion& offered, const ReleaseVersion& running) {
  for (size_t i = 0; i < offered.parts.size(); ++i)
    if (offered.parts[i] != running.parts[i]) return offered.parts[i] > running.parts[i];
  return false;
}

}  // namespace app
