// Release versions of the self-update: the strict text form the releases list uses
// ("major.minor.build[.revision]", each part 0..65535) and their order.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace app {

// Missing trailing parts are 0.
struct ReleaseVersion {
  std::array<uint16_t, 4> parts{};
};

// Three or four dot-separated parts of 1 to 5 decimal digits, each at most 65535, nothing else.
// On false, out is unspecified.
bool parseReleaseVersion(std::string_view text, ReleaseVersion& out);

// Compared part by part from the first; equal versions are not newer.
bool isNewerVersion(const ReleaseVersion& offered, const ReleaseVersion& running);

}  // namespace app
