/*
 * Keeps the live state of one chat room by applying JSON replies from the server to it: users,
 * conversations, voice queue, permissions and join requests. A full state goes through
 * applySnapshot and an incremental one through applyDelta; both feed their events to handleEvent,
 * which dispatches on the event type. Chat rows enter the conversations through addChatMessage,
 * where the empty key means the public chat and another key a private tab. What the interface must
 * redraw, play or request collects in changes_ until takeChanges hands it over, while side effects
 * outside this state go through features_. Times are passed in as now rather than read from a
 * clock.
 */
#include "room_state/room_model.h"

#include <algorithm>
#include <cmath>

#include "base/json.h"
#include "base/text.h"
#include "core/display_texts.h"
#include "login/login_protocol.h"
#include "resources/language.h"
#include "room_state/room_texts.h"

namespace app {

// One shared instance stands in whenever no features are supplied, so features_ is never null and
// the model can call it without checking.
RoomFeatures& noRoomFeatures() {
  static RoomFeatures none;
  return none;
}

namespace {

bool arabic() { return uiLanguage == 1; }

std::u16string lang(std::u16string_view english, std::u16string_view arabicText) {
  return std::u16string(arabic() ? arabicText : english);
}

// A missing member and one of another type both give the fallback, so "open": "yes" with fallback
// true reads as true.
bool boolOr(const JsonValue& object, std::string_view name, bool fallback) {
  const JsonValue* v = object.find(name);
  return v && v->isBool() ? v->boolean() : fallback;
}

// Missing and wrongly typed members look alike to the caller, which then needs a single pointer
// test. The result points into the parent and must not be used after that JSON value is gone.
const JsonValue* object(const JsonValue& parent, std::string_view name) {
  const JsonValue* v = parent.find(name);
  return v && v->isObject() ? v : nullptr;
}

const JsonValue* array(const JsonValue& parent, std::string_view name) {
  const JsonValue* v = parent.find(name);
  return v && v->isArray() ? v : nullptr;
}

// The non-empty "id" values of an array of objects, in order.
std::vector<std::string> idsOf(const JsonValue* list) {
  std::vector<std::string> ids;
  if (!list) return ids;
  for (const JsonValue& item : list->items()) {
    std::string id = item.getString("id");
    if (!id.empty()) ids.push_back(std::move(id));
  }
  return ids;
}

// Converting an out-of-range double to an integer is undefined behaviour, so the limits are
// checked first. The negated comparison also catches NaN, which fails both sign tests and gives 0.
// For example, 12.7 gives 12, 1e19 gives INT64_MAX and -1e19 gives INT64_MIN.
int64_t toInt64(double v) {
  if (!(v > -9.2e18)) return v > 0 ? INT64_MAX : (v < 0 ? INT64_MIN : 0);
  if (v >= 9.2e18) return INT64_MAX;
  return static_cast<int64_t>(v);
}

// Empty text counts as blank too, because all_of holds for an empty range; a caller that treats
// the two cases differently must test for empty itself, as applyRoom does.
bool blank(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char16_t c) { return c == u' ' || c == u'\r' || c == u'\n' || c == u'\t'; });
}

// Replaces every "%name%" (any letter case) by the name.
std::u16string replaceNameMarks(std::u16string text, std::u16string_view name) {
  static constexpr std::u16string_view kMark = u"%name%";
  // Positions found in the lower-cased copy are used to cut the original text, which works only
  // while both have the same length. With the name "Sam", "Hi %Name%!" is hit at 3, so "Hi " and
  // "Sam" are appended and copying resumes at 9 with "!".
  std::u16string lower = toLowerUtf16(text);
  if (lower.size() != text.size()) return text;  // lower-casing changed lengths: leave it
  std::u16string out;
  size_t pos = 0;
  while (true) {
    size_t hit = lower.find(kMark, pos);
    if (hit == std::u16string::npos) break;
    out.append(text, pos, hit - pos);
    out.append(name);
    pos = hit + kMark.size();
  }
  out.append(text, pos, std::u16string::npos);
  return out;
}

// The search resumes behind the inserted text, so a replacement that contains the search text is
// not replaced again. The search text must not be empty, since an empty one matches at every
// position.
std::u16string replaceAll(std::u16string text, std::u16string_view from, std::u16string_view to) {
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::u16string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

// A timestamp that cannot be read yields empty text instead of an error, so the row still appears,
// just without a time.
std::u16string defaultTimeText(std::string_view iso) {
  auto t = readIsoTimestamp(iso);
  return t ? clockText(t->hour, t->minute) : std::u16string();
}

// The oldest rows go first; a private conversation's encryption notice stays at its front.
void trimRows(std::vector<ChatMsg>& rows) {
  // Past this check there is at least one row, so front() is valid. With a notice in front and
  // three rows too many, the rows at indexes 1 to 3 go and the notice stays at index 0; the result
  // has exactly the permitted size.
  if (rows.size() <= kMaxConversationRows) return;
  const auto first = rows.begin() + (rows.front().encryptionNotice ? 1 : 0);
  rows.erase(first, first + static_cast<std::ptrdiff_t>(rows.size() - kMaxConversationRows));
}

}  // namespace

