// The moderation requests of the room's user menu: user commands (a code and an optional
// duration), the mute code from its boxes, the ban choice, warnings and broadcasts. Portable
// builders; the dialogs only read their controls into these.
#pragma once

#include <string>
#include <string_view>

namespace app {

inline constexpr std::string_view kUserActionPath = "/api/v1/room/user/action";
inline constexpr std::string_view kBroadcastPath = "/api/v1/room/broadcast";
inline constexpr size_t kModerationTextLimit = 300;  // characters of a warning or broadcast

// {"sessionId","userId","action":"originalCommand","sourceMenu":"PPMenu","commandPrefix"}, then
// "banKind" ("pc" device or "ip" address: the kind of ban the user chose) when given, and
// "commandOptionId" only when option is 1 or more.
std::string userCommandBody(std::string_view sessionId, std::string_view userId, std::string_view code, int option = 0,
                            std::string_view banKind = {});

// The duration option of a ban or mute from the combo's item index: index + 1 within 1..8 (1 without
// a combo, index -1).
int durationOption(int itemIndex);

// "SILENT" and the letters of the checked boxes in the order T, P, V, W, padded with '-' to four;
// empty when no box is checked (nothing is sent then).
std::string muteCode(bool text, bool privateMessages, bool voice, bool webcam);

// The ban the dialog sends: the server ban (RBNID, no option) when its box is shown and checked,
// else BANID with the duration.
struct BanChoice {
  std::string code;
  int option = 0;
};
BanChoice banChoice(bool serverBanShownAndChecked, int itemIndex);
// The server-ban box is shown to root only, once the menu capabilities said canServerBan.
bool showServerBan(std::string_view ownRole, bool capabilitiesReceived, bool canServerBan);

// A warning: the text trimmed (carriage returns inside are kept); empty when nothing is left.
std::string warningText(std::u16string_view edited);
std::string warningBody(std::string_view sessionId, std::string_view userId, std::string_view text);

// A broadcast: every carriage return dropped, then trimmed; empty when nothing is left.
std::string broadcastText(std::u16string_view edited);
// {"sessionId","text"} with "popup":true and "onlyAdmins":true only when set.
std::string broadcastBody(std::string_view sessionId, std::string_view text, bool popup, bool onlyAdmins);

}  // namespace app
