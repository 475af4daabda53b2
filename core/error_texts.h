// Messages for the short error codes of the server and of the program ("network-error",
// "room-session-expired", ...), in the UI language; never empty.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

std::u16string errorText(std::string_view code);

// The codes of the built-in tables, in table order (for checks of the tables).
std::vector<std::string_view> englishErrorCodes();
std::vector<std::string_view> arabicErrorCodes();
// The codes of failures the program finds itself ("invalid-server-address", ...).
std::vector<std::string_view> ownErrorCodes();

}  // namespace app