// Rows appended while a state or an event is applied are trimmed once at its end: a delta that
// appends a hundred rows to a full chat moves the rows once, not a hundred times.
struct RoomModel::Batch {
  // Batches nest: applySnapshot opens one and handleEvent opens another inside it for each event.
  // Only the outermost destructor brings the depth back to 0 and trims, and being a destructor it
  // also runs on the early returns.
  explicit Batch(RoomModel& m) : model(m) { ++model.batchDepth_; }
  ~Batch() {
    if (--model.batchDepth_ == 0) model.trimConversations();
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  RoomModel& model;
};

// Visits every conversation without tracking which ones grew; trimRows returns at once for those
// within the limit.
void RoomModel::trimConversations() {
  trimRows(publicRows);
  for (auto& tab : privateTabs) trimRows(tab->rows);
}

namespace {}  // namespace

// An unknown kind gives empty text, which handleEvent takes as the sign to show no notice at all.
std::u16string gameDisplayName(std::string_view kind) {
  struct Name {
    std::string_view kind;
    std::u16string_view english, arabicName;
  };
  static constexpr Name kNames[] = {
      {"trix", u"Trix", u"تركس"},    {"tarneeb", u"Tarneeb", u"طرنيب"}, {"ludo", u"Ludo", u"لودو"},
      {"chess", u"Chess", u"شطرنج"}, {"hand", u"Hand", u"هاند"},        {"jackaroo", u"Jackaroo", u"جاكارو"},
  };
  for (const Name& n : kNames) {
    if (n.kind == kind) return lang(n.english, n.arabicName);
  }
  return {};
}

bool portraitUrlAllowed(std::string_view url) {
  for (char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return url.starts_with("/uploads/") || (url.starts_with("https://") && url.size() > 8);
}

// The room name from the session serves until a state arrives, and applyRoom falls back to it
// again when the server sends no name.
RoomModel::RoomModel(Session s, RoomFeatures* features)
    : timeText(defaultTimeText), session(std::move(s)), features_(features ? features : &noRoomFeatures()) {
  room.name = session.roomName;
}

void RoomModel::setFeatures(RoomFeatures* features) { features_ = features ? features : &noRoomFeatures(); }

// The explicit reset is needed because moving from a struct leaves its plain flags and numbers as
// they were; without it the next call would report the same changes again.
RoomChanges RoomModel::takeChanges() {
  RoomChanges out = std::move(changes_);
  changes_ = RoomChanges();
  return out;
}

// ---- users

const RoomUser* RoomModel::findUser(std::string_view id) const {
  // The returned pointer refers into users, so it goes stale as soon as the list is replaced,
  // grown, shortened or sorted, which applyUsers, onPresence and applySnapshot do.
  for (const RoomUser& u : users) {
    if (u.id == id) return &u;
  }
  return nullptr;
}

const RoomUser* RoomModel::selectedUser() const { return selectedUserId.empty() ? nullptr : findUser(selectedUserId); }

// Unlike selectedUser, this drops the selection when the selected user is no longer listed, so a
// later return of the same id does not select that user again. Both no selection and a lost one
// give -1.
int RoomModel::selectedIndex() {
  if (selectedUserId.empty()) return -1;
  for (size_t i = 0; i < users.size(); ++i) {
    if (users[i].id == selectedUserId) return static_cast<int>(i);
  }
  selectedUserId.clear();
  return -1;
}

// Ignoring goes by lower-cased display name and not by id, so it still holds when the same name
// returns under another id. The emptiness test spares the conversion when nobody is ignored.
bool RoomModel::isIgnored(std::u16string_view displayName) const {
  return !ignored.empty() && ignored.count(toLowerUtf16(displayName)) != 0;
}

void RoomModel::setIgnored(std::u16string_view displayName, bool on) {
  if (on) {
    ignored.insert(toLowerUtf16(displayName));
  } else {
    ignored.erase(toLowerUtf16(displayName));
  }
  changes_.usersChanged = true;
}

// A user seen in an event is remembered in decorations only if the id is new there, so an event
// does not overwrite what applyUsers stored from a full list. A missing or malformed object gives
// a user with default values, which is why callers test the id or the name.
RoomUser RoomModel::eventUser(const JsonValue& event, std::string_view key) {
  const JsonValue* o = event.find(key);
  if (!o || !o->isObject()) return RoomUser();
  RoomUser u = parseRoomUser(*o, &decorations);
  if (!u.id.empty() && decorations.find(u.id) == decorations.end()) decorations.emplace(u.id, u);
  return u;
}

// A mark whose deadline equals now has already run out, in line with the comparison in
// expireTypingMarks.
bool RoomModel::isTyping(std::string_view userId, uint64_t now) const {
  auto it = typingUntil.find(std::string(userId));
  return it != typingUntil.end() && it->second > now;
}

// The context points at the duplex and queue lists inside voice instead of copying them, so it
// must not outlive the model, and it sees whatever applyVoice puts there later.
RowContext RoomModel::rowContext(const RoomUser& user, uint64_t now, bool speakerMuted) const {
  RowContext c;
  c.ownId = session.sessionId;
  c.holderId = voice.holderId;
  c.duplex = &voice.duplex;
  c.queue = &voice.queue;
  c.typing = isTyping(user.id, now);
  c.ignored = isIgnored(user.displayName);
  c.speakerMuted = speakerMuted;
  return c;
}

// ---- conversations

ChatMsg RoomModel::noticeRow(std::u16string text, NoticeStyle style, ChatKind kind) {
  ChatMsg row;
  row.kind = kind;
  row.body = std::move(text);
  row.noticeStyle = style;
  row.timeText = timeText("");
  if (kind == ChatKind::ServerNotice) {
    row.senderName = roomString("UnitMain_rsNHDT", u"Server Message");
    row.nameColor = kServerNoticeColor;
  } else {
    row.nameColor = kNoticeColor;
  }
  return row;
}

void RoomModel::addChatMessage(std::string_view key, ChatMsg row) {
  // The pause holds every row of every conversation except voice notes, which play at once.
  if (chatPaused && row.kind != ChatKind::VoiceNote) {
    // A row for a conversation with no open tab is dropped here rather than held; otherwise it
    // could surface later in a tab opened during the pause.
    if (!key.empty() && !findPrivateTab(key)) return;
    heldRows.emplace_back(std::string(key), std::move(row));
    return;
  }
  // Has to be worked out before the row is moved into its conversation, as the row's contents are
  // gone from here afterwards.
  const bool unread = marksUnread(row);
  if (key.empty()) {
    publicRows.push_back(std::move(row));
    if (batchDepth_ == 0) trimRows(publicRows);
  } else {
    PrivateTab* tab = findPrivateTab(key);
    if (!tab) return;
    tab->rows.push_back(std::move(row));
    if (batchDepth_ == 0) trimRows(tab->rows);
  }
  // One entry is added per row, so the same key can occur repeatedly. Held rows are not reported
  // until setChatPaused passes them through here again.
  changes_.rowsAdded.emplace_back(key);
  if (unread) changes_.unreadRows.emplace_back(key);
}

void RoomModel::addNotice(std::string_view key, std::u16string text, NoticeStyle style, ChatKind kind) {
  addChatMessage(key, noticeRow(std::move(text), style, kind));
}

// Tabs are held through unique_ptr, so the returned pointer stays valid when privateTabs grows; it
// ends when closeConversation erases the tab.
PrivateTab* RoomModel::findPrivateTab(std::string_view key) {
  for (auto& tab : privateTabs) {
    if (tab->key == key) return tab.get();
  }
  return nullptr;
}

PrivateTab* RoomModel::openPrivateTab(const RoomUser& user) {
  // The empty key stands for the public chat, so a user without an id cannot have a tab.
  if (user.id.empty()) return nullptr;
  if (PrivateTab* tab = findPrivateTab(user.id)) {
    // Reopened: the peer's avatar now, and absent exactly while the tab stays detached.
    if (tab->avatar != user.avatar || tab->peerGone != tab->detached) changes_.tabsMarked.push_back(tab->key);
    tab->avatar = user.avatar;
    tab->peerGone = tab->detached;
    return tab;
  }
  auto tab = std::make_unique<PrivateTab>();
  tab->key = user.id;
  // This key lets rebindPrivateTabs find the peer again after a reconnection under a different id.
  tab->privateRejoinKey = user.privateRejoinKey;
  tab->displayName = user.displayName;
  tab->avatar = user.avatar;
  privateTabs.push_back(std::move(tab));
  changes_.tabsOpened.push_back(user.id);
  features_->postPrivateState();
  return privateTabs.back().get();
}

void RoomModel::closeConversation(std::string_view key) {
  auto it = std::find_if(privateTabs.begin(), privateTabs.end(), [&](const auto& t) { return t->key == key; });
  if (it == privateTabs.end()) return;
  if (currentTab == key) currentTab.clear();
  // Held rows go with the tab. If they stayed and a tab for the same user were opened before the
  // pause ended, the old conversation's rows would appear in it.
  heldRows.erase(std::remove_if(heldRows.begin(), heldRows.end(), [&](const auto& h) { return h.first == key; }),
                 heldRows.end());
  privateTabs.erase(it);
}

void RoomModel::cutPrivateRows(std::string_view key, bool keepText) {
  PrivateTab* tab = findPrivateTab(key);
  if (!tab) return;
  // The encryption notice is kept in both modes, and user texts only with keepText. From a notice,
  // a text and a picture, keepText leaves the first two; without it just the notice remains.
  auto kept = [keepText](const ChatMsg& row) { return row.encryptionNotice || (keepText && row.kind == ChatKind::User); };
  // Wiped in place first: the rows that move up on erase free no copy of a cut row's text.
  for (auto it = tab->rows.begin(); it != tab->rows.end();) {
    if (kept(*it)) {
      ++it;
    } else {
      wipeChatMsg(*it);
      it = tab->rows.erase(it);
    }
  }
  // Held rows of this conversation are cut by the same rule, as they would otherwise reappear when
  // the pause ends.
  for (auto it = heldRows.begin(); it != heldRows.end();) {
    if (it->first != key || kept(it->second)) {
      ++it;
    } else {
      wipeChatMsg(it->second);
      it = heldRows.erase(it);
    }
  }
  changes_.rowsCut.emplace_back(key);
}

void RoomModel::setChatPaused(bool paused) {
  if (chatPaused == paused) return;
  chatPaused = paused;
  if (paused) return;
  // By now chatPaused is false, so addChatMessage stores the rows instead of holding them again.
  // They are taken out of heldRows first and replayed in arrival order; rows whose tab no longer
  // exists are dropped there.
  auto held = std::move(heldRows);
  heldRows.clear();
  for (auto& [key, row] : held) addChatMessage(key, std::move(row));
}

// The speaker order is cleared as well because applySnapshot feeds the previous order into
// buildSpeakerOrder, where stale entries could influence the next one. Whether the voice channel
// is open is left as it was.
void RoomModel::clearVoiceState() {
  voice.holderId.clear();
  voice.holderName.clear();
  voice.queue.clear();
  voice.duplex.clear();
  speakerOrder.clear();
  changes_.voiceChanged = true;
}

void RoomModel::clearTypingMarks() {
  if (!typingUntil.empty()) changes_.typingChanged = true;
  typingUntil.clear();
}

// Marks are not removed by themselves when their time is up, so this has to be called regularly
// for the display to follow. The flags are raised only when something was actually removed.
void RoomModel::expireTypingMarks(uint64_t now) {
  if (std::erase_if(typingUntil, [now](const auto& mark) { return mark.second <= now; })) changes_.typingChanged = true;
  if (std::erase_if(privateTypingUntil, [now](const auto& mark) { return mark.second <= now; })) {
    changes_.privateTypingChanged = true;
  }
}

void RoomModel::showInfoUpdated(uint64_t now) {
  // Limits the message to one per 2000 ms: after one at 5000, a call at 6999 is swallowed and one
  // at 7000 shows again. The separate flag lets the first message through even when now is still
  // small.
  if (infoToastShown && now < infoToastAt + 2000) return;
  infoToastShown = true;
  infoToastAt = now;
  changes_.toasts.push_back(lang(u"Your information has been updated.", u"تم تحديث معلوماتك"));
}

// Must be called once the request announced in ownProfilePath has ended, whether or not it
// succeeded, because applySnapshot asks for nothing more while one is in flight. Without a cached
// result a later snapshot may ask again.
void RoomModel::ownProfileDone(bool cached) {
  ownProfileInFlight = false;
  if (cached) ownProfileCached = true;
}

// Forgets the cached profile so that a later snapshot requests it again, either as soon as the
// earlier hold-off allows or, with holdOff, no sooner than 30 seconds from now.
void RoomModel::ownProfileDropped(uint64_t now, bool holdOff) {
  ownProfileCached = false;
  if (holdOff) nextOwnProfileAt = now + 30000;
}

// ---- snapshot

void RoomModel::applySession(const JsonValue& s, bool& infoChanged, uint64_t now) {
  // The parts of the session object are optional, and one that is absent leaves the current values
  // alone. The capabilities, when present, are replaced as a whole, and the user list is redrawn
  // only if they differ.
  if (const JsonValue* c = object(s, "userMenuCapabilities")) {
    MenuCapabilities caps2;
    caps2.received = true;
    caps2.canServerBan = c->getBool("canServerBan");
    caps2.canKick = c->getBool("canKick");
    caps2.canDeviceBan = c->getBool("canDeviceBan");
    caps2.canMute = c->getBool("canMute");
    caps2.actorFlags = c->getString("actorFlags");
    if (!(caps2 == caps)) changes_.usersChanged = true;
    caps = std::move(caps2);
  }
  std::string role = s.getString("role");
  // Role and colour report through infoChanged, which also leads applySnapshot to show the
  // "updated" message. Changed permissions set sessionChanged directly and so stay without that
  // message.
  if (!role.empty() && role != session.role) {
    session.role = std::move(role);
    infoChanged = true;
  }
  std::string color = s.getString("color");
  if (!color.empty()) {
    int32_t c = static_cast<int32_t>(parseColor(color, static_cast<uint32_t>(session.color)));
    if (c != session.color) {
      session.color = c;
      infoChanged = true;
    }
  }
  if (const JsonValue* identity = s.find("identity")) {
    // An identity that is present but not an object, such as null, clears the kind, and
    // applySnapshot then stops asking for the own profile. An absent identity keeps it.
    session.identityKind = identity->isObject() ? identity->getString("kind") : std::string();
    changes_.identityChanged = true;
  }
  if (const JsonValue* avatar = s.find("avatar")) {
    int a = clampAvatar(avatar->isNumber() ? avatar->number() : 0);
    if (a != session.avatar) {
      session.avatar = a;
      changes_.avatarChanged = true;
    }
  }
  if (const JsonValue* p = object(s, "permissions")) {
    Session next = session;
    // The five rights read with boolOr count as granted when the server leaves them out. All eight
    // values are gathered in a copy first, so that sessionChanged is raised only for a real
    // difference.
    next.sendText = boolOr(*p, "sendText", true);
    next.sendPrivate = boolOr(*p, "sendPrivate", true);
    next.sendVoice = boolOr(*p, "sendVoice", true);
    next.sendPublic = boolOr(*p, "sendPublic", true);
    next.sendCamera = boolOr(*p, "sendCamera", true);
    next.clearText = p->getBool("clearText");
    next.sendPhoto = p->getBool("sendPhoto");
    next.manageRoom = p->getBool("manageRoom");
    bool changed = next.sendText != session.sendText || next.sendPrivate != session.sendPrivate ||
                   next.sendVoice != session.sendVoice || next.sendPublic != session.sendPublic ||
                   next.sendCamera != session.sendCamera || next.clearText != session.clearText ||
                   next.sendPhoto != session.sendPhoto || next.manageRoom != session.manageRoom;
    if (changed) {
      session.sendText = next.sendText;
      session.sendPrivate = next.sendPrivate;
      session.sendVoice = next.sendVoice;
      session.sendPublic = next.sendPublic;
      session.sendCamera = next.sendCamera;
      session.clearText = next.clearText;
      session.sendPhoto = next.sendPhoto;
      session.manageRoom = next.manageRoom;
      changes_.sessionChanged = true;
      // Runs on every permission change that leaves the camera forbidden, not just on the one that
      // forbids it. If the camera is already off limits and sendText changes, the hook is called
      // again and must cope with that.
      if (!session.sendCamera) features_->cameraNoLongerAllowed();
    }
  }
  (void)now;
}

void RoomModel::applyRoom(const JsonValue& r) {
  const JsonValue* settings = object(r, "settings");
  if (settings) {
    // These settings keep their previous value when the server omits them. The welcome text
    // further down behaves differently: it is read afresh each time and becomes empty without
    // settings.
    if (const JsonValue* t = settings->find("title")) room.title = utf8ToUtf16Repaired(t->text());
    if (settings->find("roomLockMode")) room.lockMode = settings->getString("roomLockMode");
    if (settings->find("whoCanTalk")) room.whoCanTalk = settings->getString("whoCanTalk");
    if (settings->find("whoCanStartPrivate")) room.whoCanStartPrivate = settings->getString("whoCanStartPrivate");
    const std::string style = settings->getString("desktopTextStyle");
    // Values other than the two known ones leave the pending style change untouched, so the
    // interface keeps its current style.
    if (style == "classic") changes_.classicStyle = true;
    if (style == "modern") changes_.classicStyle = false;
  }
  std::string color = r.getString("color");
  if (!color.empty()) room.color = std::move(color);
  features_->applyDesktopTheme(r);
  room.name = utf8ToUtf16Repaired(r.getString("name"));
  if (room.name.empty()) room.name = session.roomName;
  room.welcome = settings ? utf8ToUtf16Repaired(settings->getString("welcome")) : std::u16string();
  // A welcome of blanks only greets with the default text; none at all shows nothing.
  if (!room.welcome.empty() && blank(room.welcome)) room.welcome = u"Welcome %NAME%";
  changes_.roomChanged = true;
  // The one-time welcome is spent even when administrator notices are off.
  if (!welcomeShown && !room.welcome.empty()) {
    welcomeShown = true;
    if (options.noAdminNotices) return;
    // Line breaks are put in before the name, so a "|" inside the username stays as it is. For the
    // user Sam, "Hi %name%|Enjoy" becomes "Hi Sam" and "Enjoy" on two lines.
    std::u16string text = replaceAll(room.welcome, u"|", u"\n");
    text = replaceNameMarks(std::move(text), utf8ToUtf16Repaired(session.username));
    addNotice("", std::move(text), NoticeStyle::Welcome, ChatKind::ServerNotice);
  }
}

// Replaces the whole list; a value that is not an array empties it. Entries without an id are
// skipped, since lookups, tabs and typing marks go by id. The tabs are rebound last because that
// needs the new list.
void RoomModel::applyUsers(const JsonValue& list) {
  std::vector<RoomUser> next;
  if (list.isArray()) {
    next.reserve(list.items().size());
    for (const JsonValue& item : list.items()) {
      if (!item.isObject()) continue;
      RoomUser u = parseRoomUser(item, &decorations);
      if (u.id.empty()) continue;
      // A full list is newer than what is remembered, so it overwrites the entry, unlike
      // eventUser. The copy must be taken before the user is moved into the list.
      decorations.insert_or_assign(u.id, u);
      next.push_back(std::move(u));
    }
  }
  users = std::move(next);
  changes_.usersChanged = true;
  rebindPrivateTabs();
}

// Follows peers who reconnect under a new id but with the same rejoin key. With a tab "a1" holding
// key "k" and a listed user "b7" with "k", the tab becomes "b7". If two users share "k", the match
// is ambiguous and the tab stays as it is, marked as gone if its peer is missing.
void RoomModel::rebindPrivateTabs() {
  if (privateTabs.empty()) return;
  bool rebound = false;
  for (auto& tabPtr : privateTabs) {
    PrivateTab& tab = *tabPtr;
    // A group conversation has no single peer to look up, so it would always look as if the peer
    // had left.
    if (tab.key.starts_with("group:")) continue;
    const RoomUser* peer = findUser(tab.key);
    if (!(peer && !tab.detached) && !tab.privateRejoinKey.empty()) {
      const RoomUser* match = nullptr;
      int count = 0;
      for (const RoomUser& u : users) {
        if (u.privateRejoinKey == tab.privateRejoinKey) {
          ++count;
          match = &u;
        }
      }
      // Two tabs must not share a key, so the move is off when the new id already has a tab. A
      // match with the tab's own id is fine: the peer came back unchanged and only the detached
      // mark has to go.
      const bool taken = count == 1 && match->id != tab.key && findPrivateTab(match->id);
      if (count == 1 && !isIgnored(match->displayName) && !taken) {
        // Runs while the tab still has its old key, under which the messages were queued.
        features_->dropQueuedMessages(tab.key);
        if (currentTab == tab.key) currentTab = match->id;
        // Held rows must follow the new key; under the old one addChatMessage would find no tab
        // and drop them when the pause ends.
        for (auto& held : heldRows) {
          if (held.first == tab.key) held.first = match->id;
        }
        tab.key = match->id;
        tab.detached = false;
        // The encrypted conversation that ended with the peer's last session starts anew.
        tab.ended = false;
        rebound = true;
        changes_.tabsMarked.push_back(tab.key);
      }
    }
    // Looked up again because the key may just have changed; the earlier result would still report
    // the peer as missing.
    peer = findUser(tab.key);
    bool gone = tab.detached || !peer;
    if (gone != tab.peerGone) {
      tab.peerGone = gone;
      changes_.tabsMarked.push_back(tab.key);
    }
    if (peer && peer->avatar != tab.avatar) {
      tab.avatar = peer->avatar;
      changes_.tabsMarked.push_back(tab.key);
    }
  }
  if (rebound) features_->postPrivateState();
}

void RoomModel::applyVoice(const JsonValue* v, uint64_t now) {
  VoiceState next;
  if (v) {
    next.open = boolOr(*v, "open", true);
    next.holderId = v->getString("holderId");
    if (!next.holderId.empty()) next.holderName = utf8ToUtf16Repaired(v->getString("holderName"));
    next.unlimited = v->getBool("unlimited");
    next.remainingSeconds = jsonNumberToInt(v->getNumber("remainingSeconds"));
    next.canManage = v->getBool("canManage");
    next.available = v->getBool("available");
    next.transition = v->getBool("transition");
    next.queue = idsOf(array(*v, "queue"));
    next.duplex = idsOf(array(*v, "duplex"));
  } else {
    // Without a voice object the holder, queue and duplex lists are reset to their defaults, and
    // only the open state carries over.
    next.open = voice.open;
  }
  // Records when the remaining seconds were received, so that a countdown can subtract the time
  // passed since then.
  next.updatedAt = now;
  voice = std::move(next);
  changes_.voiceChanged = true;
}

void RoomModel::applyGateRequests(const JsonValue& reply) {
  // Applies to these two roles only, and applySnapshot therefore calls it after applySession has
  // stored the current role.
  if (session.role != "master" && session.role != "root") return;
  std::vector<std::string> ids = idsOf(array(reply, "gateRequests"));
  std::set<std::string> requested(ids.begin(), ids.end());
  // Ids that are no longer requested are forgotten, so somebody who withdraws and asks again later
  // sounds and alerts anew.
  auto keepRequested = [&requested](std::set<std::string>& s) {
    for (auto it = s.begin(); it != s.end();) it = requested.count(*it) ? std::next(it) : s.erase(it);
  };
  keepRequested(gateAcknowledged);
  keepRequested(gateSounded);
  // While the request list is open the user sees the requests, so they count as acknowledged.
  if (joinRequestsOpen) gateAcknowledged.insert(requested.begin(), requested.end());
  if (static_cast<int>(requested.size()) != gateRequestCount) {
    gateRequestCount = static_cast<int>(requested.size());
    changes_.gateRequestCount = gateRequestCount;
  }
  bool fresh = false;
  // One new id is enough for the sound, and several new ones still give just one. With A already
  // sounded and A and B requested, B triggers "DOOR"; the same reply again is silent, as both are
  // then recorded.
  for (const std::string& id : requested) fresh = fresh || !gateSounded.count(id);
  if (fresh) changes_.sounds.emplace_back("DOOR");
  gateSounded.insert(requested.begin(), requested.end());
  bool unacknowledged = false;
  for (const std::string& id : requested) unacknowledged = unacknowledged || !gateAcknowledged.count(id);
  // The hook is also told about requests that are all acknowledged, with the flag false. An empty
  // list reaches the interface only through the changed count.
  if (!requested.empty())
    features_->onGateRequests(std::vector<std::string>(requested.begin(), requested.end()), unacknowledged);
}

void RoomModel::applySnapshot(const JsonValue& reply, bool first, uint64_t now) {
  Batch batch(*this);
  bool infoChanged = false;
  const JsonValue* muteUntil = nullptr;
  if (const JsonValue* s = object(reply, "session")) {
    muteUntil = object(*s, "muteUntil");
    applySession(*s, infoChanged, now);
  }
  // Asks for the own profile while it is not cached, with at most one request in flight and 30
  // seconds between attempts. The model only publishes the path; the caller sends the request and
  // reports back through ownProfileDone.
  if (!session.identityKind.empty() && !ownProfileCached && !ownProfileInFlight && now >= nextOwnProfileAt) {
    ownProfileInFlight = true;
    nextOwnProfileAt = now + 30000;
    std::string id = net::percentEncode(session.sessionId);
    changes_.ownProfilePath = "/api/v1/room/user/profile?sessionId=" + id + "&userId=" + id;
  }
  if (const JsonValue* r = object(reply, "room")) applyRoom(*r);
  room.luckyWheelAvailable = reply.getBool("luckyWheelAvailable");
  room.privateLuckyWheelAvailable = reply.getBool("privateLuckyWheelAvailable");

  // Events in the very first state are skipped, so entering a room does not replay earlier
  // messages and sounds.
  if (!first) {
    if (const JsonValue* events = array(reply, "events")) {
      for (const JsonValue& e : events->items()) handleEvent(e, muteUntil != nullptr, now);
    }
  }

  // Comes after the events so that the full list has the last word over the single joins and
  // leaves onPresence made. Without a "users" member the list stays as the events left it.
  if (const JsonValue* list = reply.find("users")) applyUsers(*list);

  // The previous holder must be noted before applyVoice overwrites the voice state, because the
  // sound below depends on the change.
  const bool hadHolder = !voice.holderId.empty();
  const std::string previousHolder = voice.holderId;
  const JsonValue* v = object(reply, "voice");
  applyVoice(v, now);
  // The previous order is passed in along with the new voice lists, and the users are sorted only
  // now because applyUsers may have replaced the list in server order.
  speakerOrder = buildSpeakerOrder(voice.holderId, v ? voice.duplex : std::vector<std::string>(),
                                   v ? voice.queue : std::vector<std::string>(), speakerOrder, users);
  sortBySpeakerOrder(users, speakerOrder);

  // The sound marks the passage from silence to another person speaking. It is left out in the
  // first state, when one holder follows another, for the own turn, and when the reply says a
  // custom entry tone is used.
  if (!first && !voice.holderId.empty() && voice.holderId != previousHolder && !isOwn(voice.holderId) && !hadHolder &&
      !(v && v->getBool("customEntryTone"))) {
    changes_.sounds.emplace_back("TALK");
  }

  cursor = toInt64(reply.getNumber("cursor"));

  if (first && !session.identityKind.empty()) {
    // Builds a local event in the same form the server sends, so the friends inbox is loaded on
    // entry through the ordinary event path.
    JsonValue inbox;
    app::parseJson(R"({"type":"friendsInbox"})", inbox);
    features_->dispatchSocialEvent(inbox);
  }
  haveSnapshot = true;
  if (first) features_->postPrivateState();
  if (muteUntil) features_->applySendRestrictions(*muteUntil, reply.find("serverTime"));

  if (infoChanged) changes_.sessionChanged = true;
  // A mute limit can affect the permission display though no permission changed, so that alone is
  // redrawn; with sessionChanged set this would be redundant.
  if (!infoChanged && !changes_.sessionChanged && muteUntil) changes_.permissionGlyphs = true;
  if (!first && infoChanged) showInfoUpdated(now);
  features_->onFloorState();

  applyGateRequests(reply);
  changes_.snapshotApplied = true;
  if (first) changes_.firstSnapshot = true;
}

void RoomModel::applyDelta(const JsonValue& reply, uint64_t now) {
  Batch batch(*this);
  if (const JsonValue* events = array(reply, "events")) {
    for (const JsonValue& e : events->items()) {
      // The settings event is dealt with here, as handleEvent has no branch for it, and just the
      // text style is taken from it; other settings arrive with the next full state.
      if (e.getString("type") == "settings") {
        if (const JsonValue* s = object(e, "settings")) {
          std::string style = s->getString("desktopTextStyle");
          if (style == "classic") changes_.classicStyle = true;
          if (style == "modern") changes_.classicStyle = false;
        }
        continue;
      }
      // A delta carries no mute limit of its own, so false lets onModeration apply a mute of the
      // own user straight from the event.
      handleEvent(e, false, now);
    }
  }
  // A reply without a cursor keeps the current position; reading it regardless would lose the
  // place in the event stream.
  if (reply.find("cursor")) cursor = toInt64(reply.getNumber("cursor"));
}

// ---- events

void RoomModel::handleEvent(const JsonValue& e, bool snapshotMute, uint64_t now) {
  // An event of unknown type matches no branch below and is ignored, so new server events do no
  // harm to the state.
  if (!e.isObject()) return;
  Batch batch(*this);
  const std::string type = e.getString("type");
  const bool toMe = isOwn(e.getString("toUserId"));
  if (type == "micEntryTone") {
    features_->playEntryTone(e);
  } else if (type == "gamesOfficialMatch" || type == "gamesPartnerReply") {
    if (toMe) features_->onGamesEvent(e);
  } else if (type == "gamesInvite" || type == "gamesPartnerInvite") {
    if (toMe) {
      changes_.sounds.emplace_back("IM");
      features_->onGamesEvent(e);
    }
  } else if (type == "gamesInviteReply") {
    // An accepted invitation is not forwarded; only a refusal reaches the games hook from this
    // event.
    if (toMe && !e.getBool("accepted")) features_->onGamesEvent(e);
  } else if (type == "gamesCreated" || type == "gamesTableCreated") {
    std::u16string game = gameDisplayName(e.getString("kind"));
    if (!game.empty()) {
      addNotice("", lang(u"A game was created: ", u"تم إنشاء لعبة ") + game, NoticeStyle::Information,
                ChatKind::LocalNotice);
    }
  } else if (type == "games") {
    features_->onGamesEvent(e);
  } else if (type == "gift" || type == "friendsInbox" || type == "giftWallet") {
    features_->dispatchSocialEvent(e);
  } else if (type == "profilePhotoComment" || type == "profilePhotoReply") {
    if (toMe) features_->onProfilePhotoComment(e);
  } else if (type == "profileViewed") {
    if (toMe && e.find("from")) {
      RoomUser from = eventUser(e, "from");
      if (!from.displayName.empty() && !isIgnored(from.displayName)) {
        addNotice("", from.displayName + roomString("UnitMain_rsVWPf", u" has viewed your profile"),
                  NoticeStyle::Information, ChatKind::LocalNotice);
      }
    }
  } else if (type == "cameraRequest" || type == "cameraRequestResult" || type == "cameraAudience") {
    features_->onCameraEvent(e);
  } else if (type == "vote") {
    features_->onVoteMessage(e);
  } else if (type == "typing") {
    onTyping(e, now);
  } else if (type == "message" || type == "privateLuckyWheel") {
    onMessage(e, type == "privateLuckyWheel", now);
  } else if (type == "presence") {
    onPresence(e);
  } else if (type == "moderation") {
    onModeration(e, snapshotMute, now);
  } else if (type == "clearText") {
    onClearText(e);
  } else if (type == "image") {
    onImage(e);
  }
}

void RoomModel::eraseTyping(const std::string& id) {
  if (id.empty()) return;
  if (typingUntil.erase(id)) changes_.typingChanged = true;
  privateTypingUntil.erase(id);
  changes_.privateTypingChanged = true;
}

void RoomModel::onTyping(const JsonValue& e, uint64_t now) {
  const std::string to = e.getString("toUserId");
  const std::string from = e.getString("fromUserId");
  const bool typing = e.getBool("typing");
  // A recipient makes the event private even without the flag. Private marks are kept only when
  // addressed to the own user, and the own typing is not shown in either case.
  if (e.getBool("private") || !to.empty()) {
    if (!isOwn(to) || from.empty() || isOwn(from)) return;
    if (typing) {
      // The mark lasts 8 seconds unless renewed, in case the event that ends it does not arrive.
      // Set at 1000, it shows until 8999 and is gone at 9000.
      privateTypingUntil[from] = now + 8000;
    } else {
      privateTypingUntil.erase(from);
    }
    changes_.privateTypingChanged = true;
    return;
  }
  if (from.empty() || isOwn(from)) return;
  if (typing) {
    typingUntil[from] = now + 8000;
  } else {
    typingUntil.erase(from);
  }
  changes_.typingChanged = true;
}

PrivateTab* RoomModel::tabForPrivateRow(bool own, const RoomUser& from, const std::string& toUserId,
                                        bool openForMessage) {
  // A private conversation is keyed by the other person: the recipient for own rows, the sender
  // for incoming ones.
  const std::string key = own ? toUserId : from.id;
  if (key.empty()) return nullptr;
  if (PrivateTab* tab = findPrivateTab(key)) return tab;
  if (!openForMessage) return nullptr;
  if (!own) return openPrivateTab(from);
  // For an own message the event gives just the recipient's id, so the name and avatar for a new
  // tab come from decorations. A recipient not remembered there gets no tab.
  auto it = decorations.find(toUserId);
  return it == decorations.end() ? nullptr : openPrivateTab(it->second);
}

void RoomModel::appendPrivateRow(PrivateTab& tab, ChatMsg row, bool own, bool wheel) {
  // After the peer has left, the tab takes no further rows until rebindPrivateTabs attaches it
  // again.
  if (tab.detached) return;
  const bool inFront = currentTab == tab.key && foreground;
  const std::string key = tab.key;
  // The one entry of every row: held while the chat is paused, as encrypted rows are.
  addChatMessage(key, std::move(row));
  // The tab is marked unread even if the row itself is being held by a pause. A wheel row marks it
  // too but makes no sound.
  if (!own && !inFront) {
    tab.unread = true;
    changes_.tabsUnread.push_back(key);
    if (!wheel) changes_.sounds.emplace_back("IM");
  }
}

void RoomModel::onMessage(const JsonValue& e, bool wheel, uint64_t now) {
  RoomUser from = eventUser(e, "from");
  // A message ends the sender's typing mark at once instead of leaving it to run out.
  eraseTyping(from.id);
  const bool own = isOwn(from.id);
  const bool priv = e.getBool("private");
  const std::string to = e.getString("toUserId");
  // A private wheel concerns its two participants alone, so an event between others is dropped.
  if (wheel && (!priv || (!own && !isOwn(to)))) return;
  // When the features handle private media, they also take over private texts, and a row added
  // here would be a second path for the same conversation.
  if (!wheel && priv && features_->hasPrivateMedia()) return;

  std::u16string text = utf8ToUtf16Repaired(e.getString("text"));
  const std::u16string time = timeText(e.getString("at"));

  if (!wheel && e.getBool("warning")) {
    if (!own && isOwn(to) && !options.rejectWarnings) {
      static constexpr std::u16string_view kPrefix = u"[Admin Warning] ";
      // The message box already names the sender in a warning heading, so the prefix would say the
      // same thing twice.
      if (text.starts_with(kPrefix)) text.erase(0, kPrefix.size());
      changes_.messages.push_back({text, roomString("UnitMain_rsWrnFrom", u"WARNING FROM : ") + from.displayName, ""});
      changes_.sounds.emplace_back("ALERT");
    }
    return;
  }
  // Placed before the ignore test, so a server broadcast is shown even when its sender's name is
  // ignored.
  if (!wheel && e.getBool("serverBroadcast")) {
    const std::u16string heading = roomString("UnitMain_rsNHDT", u"Server Message");
    const std::u16string sender = from.displayName.empty() ? heading : from.displayName;
    if (e.getBool("popup")) changes_.messages.push_back({text, sender, ""});
    ChatMsg row;
    row.kind = ChatKind::Broadcast;
    row.senderName = sender;
    row.senderId = from.id;
    row.timeText = time;
    row.body = std::move(text);
    row.own = own;
    row.nameColor = kServerNoticeColor;
    addChatMessage("", std::move(row));
    return;
  }
  if (!own && isIgnored(from.displayName)) return;

  ChatMsg row;
  row.kind = ChatKind::User;
  row.senderName = from.displayName;
  row.senderId = from.id;
  row.sourceFlags = from.sourceFlags;
  row.timeText = time;
  // Copied rather than moved, because the text is searched for the own name after the row has been
  // handed over.
  row.body = text;
  row.avatar = from.avatar;
  row.roleRank = from.roleRank;
  row.roleCode = from.roleRank;
  row.nameColor = from.color;
  row.own = own;
  row.isPrivate = priv;
  const std::string color = e.getString("textColor");
  if (color.size() == 7 && color[0] == '#') {
    uint32_t c = parseColor(color, 0);
    row.hasTextColor = true;
    // A colour judged unreadable is replaced by 0, while hasTextColor still says that the message
    // brought one.
    row.textColor = isReadableTextColor(c) ? static_cast<int32_t>(c) : 0;
  }
  row.bold = e.getBool("textBold");

  const bool privateRow = priv;  // private texts without private media, and private wheels
  if (const JsonValue* w = object(e, "luckyWheel"); w && (!privateRow || wheel)) {
    // Only whole numbers from 1 to 100 count as a result. Values such as 0, 50.5 or 101 leave the
    // field at its default.
    if (const JsonValue* r = w->find("result");
        r && r->isNumber() && r->number() >= 1 && r->number() <= 100 && r->number() == std::floor(r->number())) {
      row.wheelResult = static_cast<int>(r->number());
    }
    const JsonValue* elapsed = w->find("elapsedMs");
    if (!elapsed) elapsed = e.find("elapsedMs");
    // The animation start is placed back by the time already elapsed: with now 10000 and 1500
    // elapsed it starts at 8500. A slightly negative value puts the start just ahead, and -200
    // gives 10200. At 4000 or more, or when the conversation is not on screen, no start is set.
    if (elapsed && elapsed->isNumber() && elapsed->number() >= -1000 && elapsed->number() < 4000) {
      const bool onScreen = privateRow ? currentTab == (own ? to : from.id) : currentTab.empty();
      if (onScreen) row.wheelStartTick = now - static_cast<int64_t>(elapsed->number());
    }
  }

  if (privateRow) {
    if (!own && options.rejectPrivate) return;
    // A wheel does not open a tab of its own, so without an existing one the row is dropped; a
    // text does open one.
    PrivateTab* tab = tabForPrivateRow(own, from, to, !wheel);
    if (tab) appendPrivateRow(*tab, std::move(row), own, wheel);
    return;
  }
  addChatMessage("", std::move(row));
  if (!own) {
    std::u16string name = toLowerUtf16(utf8ToUtf16Repaired(session.username));
    // A plain substring search without regard to case, so the username "sam" is also found in
    // "same". It applies to public messages from others only.
    if (!name.empty() && toLowerUtf16(text).find(name) != std::u16string::npos) changes_.sounds.emplace_back("MENTION");
  }
}

void RoomModel::onPresence(const JsonValue& e) {
  RoomUser user = eventUser(e, "user");
  if (user.id.empty() || isOwn(user.id)) return;
  // An action other than "joined" is treated as leaving.
  const bool joined = e.getString("action") == "joined";
  // The list follows joins and leaves at once; the next full state confirms it.
  auto listed = std::find_if(users.begin(), users.end(), [&user](const RoomUser& u) { return u.id == user.id; });
  if (joined && listed == users.end()) {
    users.push_back(user);
    changes_.usersChanged = true;
  } else if (!joined && listed != users.end()) {
    users.erase(listed);
    changes_.usersChanged = true;
  }
  PrivateTab* tab = findPrivateTab(user.id);
  if (!joined) {
    privateTypingUntil.erase(user.id);
    changes_.privateTypingChanged = true;
    if (typingUntil.erase(user.id)) changes_.typingChanged = true;
    if (tab) {
      // Detaching makes the tab refuse further rows. It lasts until a full user list lets
      // rebindPrivateTabs find the peer, even if the same id joins again before that.
      tab->peerGone = true;
      tab->detached = true;
      features_->dropQueuedMessages(user.id);
      changes_.tabsMarked.push_back(user.id);
    }
  }
  // The list, typing marks and tab above are updated for ignored users as well; just the notices
  // and the sound are withheld.
  if (isIgnored(user.displayName)) return;
  std::u16string text =
      user.displayName + (joined ? roomString("UnitMain_rsJND", u" has joined the room.") : tr(u" has left the room."));
  const NoticeStyle style = joined ? NoticeStyle::Joined : NoticeStyle::Left;
  addNotice("", text, style, ChatKind::LocalNotice);
  // A leave has detached the tab just above, so the private tab shows joins only, and those only
  // if it was not detached before.
  if (tab && !tab->detached) addNotice(user.id, text, style, ChatKind::LocalNotice);
  if (options.roomNotices) changes_.sounds.emplace_back(joined ? "ADD" : "LEAVE");
}

void RoomModel::onModeration(const JsonValue& e, bool snapshotMute, uint64_t now) {
  const std::string action = e.getString("action");
  RoomUser actor = eventUser(e, "actor");
  const bool actorIsSelf = isOwn(actor.id);
  auto notice = [this](std::u16string text) {
    addNotice("", std::move(text), NoticeStyle::Information, ChatKind::LocalNotice);
  };

  if (action == "settingsUpdate" || action == "accountAdd" || action == "accountEdit" || action == "accountDelete") {
    // With administrator notices turned off, the user still sees the result of their own actions.
    if (actor.displayName.empty() || (options.noAdminNotices && !actorIsSelf)) return;
    const std::u16string target = utf8ToUtf16Repaired(e.getString("target"));
    if (action == "settingsUpdate") {
      notice(actor.displayName + roomString("UnitMain_rsRUpdated", u" has updated the room settings"));
    } else if (action == "accountAdd") {
      notice(actor.displayName + roomString("UnitMain_rsAddedNM", u" has added new member ") + target);
    } else if (action == "accountEdit") {
      notice(actor.displayName + roomString("UnitMain_rsEditedM", u" has edited member ") + target);
    } else {
      notice(actor.displayName + roomString("UnitMain_rsDeletedM", u" has deleted member ") + target);
    }
    return;
  }

  RoomUser target = eventUser(e, "user");
  if (target.id.empty()) return;
  const bool targetIsSelf = isOwn(target.id);

  // Microphone actions only produce a notice here, as the voice state itself comes with the full
  // state. An unlisted action with this prefix ends without one.
  if (action.starts_with("mic")) {
    if (options.noAdminNotices && !targetIsSelf && !actorIsSelf) return;
    const std::u16string& a = actor.displayName;
    const std::u16string& t = target.displayName;
    if (action == "micRenew") {
      notice(a + replaceAll(roomString("UnitMain_rsUpdated", u" has Updated %USR%'s MicTime "), u"%USR%", t));
    } else if (action == "micUnlimited") {
      notice(t + roomString("UnitMain_rsUnlimitedMic", u" got Unlimited mic time by ") + a);
    } else if (action == "micLower") {
      notice(a + lang(u" removed the microphone from ", u" سحب المايك من ") + t);
    } else if (action == "micGive") {
      notice(a + lang(u" gave the microphone to ", u" أعطى المايك إلى ") + t);
    } else if (action == "micDuplex") {
      notice(a + lang(u" enabled shared microphone for ", u" فعّل التحدث المشترك لـ ") + t);
    } else if (action == "micLowerAllBut") {
      notice(a + lang(u" removed every microphone except ", u" سحب المايك من الجميع إلا ") + t);
    }
    return;
  }
  if (action == "accountUpdated") {
    if (targetIsSelf) showInfoUpdated(now);
    return;
  }
  if (action == "warn") {
    if (targetIsSelf && !actorIsSelf && !options.rejectWarnings) {
      const JsonValue* id = e.find("id");
      // The id is passed along as text when it is a positive number, rounded down; otherwise it
      // stays empty and the warning is still shown.
      std::string messageId = id && id->isNumber() && id->number() > 0 ? jsonNumberText(std::floor(id->number())) : "";
      changes_.messages.push_back({utf8ToUtf16Repaired(e.getString("text")),
                                   roomString("UnitMain_rsWrnFrom", u"WARNING FROM : ") + actor.displayName,
                                   messageId});
      changes_.sounds.emplace_back("ALERT");
    }
    return;
  }

  std::u16string label;
  const bool isMute = action == "mute" || action == "muteText" || action == "muteVoice";
  const bool isUnmute = action == "unmute" || action == "unmuteText" || action == "unmuteVoice";
  if (action == "kick") {
    label = roomString("UnitMain_rsKickedBy", u" has been kicked out by ");
  } else if (action == "ban") {
    label = roomString("UnitMain_rsBannedBy", u" has been Banned by ");
  } else if (isMute) {
    label = roomString("UnitMain_rsMutedBy", u" has been Muted by ");
  } else if (isUnmute) {
    label = roomString("UnitMain_rsUnMutedby", u" has been UnMuted by ");
  } else {
    return;
  }
  // The own state is updated before the tests below suppress the notice, so a kick whose author is
  // hidden still sets the reason for the end. Text-only and voice-only mutes change nothing here
  // and just give a notice.
  if (targetIsSelf) {
    if (action == "kick") {
      endReason = roomString("UnitMain_rsUKicked", u"You have been Kicked out by ") + actor.displayName;
    } else if (action == "ban") {
      endReason = roomString("UnitMain_rsURB", u"You Are Banned");
    } else if (action == "mute") {
      // When the snapshot carries a mute limit, applySnapshot passes it to the features
      // afterwards, so the older events in the same reply must not set the mute as well.
      if (!snapshotMute) {
        features_->applyMuteEvent(true);
        features_->onOwnMuteEvent(e, true);
      }
      changes_.toasts.push_back(lang(u"You have been muted.", u"تم إيقافك"));
    } else if (action == "unmute") {
      if (!snapshotMute) {
        features_->applyMuteEvent(false);
        features_->onOwnMuteEvent(e, false);
      }
    }
  }
  // A mute that ran out by itself has been lifted above and needs no announcement.
  if (action == "unmute" && e.getBool("auto")) return;
  const std::string origin = e.getString("origin");
  const JsonValue* actorObject = e.find("actor");
  const bool actorHidden =
      origin == "server" || origin == "panel" || !actorObject || !actorObject->isObject() || actor.id.empty();
  if ((action == "kick" || action == "ban") && actorHidden) return;
  if (options.noAdminNotices && !targetIsSelf) return;
  // The resource texts carry spaces of their own; the notice has one between each part present.
  std::u16string text;
  // Outer spaces are cut from each part and one is put between them: "A", " has been Muted by "
  // and "B" give "A has been Muted by B". A part that is empty or all spaces is skipped without
  // leaving a double space.
  for (std::u16string_view part :
       {std::u16string_view(target.displayName), std::u16string_view(label), std::u16string_view(actor.displayName)}) {
    const size_t first = part.find_first_not_of(u' '), last = part.find_last_not_of(u' ');
    if (first == std::u16string_view::npos) continue;
    if (!text.empty()) text += u' ';
    text += part.substr(first, last - first + 1);
  }
  notice(std::move(text));
}

void RoomModel::onClearText(const JsonValue& e) {
  RoomUser actor = eventUser(e, "actor");
  // While the chat is paused the user is reading: only the pictures go (shown and held), the text
  // stays; otherwise the public chat and its held rows are emptied.
  const auto isPicture = [](const ChatMsg& row) { return row.kind == ChatKind::Picture; };
  if (chatPaused) {
    publicRows.erase(std::remove_if(publicRows.begin(), publicRows.end(), isPicture), publicRows.end());
  } else {
    publicRows.clear();
  }
  // Only held rows with the empty key are affected, so private conversations keep theirs when the
  // public chat is cleared.
  heldRows.erase(std::remove_if(heldRows.begin(), heldRows.end(),
                                [&](const auto& h) { return h.first.empty() && (!chatPaused || isPicture(h.second)); }),
                 heldRows.end());
  changes_.publicCleared = true;
  if (isOwn(actor.id)) changes_.clearedByOwnUser = true;
  if (!options.noAdminNotices || isOwn(actor.id)) {
    bool paused = chatPaused;
    chatPaused = false;  // the notice itself is shown at once
    addNotice("", actor.displayName + roomString("UnitMain_rsTCleared", u" has cleared the text chat"),
              NoticeStyle::Information, ChatKind::LocalNotice);
    chatPaused = paused;
  }
}

void RoomModel::onImage(const JsonValue& e) {
  const std::string to = e.getString("toUserId");
  // A recipient marks the picture as private even if the flag is missing, which keeps it out of
  // the public chat.
  const bool priv = e.getBool("private") || !to.empty();
  if (priv && features_->hasPrivateMedia()) return;
  RoomUser from = eventUser(e, "from");
  const bool own = isOwn(from.id);
  if (!own && isIgnored(from.displayName)) return;
  ChatMsg row;
  row.kind = ChatKind::Picture;
  row.roleRank = from.roleRank;
  row.roleCode = from.roleRank;
  // The id may come as a string or a number; both become text so that rows can be identified in
  // one way.
  if (const JsonValue* id = e.find("id")) row.rowId = id->isString() ? id->text() : jsonNumberText(id->number());
  row.senderName = from.displayName;
  row.senderId = from.id;
  row.sourceFlags = from.sourceFlags;
  row.timeText = timeText(e.getString("at"));
  row.avatar = from.avatar;
  row.nameColor = from.color;
  row.own = own;
  row.isPrivate = priv;
  std::string color = e.getString("textColor");
  if (!color.empty()) {
    // The limit at 0 matters because a negative messageColor would turn into a huge unsigned value
    // in the cast. For other people's pictures the own colour setting plays no part.
    uint32_t c = parseColor(color, own ? static_cast<uint32_t>(std::max(options.messageColor, 0)) : 0);
    row.hasTextColor = true;
    row.textColor = isReadableTextColor(c) ? static_cast<int32_t>(c) : 0;
  }
  row.pictureKey = e.getString("imagePath");
  // A row without a path has no picture to load, so it is dropped before a tab could be opened for
  // it.
  if (row.pictureKey.empty()) return;
  if (!priv) {
    addChatMessage("", std::move(row));
    return;
  }
  if (!own && (!isOwn(to) || options.rejectPrivate)) return;
  // An own private picture needs its recipient in the current list, which is stricter than for
  // texts, where having been seen earlier is enough.
  if (own && !findUser(to)) return;
  PrivateTab* tab = tabForPrivateRow(own, from, to, true);
  if (tab) appendPrivateRow(*tab, std::move(row), own, false);
}

}  // namespace app
