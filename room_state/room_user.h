// One user of the room's list as the server describes it, the reader of a user object of the
// room state and of its events, and the cache of the decorations last seen for every user.
// Portable: display texts are UTF-16 in std::u16string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

class JsonValue;

namespace app {

// Avatar pictures are numbered 0..54 (assets/pictures/avatars/u00..u54); the server may give any
// of them (the login's own picker offers the first 45).
inline constexpr int kMaxRoomAvatar = 54;
// A server's avatar number in the range of the pictures: below 1 gives 0, above 54 gives 54.
int clampAvatar(double value);

struct RoomUser {
  std::string id;  // the user's session id; the own user has the own session id
  std::string username;
  std::string role;
  std::string privateRejoinKey;
  std::u16string displayName;  // username, UTF-8 repaired
  int32_t avatar = 0;          // 0..kMaxRoomAvatar
  int32_t status = 0;
  int32_t roleRank = 0;  // 0..6
  int32_t color = 0;     // 0x00BBGGRR
  bool sendText = true;
  bool sendVoice = true;
  bool sendPrivate = true;
  bool cameraPublishing = false;
  bool cameraPaused = false;  // second character of sourceFlags is '2'
  std::string identityKind;   // "", "premium", "protected", ...
  std::string sourceFlags;    // UTF-8 flag characters
  std::string profilePhotoUrl;
  bool hasTargetActions = false;  // the server said what the own user may do to this one
  bool canKick = false;
  bool canDeviceBan = false;
  bool canMute = false;
  bool canWarn = false;
  int32_t nameStyle = 0;
  std::u16string profileMood;

  bool operator==(const RoomUser& other) const = default;
};

// The last full record of every user seen, by user id; kept across snapshots and re-logins.
using UserDecorations = std::unordered_map<std::string, RoomUser>;

// Colour of every user of role "member": RGB(145, 60, 219).
inline constexpr int32_t kMemberColor = 0xDB3C91;

// Reads a user object. When decorations hold a record for its id, each of "profileMood",
// "nameStyle", "profilePhotoUrl", "identity" and "sourceFlags" that the object lacks is taken
// from that record (events often carry a user without its decorations).
RoomUser parseRoomUser(const JsonValue& object, const UserDecorations* decorations = nullptr);

// The key of a user's portrait: the user id, a line feed and the profilePhotoUrl.
std::string userPictureKey(const RoomUser& user);

}  // namespace app
