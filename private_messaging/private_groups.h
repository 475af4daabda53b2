// Private groups of up to five people that the server keeps: the group actions (create, invite,
// leave, answer) and their error messages, the groups state of each private-media reply (group
// tabs, member names, join and leave notices, plain group messages while encrypted transport is
// off, invitation notices), the add-person choice and the private bar's layout. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "core/net_reply.h"
#include "private_messaging/private_media_host.h"
#include "room_dialogs/desktop_theme.h"

namespace app {

inline constexpr size_t kMaxGroupPeople = 5;
inline constexpr size_t kMaxQueuedNotices = 24;
inline constexpr std::string_view kGroupKeyPrefix = "group:";

// The "username" of every member but the own user, joined by an Arabic comma and a blank.
std::u16string groupMemberNames(const JsonValue& groupOrInvitation, std::string_view ownSessionId);
// A group picture may come only from the API host: a path on it, or an address on it when that is
// https or a local test server.
bool groupImageUrlAllowed(std::string_view url, std::string_view apiBase);

class PrivateGroups {
 public:
  explicit PrivateGroups(PrivateMediaHost host);

  // POST "/api/v1/room/private-media/group/" + action; the reply goes to onGroupActionReply.
  void postGroupAction(std::string_view action, std::string_view extraMembers, net::ReplyCallback callback);
  void inviteToGroup(std::string_view peerId, std::string_view groupId);
  void answerGroupInvitation(std::string_view invitationId, bool accept);
  // A direct partner and a chosen user make a new group: create, then invite the chosen user.
  void createGroupWith(std::string_view partnerId, std::string_view chosenId);
  // The room closed a conversation's tab; a stored group is left on the server (with or without
  // notify: a group that vanished from the state is forgotten before its tab closes).
  void onConversationClosed(std::string_view key, bool notify);

  // The groups and invitations of one private-media state reply.
  void applyGroupsState(const JsonValue& state, bool hasChat);

  // The add-person dialog on the current conversation: the ids it must not offer, or none when it
  // must not open (the group already has five people: the limit message was shown).
  std::optional<std::set<std::string>> addPersonExclusions(std::string_view currentKey);
  // Room users (in list order) not excluded whose normalised name contains the normalised search.
  std::vector<const RoomUser*> addPersonCandidates(const std::vector<RoomUser>& users,
                                                   const std::set<std::string>& excluded,
                                                   std::u16string_view search) const;
  // The dialog ended with a choice: a new group from a direct conversation, or an invitation.
  void addChosenPerson(std::string_view currentKey, std::string_view chosenId);

  // Search normalisation (diacritics, tatweel, alef forms); the identity when unset.
  std::function<std::u16string(std::u16string_view)> normalizeSearch;

  const std::set<std::string>& leftGroups() const { return mLeftGroups; }
  const std::map<std::string, JsonValue>& groups() const { return mGroups; }
  const std::set<std::string>& seenInvitations() const { return mSeenInvitations; }
  const std::string& groupToOpen() const { return mGroupToOpen; }

 private:
  void onGroupActionReply(const std::string& action, const net::Reply& reply, const net::ReplyCallback& callback);
  void onAnswerReply(const net::Reply& reply, bool accept);
  void showLimit();
  void applyGroup(const JsonValue& group, const std::string& key, bool hasChat);
  void applyInvitations(const JsonValue* invitations);

  PrivateMediaHost mHost;
  std::set<std::string> mLeftGroups;
  std::map<std::string, JsonValue> mGroups;
  std::map<std::string, std::set<std::string>> mMessageIds;
  std::set<std::string> mSeenInvitations;
  std::string mGroupToOpen;
};

// The bar's colour and its buttons' frame, face and pressed face (0x00BBGGRR): the room theme's
// panel colour and accent once the palette is taken, else the bar's own; the faces are the accent
// 80 % and 55 % of the way to white.
struct PrivateBarColours {
  uint32_t bar = 0, frame = 0, face = 0, down = 0;
};
PrivateBarColours privateBarColours(const ThemePalette& palette);

// Where the private bar above the composer goes and what it shows.
struct PrivateBarLayout {
  bool visible = false;
  int left = 0, top = 0, width = 0, height = 34;
  bool showAdd = false, showLeave = false;
  int labelX = 0, labelWidth = 0;
  std::u16string label;
};
// bottom moves up by 36 when the bar shows. The chat view spans chatLeft..chatLeft+chatWidth.
PrivateBarLayout privateBarLayout(const PrivateTab* current, bool encrypted, int chatLeft, int chatWidth, int& bottom,
                                  bool arabic);

// Fixed texts of the group actions and the bar.
std::u16string groupLimitText(bool arabic);

}  // namespace app
