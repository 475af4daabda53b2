/*
 * Keeps the window's group private chats in step with the server. State replies enter through
 * applyGroupsState, which removes groups no longer listed, opens or refreshes a tab for each
 * remaining one, adds unseen messages and turns invitations into notices. User actions go the
 * other way through postGroupAction, and their replies pass a shared error handler before the
 * caller's callback. Both directions meet in the stored groups, the seen message ids, the groups
 * already left and the one group waiting to be opened. Free functions check image addresses and
 * work out the private bar's colours and layout.
 */
#include "private_messaging/private_groups.h"

#include <algorithm>
#include <cctype>

#include "base/secure_wipe.h"
#include "base/text.h"
#include "core/display_texts.h"
#include "graphics/color.h"
#include "private_messaging/private_helpers.h"
#include "room_state/room_user.h"

namespace app {
namespace {

constexpr const char* kGroupPath = "/api/v1/room/private-media/group/";
constexpr std::string_view kInvitePrefix = "invite:";

// substr clamps the length, so a text shorter than the prefix compares unequal instead of failing.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The local test servers whose plain http addresses are trusted like the API host.
bool isLocalTestServer(std::string_view base) {
  for (std::string_view prefix : {"http://127.0.0.1:", "http://localhost:"}) {
    if (!startsWith(base, prefix)) continue;
    // All that follows the prefix must be digits: "19891" passes, while "80/x" or an empty port is
    // refused.
    std::string_view port = base.substr(prefix.size());
    if (port.empty()) return false;
    for (char c : port)
      if (c < '0' || c > '9') return false;
    return true;
  }
  return false;
}

}  // namespace

// The number is written into both texts and does not follow kMaxGroupPeople, so the two must be
// changed together.
std::u16string groupLimitText(bool arabic) {
  return arabic ? u"الحد الأقصى للخاص الجماعي 5 أشخاص" : u"A group private chat can have at most 5 people";
}

// Leaves out the own user and joins the others with the Arabic comma in both languages. A missing
// or malformed member list gives an empty text.
std::u16string groupMemberNames(const JsonValue& group, std::string_view ownSessionId) {
  std::u16string out;
  const JsonValue* members = group.find("members");
  if (!members || !members->isArray()) return out;
  for (const JsonValue& m : members->items()) {
    if (m.getString("id") == ownSessionId) continue;
    if (!out.empty()) out += u"، ";
    out += utf8ToUtf16(m.getString("username"));
  }
  return out;
}

// Accepts a path on the own server or an absolute address below apiBase. Control characters and
// backslashes are refused first, because URL parsers may drop them or read a backslash as a slash.
bool groupImageUrlAllowed(std::string_view url, std::string_view apiBase) {
  if (url.empty()) return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\') return false;
  // Two leading slashes would name another host, so only a single one counts as a local path.
  if (url[0] == '/') return url.size() < 2 || url[1] != '/';
  while (!apiBase.empty() && apiBase.back() == '/') apiBase.remove_suffix(1);
  if (!(startsWith(apiBase, "https://") || isLocalTestServer(apiBase))) return false;
  // The character after the base must be a slash; otherwise a longer host name that merely begins
  // with the base would match.
  return url.size() > apiBase.size() && startsWith(url, apiBase) && url[apiBase.size()] == '/';
}

PrivateGroups::PrivateGroups(PrivateMediaHost host) : mHost(std::move(host)) {}

// extraMembers is ready JSON member text without braces, so callers must quote their values with
// jsonQuote. Without a post function in the host nothing is sent and the callback never runs.
void PrivateGroups::postGroupAction(std::string_view action, std::string_view extraMembers,
                                    net::ReplyCallback callback) {
  const Session& s = mHost.room->session();
  std::string body =
      jsonObject({{"sessionId", s.sessionId}, {"authToken", std::string(s.privateMediaAuthToken.view())}});
  if (!extraMembers.empty()) body = appendJsonMembers(body, extraMembers);
  RoomPort* room = mHost.room;
  // The action and callback are owned by the closure because the views passed in may be gone when
  // the reply comes.
  auto onReply = [this, room, action = std::string(action), callback = std::move(callback)](const net::Reply& reply) {
    if (room->closing()) return;
    onGroupActionReply(action, reply, callback);
  };
  if (mHost.post)
    mHost.post(std::string(kGroupPath) + std::string(action), body, std::move(onReply), room->aliveToken());
  // The body carries the auth token, so its memory is overwritten before the string is released.
  secureWipe(body);
}

void PrivateGroups::showLimit() { mHost.room->showMessage(groupLimitText(mHost.arabic), u"", ""); }

// Shows the message for a failed action, then still runs the callback, so each callback has to
// check the reply itself.
void PrivateGroups::onGroupActionReply(const std::string& action, const net::Reply& reply,
                                       const net::ReplyCallback& callback) {
  if (mHost.room->closing()) return;
  if (!reply.ok()) {
    const std::string code = reply.errorCode();
    const bool ar = mHost.arabic;
    // Leaving a group the server no longer knows has already reached its goal, so nothing is shown
    // and the callback is skipped.
    if (action == "leave" && code == "private-group-not-found") return;
    if (code == "private-group-full")
      showLimit();
    else if (code == "private-group-rejected")
      mHost.room->showMessage(
          ar ? u"هذا المستخدم لا يستقبل الرسائل الخاصة" : u"This user does not accept private messages", u"", "");
    else if (code == "private-group-invitation-expired")
      mHost.room->showMessage(ar ? u"انتهت صلاحية الدعوة" : u"The invitation has expired", u"", "");
    else if (mHost.showSendError)
      mHost.showSendError(code);
  }
  if (callback) callback(reply);
}

void PrivateGroups::inviteToGroup(std::string_view peerId, std::string_view groupId) {
  postGroupAction("invite", "\"groupId\":" + jsonQuote(groupId) + ",\"peerId\":" + jsonQuote(peerId), {});
}

// Works in two requests: the group is created with the current partner, and the id in that reply
// is then used to invite the chosen person. If the first fails or brings no id, the second is not
// sent.
void PrivateGroups::createGroupWith(std::string_view partnerId, std::string_view chosenId) {
  postGroupAction("create", "\"peerId\":" + jsonQuote(partnerId),
                  [this, chosen = std::string(chosenId)](const net::Reply& r) {
                    if (r.ok() && r.jsonOk) {
                      const std::string groupId = r.json.getString("groupId");
                      if (!groupId.empty()) inviteToGroup(chosen, groupId);
                    }
                  });
}

void PrivateGroups::answerGroupInvitation(std::string_view invitationId, bool accept) {
  postGroupAction("answer",
                  "\"invitationId\":" + jsonQuote(invitationId) + ",\"accept\":" + (accept ? "true" : "false"),
                  [this, accept](const net::Reply& r) { onAnswerReply(r, accept); });
}

// The reply may come before any state that lists the group, and tabs are made only from the state.
// The key is therefore remembered for applyGroup to select, unless the tab is already there.
void PrivateGroups::onAnswerReply(const net::Reply& reply, bool accept) {
  if (!accept || !reply.ok() || !reply.jsonOk) return;
  const std::string groupId = reply.json.getString("groupId");
  if (groupId.empty()) return;
  mGroupToOpen = std::string(kGroupKeyPrefix) + groupId;
  // A group left earlier and now joined again would otherwise stay ignored by applyGroupsState.
  mLeftGroups.erase(mGroupToOpen);
  if (mHost.room->findPrivateTab(mGroupToOpen)) {
    // Taken out and cleared before selecting, so a later state does not select the group a second
    // time.
    const std::string key = std::move(mGroupToOpen);
    mGroupToOpen.clear();
    if (mHost.selectConversation) mHost.selectConversation(key);
  }
}

// Posts "leave" only for a group still in mGroups. Code that wants to close a tab without leaving
// must erase the stored group first, as applyGroupsState does.
void PrivateGroups::onConversationClosed(std::string_view key, bool notify) {
  if (!startsWith(key, kGroupKeyPrefix)) return;
  auto it = mGroups.find(std::string(key));
  if (it == mGroups.end()) return;
  mGroups.erase(it);
  mMessageIds.erase(std::string(key));
  // A stored group whose tab closes is left on the server whoever closed it.
  (void)notify;
  // A state reply prepared before the server handled the leave can still list the group; this
  // entry keeps it from reopening the tab.
  mLeftGroups.insert(std::string(key));
  postGroupAction("leave", "\"groupId\":" + jsonQuote(key.substr(kGroupKeyPrefix.size())), {});
}

// A state without a groups array changes nothing, while an empty array closes every stored group.
// Removal comes before the refresh, and invitations are handled last.
void PrivateGroups::applyGroupsState(const JsonValue& state, bool hasChat) {
  const JsonValue* groups = state.find("groups");
  if (!groups || !groups->isArray()) return;
  std::set<std::string> listed;
  for (const JsonValue& g : groups->items()) {
    const std::string key = std::string(kGroupKeyPrefix) + g.getString("id");
    if (!g.getString("id").empty() && !mLeftGroups.count(key)) listed.insert(key);
  }
  for (auto it = mGroups.begin(); it != mGroups.end();) {
    if (listed.count(it->first)) {
      ++it;
      continue;
    }
    // Copied because the erase below destroys the map's own key string.
    const std::string key = it->first;
    mMessageIds.erase(key);
    it = mGroups.erase(it);
    // The group is no longer stored, so closing its tab posts no "leave".
    if (mHost.room->findPrivateTab(key)) mHost.room->closeConversation(key, true);
  }
  for (const JsonValue& g : groups->items()) {
    const std::string key = std::string(kGroupKeyPrefix) + g.getString("id");
    if (listed.count(key)) applyGroup(g, key, hasChat);
  }
  applyInvitations(state.find("groupInvitations"));
  if (mHost.privateLayoutChanged) mHost.privateLayoutChanged();
}

// Stores the group, brings its tab up to date and adds the messages not shown before. With hasChat
// only notices are taken from the server's list, and texts and pictures in it are passed over.
void PrivateGroups::applyGroup(const JsonValue& g, const std::string& key, bool hasChat) {
  RoomPort& room = *mHost.room;
  const std::string& self = room.session().sessionId;
  const bool storedBefore = mGroups.count(key) != 0;
  if (hasChat) {
    // Only these members are kept, so the server's message list is not held in memory in this
    // mode.
    JsonValue kept = JsonValue::makeObject();
    for (const char* member : {"id", "members", "hosts", "owner", "createdAt", "revision"}) {
      if (const JsonValue* v = g.find(member)) kept.addMember(member, *v);
    }
    mGroups[key] = std::move(kept);
  } else {
    mGroups[key] = g;
  }

  // The tab is opened through a made-up user whose id is the group key and whose name is the
  // member list, so the title follows each membership change.
  RoomUser user;
  user.id = key;
  user.displayName = groupMemberNames(g, self);
  user.username = utf16ToUtf8(user.displayName);
  user.role = "guest";
  PrivateTab* tab = room.openPrivateTab(user);
  // No message id has been recorded yet, so the messages are tried again with the next state.
  if (!tab) return;
  tab->displayName = user.displayName;
  tab->peerGone = false;
  tab->detached = false;

  const std::string current = mHost.currentKey ? mHost.currentKey() : std::string();
  bool notify = false;
  // collected replaces seen at the end, which keeps the set no larger than the server's list. With
  // seen {1, 2} and a reply listing 2 and 3, only 3 is added and seen becomes {2, 3}.
  std::set<std::string> collected;
  std::set<std::string>& seen = mMessageIds[key];
  const bool ar = mHost.arabic;
  if (const JsonValue* messages = g.find("messages"); messages && messages->isArray()) {
    for (const JsonValue& m : messages->items()) {
      const std::string type = m.getString("type");
      // Skipped before its id is collected, so if hasChat later turns false, messages still listed
      // count as new.
      if (hasChat && type != "notice") continue;
      const std::string id = m.getString("id");
      collected.insert(id);
      if (seen.count(id)) continue;
      if (type == "notice") {
        const std::string action = m.getString("action");
        const std::u16string name = utf8ToUtf16(m.getString("username"));
        // Any action other than "joined" and "left" is shown as a declined invitation.
        if (action == "joined")
          room.addNotice(key, (ar ? u"انضم للخاص: " : u"Joined private chat: ") + name, NoticeStyle::Joined,
                         ChatKind::LocalNotice);
        else if (action == "left")
          room.addNotice(key, (ar ? u"غادر الخاص: " : u"Left private chat: ") + name, NoticeStyle::Left,
                         ChatKind::LocalNotice);
        else
          room.addNotice(key,
                         ar ? u"المستخدم " + name + u" رفض الانضمام للخاص الجماعي"
                            : u"User " + name + u" declined the group invitation",
                         NoticeStyle::Information, ChatKind::LocalNotice);
        // Notices never reach the notify flag, so they cause neither blinking nor a sound.
        continue;
      }
      const std::string fromId = m.getString("fromUserId");
      RoomUser sender;
      // The user present in the room gives the freshest name and colours; the copy inside the
      // message serves for one who has gone, and failing both only the id is known.
      if (const RoomUser* live = room.findUser(fromId))
        sender = *live;
      else if (const JsonValue* from = m.find("from"); from && from->isObject())
        sender = parseRoomUser(*from);
      if (sender.id.empty()) sender.id = fromId;
      ChatMsg row;
      row.kind = ChatKind::User;
      row.senderName = sender.displayName;
      row.senderId = sender.id;
      row.roleRank = sender.roleRank;
      row.sourceFlags = sender.sourceFlags;
      row.avatar = sender.avatar;
      row.nameColor = sender.color;
      row.body = utf8ToUtf16(m.getString("text"));
      row.own = !sender.id.empty() && sender.id == self;
      // Server-relayed text: a private row, never marked as encrypted.
      row.isPrivate = true;
      row.rowId = id;
      row.bold = m.getBool("textBold");
      const std::string color = m.getString("textColor");
      // Seven characters is the length of "#20a0ff"; a value of another length leaves the row
      // without its own colour.
      if (color.size() == 7) {
        row.textColor = static_cast<int32_t>(parseColor(color, 0));
        row.hasTextColor = true;
      }
      if (mHost.localTime) row.timeText = mHost.localTime(static_cast<int64_t>(m.getNumber("createdAt")));
      if (type == "image") {
        const std::string url = m.getString("imageUrl");
        // The id is already collected, so a refused picture is dropped for good and not tried
        // again with each state.
        if (!groupImageUrlAllowed(url, mHost.apiBase ? mHost.apiBase() : std::string())) continue;
        row.kind = ChatKind::Picture;
        row.pictureKey = url;
      }
      if (!row.own && key != current) notify = true;
      room.addChatMessage(key, std::move(row));
    }
  }
  seen = std::move(collected);

  // A group the user has just accepted takes precedence. Its key is cleared before selecting, so
  // it is opened only once.
  if (mGroupToOpen == key) {
    mGroupToOpen.clear();
    if (mHost.selectConversation) mHost.selectConversation(key);
  } else if (!storedBefore && !current.empty() && current != key) {
    // A new group that contains the partner of the open one-to-one chat is taken as that chat's
    // continuation. With tab "b" open, a new group of the own user, "b" and "c" is selected; a
    // group with only "c" and "d" stays in the background.
    if (const JsonValue* members = g.find("members"); members && members->isArray()) {
      for (const JsonValue& m : members->items()) {
        if (m.getString("id") == current) {
          if (mHost.selectConversation) mHost.selectConversation(key);
          break;
        }
      }
    }
  }
  // One blink and one sound per group and state, however many messages came.
  if (notify) {
    if (mHost.startPrivateBlink) mHost.startPrivateBlink();
    room.playSound("IM");
  }
}

// Shows each invitation once and withdraws notices whose invitation the server no longer lists. A
// null list withdraws every invitation notice.
void PrivateGroups::applyInvitations(const JsonValue* invitations) {
  std::set<std::string> listed;
  const bool ar = mHost.arabic;
  if (invitations && invitations->isArray()) {
    for (const JsonValue& inv : invitations->items()) {
      const std::string id = inv.getString("id");
      const std::string noticeKey = std::string(kInvitePrefix) + id;
      listed.insert(noticeKey);
      // Checked before the id is marked as seen, so an invitation that finds the notice queue full
      // is offered again with a later state.
      if (id.empty() || (mHost.queuedNotices && mHost.queuedNotices() >= kMaxQueuedNotices)) continue;
      if (!mSeenInvitations.insert(id).second) continue;
      RoomNotice notice;
      notice.text =
          (ar ? u"تم دعوتك للانضمام في محادثة خاصة جماعية مع: " : u"You were invited to a group private chat with: ") +
          groupMemberNames(inv, mHost.room->session().sessionId);
      notice.openCaption = ar ? u"قبول" : u"Accept";
      notice.closeCaption = ar ? u"رفض" : u"Decline";
      // The id is captured by value because the notice is answered long after this loop has ended.
      notice.onOpen = [this, id] { answerGroupInvitation(id, true); };
      notice.onClose = [this, id] { answerGroupInvitation(id, false); };
      notice.key = noticeKey;
      mHost.room->pushNotice(std::move(notice));
      mHost.room->playSound("IM");
    }
  }
  // The predicate refers to the local set, so the host must finish using it before this call
  // returns. Notices with other keys are left alone.
  if (mHost.removeNotices)
    mHost.removeNotices(
        [&listed](const RoomNotice& n) { return startsWith(n.key, kInvitePrefix) && !listed.count(n.key); });
}

// An empty optional means that nobody can be added now; otherwise the set holds the ids the picker
// must leave out. In a one-to-one chat the key is the partner's id, which excludes the partner,
// and for a group the members are added.
std::optional<std::set<std::string>> PrivateGroups::addPersonExclusions(std::string_view currentKey) {
  RoomPort& room = *mHost.room;
  PrivateTab* tab = room.findPrivateTab(currentKey);
  if (room.closing() || currentKey.empty() || !tab || tab->peerGone) return std::nullopt;
  std::set<std::string> excluded{room.session().sessionId, std::string(currentKey)};
  if (auto it = mGroups.find(std::string(currentKey)); it != mGroups.end()) {
    const JsonValue* members = it->second.find("members");
    if (members && members->isArray()) {
      // Checked before the picker opens, so the user is told about the limit without first
      // choosing someone.
      if (members->items().size() >= kMaxGroupPeople) {
        showLimit();
        return std::nullopt;
      }
      for (const JsonValue& m : members->items()) excluded.insert(m.getString("id"));
    }
  }
  return excluded;
}

// The result points into users, so it is valid only while that vector is unchanged. An empty
// search returns everyone not excluded.
std::vector<const RoomUser*> PrivateGroups::addPersonCandidates(const std::vector<RoomUser>& users,
                                                                const std::set<std::string>& excluded,
                                                                std::u16string_view search) const {
  // Search text and names go through the same function, or they would not match; without one the
  // comparison is exact, including case.
  auto norm = [this](std::u16string_view t) { return normalizeSearch ? normalizeSearch(t) : std::u16string(t); };
  const std::u16string needle = norm(search);
  std::vector<const RoomUser*> out;
  for (const RoomUser& u : users) {
    if (excluded.count(u.id)) continue;
    if (needle.empty() || norm(u.displayName).find(needle) != std::u16string::npos) out.push_back(&u);
  }
  return out;
}

// From a group tab the person is invited into that group. From a one-to-one chat a new group is
// made with the partner first, because the existing conversation cannot take a third person.
void PrivateGroups::addChosenPerson(std::string_view currentKey, std::string_view chosenId) {
  if (chosenId.empty() || mHost.room->closing()) return;
  if (startsWith(currentKey, kGroupKeyPrefix))
    inviteToGroup(chosenId, currentKey.substr(kGroupKeyPrefix.size()));
  else
    createGroupWith(currentKey, chosenId);
}

PrivateBarColours privateBarColours(const ThemePalette& palette) {
  // The values are in Windows order 0xBBGGRR: 0x696F20 has red 0x20 = 32, green 0x6F = 111 and
  // blue 0x69 = 105.
  constexpr uint32_t kBar = 0xF1F4EB, kAccent = 0x696F20, kWhite = 0xFFFFFF;  // RGB(235,244,241), RGB(32,111,105)
  PrivateBarColours c;
  c.bar = palette.taken ? palette.colours[kThemePanels] : kBar;
  c.frame = palette.taken ? palette.colours[kThemeAccent] : kAccent;
  // Both button shades derive from the frame colour, so they follow a theme without entries of
  // their own.
  c.face = vcl::blendColor(c.frame, kWhite, 80);
  c.down = vcl::blendColor(c.frame, kWhite, 55);
  return c;
}

// bottom is both input and output: a visible bar takes 36 from it, and the caller lays out the
// rest above the new value. Without a current tab it stays unchanged and the bar is hidden.
PrivateBarLayout privateBarLayout(const PrivateTab* current, bool encrypted, int chatLeft, int chatWidth, int& bottom,
                                  bool arabic) {
  PrivateBarLayout bar;
  if (!current) return bar;
  bar.visible = true;
  bottom -= 36;
  bar.left = chatLeft;
  bar.width = chatWidth;
  bar.top = bottom;
  const bool group = startsWith(current->key, kGroupKeyPrefix);
  bar.showLeave = group;
  bar.showAdd = !current->peerGone;
  // The label starts after the buttons: 245 leaves room for both leave and add, 145 for add alone,
  // and 8 is the plain margin when the peer is gone.
  bar.labelX = current->peerGone ? 8 : group ? 245 : 145;
  // A group bar 400 wide leaves 400 - 245 - 8 = 147 for the label; at 260 only 7 would remain, so
  // the minimum of 20 applies.
  bar.labelWidth = std::max(20, bar.width - bar.labelX - 8);
  bar.label = current->displayName;
  if (current->peerGone) bar.label += arabic ? u" · غادر الغرفة" : u" · Left the room";
  // Group texts go through the server in the clear while encrypted transport is off.
  if (group && !encrypted) bar.label += arabic ? u" · غير مشفر" : u" · Not encrypted";
  return bar;
}

}  // namespace app
