// The user information of "Get User's Info": the server's reply read into labelled lines, the
// window's display text (each line embedded in its own script's direction) and its copy text (no
// direction marks). Portable; the window shows and copies these texts.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class JsonValue;

namespace app {

inline constexpr size_t kMaxUserInfoWindows = 20;

using InfoLine = std::pair<std::u16string, std::u16string>;  // label, value

// The text without U+200E, U+200F, U+202A..U+202E and U+2066..U+2069.
std::u16string stripBidiControls(std::u16string_view text);
// Exactly length characters, each 0-9 or an upper-case letter (A-F only when hexOnly).
bool isUpperCode(std::string_view text, size_t length, bool hexOnly);

// The lines of a reply: name, network id, country, duration and, for root, the id. False when the
// reply has no "userInfo" object (the caller shows "invalid-user-action").
bool userInfoLines(const JsonValue& reply, std::u16string_view targetDisplayName, bool ownRoleIsRoot, int language,
                   std::vector<InfoLine>& lines);

// "label : value" lines joined by CR LF; the display form wraps label and value each in the
// embedding of its direction and closes both.
std::u16string userInfoCopyText(const std::vector<InfoLine>& lines);
std::u16string userInfoDisplayText(const std::vector<InfoLine>& lines);

}  // namespace app
