/*
 * Builds a RoomUser from a JSON object in two steps: the object's own fields first, then gaps
 * filled from an earlier record of the same id. The decorations are only read here, so storing the
 * result for later calls is up to the caller. Values derived from a merged field have to be
 * computed after the second step.
 */
#include "room_state/room_user.h"

#include <cmath>

#include "base/json.h"
#include "core/display_texts.h"
#include "login/login_protocol.h"

namespace app {

int clampAvatar(double value) {
  // Written as a negation so that NaN also gives 0. Both range checks come before the cast,
  // because converting a double that int cannot hold is undefined; 2.9 becomes 2.
  if (!(value >= 1)) return 0;
  if (value >= kMaxRoomAvatar) return kMaxRoomAvatar;
  return static_cast<int>(value);
}

namespace {

bool flagOr(const JsonValue* object, std::string_view name, bool fallback) {
  const JsonValue* v = object ? object->find(name) : nullptr;
  return v && v->isBool() ? v->boolean() : fallback;
}

// The flags are characters, not bytes: the first may be a multi-byte one.
bool secondFlagIsPause(std::string_view flags) {
  if (flags.empty()) return false;
  // Skips the continuation bytes (10xxxxxx) of the first character. In "é2" the é takes two bytes,
  // so i moves from 1 to 2 and finds the '2'.
  size_t i = 1;
  while (i < flags.size() && (static_cast<unsigned char>(flags[i]) & 0xC0) == 0x80) ++i;
  return i < flags.size() && flags[i] == '2';
}

}  // namespace

RoomUser parseRoomUser(const JsonValue& object, const UserDecorations* decorations) {
  RoomUser u;
  u.id = object.getString("id");
  u.username = object.getString("username");
  u.role = object.getString("role");
  u.privateRejoinKey = object.getString("privateRejoinKey");
  u.displayName = utf8ToUtf16Repaired(u.username);
  u.avatar = clampAvatar(object.getNumber("avatar"));
  u.status = object.getInt("status");
  u.roleRank = roleRank(u.role);
  if (const JsonValue* code = object.find("roleCode"); code && code->isNumber()) {
    // A number outside 0..6 leaves the rank derived from the role name in place.
    if (code->number() >= 0 && code->number() <= 6) u.roleRank = static_cast<int32_t>(code->number());
  }
  u.color = u.role == "member" ? kMemberColor : static_cast<int32_t>(parseColor(object.getString("color"), 0));
  const JsonValue* permissions = object.find("permissions");
  // A value of another type is treated as absent, so the three send flags fall back to true and
  // the sourceFlags lookup below is skipped.
  if (permissions && !permissions->isObject()) permissions = nullptr;
  u.sendText = flagOr(permissions, "sendText", true);
  u.sendVoice = flagOr(permissions, "sendVoice", true);
  u.sendPrivate = flagOr(permissions, "sendPrivate", true);
  u.cameraPublishing = object.getBool("cameraPublishing");
  const JsonValue* identity = object.find("identity");
  if (identity && identity->isObject()) u.identityKind = identity->getString("kind");
  u.sourceFlags = object.getString("sourceFlags");
  if (u.sourceFlags.empty() && permissions) u.sourceFlags = permissions->getString("sourceFlags");
  u.profilePhotoUrl = object.getString("profilePhotoUrl");
  const JsonValue* actions = object.find("targetUserActions");
  // Keeps "no actions given" apart from "all actions denied", since both leave the four flags
  // false.
  u.hasTargetActions = actions != nullptr;
  if (actions) {
    u.canKick = actions->getBool("canKick");
    u.canDeviceBan = actions->getBool("canDeviceBan");
    u.canMute = actions->getBool("canMute");
    u.canWarn = actions->getBool("canWarn");
  }
  u.nameStyle = object.getInt("nameStyle");
  u.profileMood = utf8ToUtf16Repaired(object.getString("profileMood"));

  if (decorations && !u.id.empty()) {
    auto it = decorations->find(u.id);
    if (it != decorations->end()) {
      const RoomUser& known = it->second;
      // The key's presence decides, not its value: an empty profileMood in the object clears the
      // known one.
      if (!object.find("profileMood")) u.profileMood = known.profileMood;
      if (!object.find("nameStyle")) u.nameStyle = known.nameStyle;
      if (!object.find("profilePhotoUrl")) u.profilePhotoUrl = known.profilePhotoUrl;
      if (!identity) u.identityKind = known.identityKind;
      // Also tests for empty, because permissions may already have supplied the flags.
      if (u.sourceFlags.empty() && !object.find("sourceFlags")) u.sourceFlags = known.sourceFlags;
    }
  }
  // Has to follow the merge, as sourceFlags may have just come from the known record.
  u.cameraPaused = secondFlagIsPause(u.sourceFlags);
  return u;
}

// A new photo URL changes the key, so a picture stored under the old one no longer matches.
std::string userPictureKey(const RoomUser& user) { return user.id + "\n" + user.profilePhotoUrl; }

}  // namespace app
