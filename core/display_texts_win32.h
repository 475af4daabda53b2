// The Windows faces of the display texts: the local clock, server time stamps in local time, the
// program version and the code-page repair over wide strings.
#pragma once

#include <string>
#include <string_view>

namespace app {

// The current local time, "%02d:%02d".
std::wstring localTimeText();
// A UTC time stamp "Y-M-DTh:m:s..." as local "%02d:%02d"; the current local time when it does
// not read or convert.
std::wstring isoUtcToLocalTime(std::string_view text);
// "major.minor.build" from the program's version resource, "Ivra" without one.
std::wstring appVersion();
// UTF-8 to UTF-16 with the repair of text once read through code page 1256.
std::wstring utf8ToWideRepaired(std::string_view bytes);

}  // namespace app
