// The rules an embedded page lives by, apart from request serving: which navigations may start,
// which page messages reach the owner, which keys the owner sees, where the browser keeps its
// profile, and the line of the browser failure log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// Messages from the page are dropped above this many UTF-8 bytes.
inline constexpr size_t kMaxPageMessageBytes = 262144;

// The page URL itself, or the page URL followed by "#..." (a fragment of the page).
bool isPageUrl(std::string_view url);
// A navigation may start only to the page itself.
inline bool allowPageNavigation(std::string_view url) { return isPageUrl(url); }

// A message the page posted: its source URL, whether it is a string, and its text (UTF-8). The text
// to hand to the owner, or nullopt when the message is dropped.
std::optional<std::string> acceptPageMessage(std::string_view sourceUrl, bool isString, std::string_view text);

// Whether a key event goes to the owner's function-key handler: a key-down (or system key-down)
// of F1 to F12 with neither Ctrl nor Alt held.
bool isOwnerFunctionKey(bool keyDown, int virtualKey, bool ctrl, bool alt);

// The profile folder of the browser under the data directory: "ProfileWebView", with the browser's
// major version as a further folder when the version starts with decimal digits before its first
// ".", and "Games" below that for the games page (its title is "Ivra Games"). sep is the path
// separator.
struct ProfileFolder {
  std::string path;
  bool games = false;  // the games page: its folder, and autoplay without a user gesture
};
ProfileFolder profileFolderFor(std::string_view dataDir, std::string_view browserVersion, std::string_view pageHtml,
                               char sep);

// One line of the browser failure log, or "" when the formatted line is not 1 to 219 bytes long.
struct UtcTime {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
std::string processFailureLine(const UtcTime& t, int kind, int reason, long exitCode, unsigned long long freeRamMb);

// The log is emptied before a line is appended when it is larger than this.
inline constexpr uint64_t kProcessLogLimit = 131072;

}  // namespace app
