// The rules of the room's user list: what the own user may do to another user, the order of the
// list (speakers first), and which pictures a row shows. Pure functions over the model's state;
// the window paints what rowGlyphs says.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "login/session.h"
#include "room_state/room_user.h"

namespace app {

// The moderation rights the state gives the own user ("userMenuCapabilities").
struct MenuCapabilities {
  bool received = false;
  bool canServerBan = false;
  bool canKick = false;
  bool canDeviceBan = false;
  bool canMute = false;
  std::string actorFlags;  // flag letters; 'b' withholds unmuting

  bool operator==(const MenuCapabilities& other) const = default;
};

// The own effective rank: 5 for the room's main account (role "master" named "master" in any
// case), else the rank of the own role.
int ownRank(const Session& session);
// Whether the own user may kick or warn the target (null = none): never oneself or root, never
// the account named "master" unless the own role is root, and only below the own rank (the rank
// of the target's role text). The two give the same answers.
bool canKick(const Session& session, const RoomUser* target);
bool canWarn(const Session& session, const RoomUser* target);
// Whether the user menu offers unmuting the target.
bool canUnmute(const MenuCapabilities& caps, const RoomUser* target);

// Royal members (U+02EB among the flags, or identity "premium") get a portrait, a ribbon and a
// taller row; registered ones ('r' among the flags, identity "protected", or royal) a badge.
inline constexpr std::string_view kRoyalFlag = "\xCB\xAB";  // U+02EB in UTF-8
bool isRoyal(const RoomUser& user);
bool isRegistered(const RoomUser& user);
// 48 for a royal user, 40 for every other row.
int rowHeight(const RoomUser& user);

// The speaker order: the holder, the shared-microphone users and the queue (each in their order,
// no duplicates), then the ids of the previous order still present in users.
std::vector<std::string> buildSpeakerOrder(std::string_view holderId, const std::vector<std::string>& duplex,
                                           const std::vector<std::string>& queue,
                                           const std::vector<std::string>& previous,
                                           const std::vector<RoomUser>& users);
// Sorts users stably by the position of their id in order; the others follow in their order.
void sortBySpeakerOrder(std::vector<RoomUser>& users, const std::vector<std::string>& order);

// What one row of the list shows besides its name. Empty names mean no picture.
struct RowGlyphs {
  bool royal = false;
  bool registered = false;
  int height = 40;
  std::string avatar;            // "IGNORE", "U<n>", or empty when the portrait is drawn
  std::string portraitKey;       // royal rows: the key into the portrait cache
  std::string portraitFallback;  // royal rows: drawn while no portrait is cached ("MOBILE_DEF")
  int portraitSize = 0;          // square side of the portrait
  std::string mic;               // XMIC, MIC, HAND
  std::string camera;            // XCAM, CAMP, CAM
  std::string status;            // S1..S7, S0X..S7X
  std::string text;              // XTXPV, TPXPV, XPVT, XTEXT, TYPING
  std::string badge;             // ROYAL_RIBBON, REG
  bool boldName = false;         // rank above 1
  bool showMood = false;         // royal with a mood

  bool operator==(const RowGlyphs& other) const = default;
};

// The room's state a row depends on besides the user itself.
struct RowContext {
  std::string_view ownId;
  std::string_view holderId;
  const std::vector<std::string>* duplex = nullptr;
  const std::vector<std::string>* queue = nullptr;
  bool typing = false;        // the user's typing mark lies in the future
  bool ignored = false;       // the user's display name is in the ignore set
  bool speakerMuted = false;  // the own user muted the room's sound (own row only)
};

RowGlyphs rowGlyphs(const RoomUser& user, const RowContext& context);

}  // namespace app
