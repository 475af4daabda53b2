// The room's state as the server describes it and the rules that change it: full snapshots of
// the room state, the events of its deltas, the user list with its decorations and order, the
// microphone, typing marks, the conversations and the room's description. Portable and driven by
// the window on the UI thread: the window calls applySnapshot / handleEvent (or lets the session
// loop do it), then takeChanges() and shows what changed. Times are ticks in milliseconds given
// by the caller.
//
// What the window sets: timeText (local clock), options (its settings copy), setFeatures (the
// later subsystems), currentTab and foreground (the conversation on screen), setChatPaused, the
// ignore set (setIgnored) and selectedUserId. What it reads: users with rowGlyphs(user,
// rowContext(...)) for painting, publicRows and privateTabs for the chat view, voice for the talk
// panel (talkPanelView), room for the title, session for the composer and glyphs.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "login/session.h"
#include "room_state/conversation.h"
#include "room_state/room_features.h"
#include "room_state/room_user.h"
#include "room_state/user_list.h"
#include "room_state/voice_state.h"

class JsonValue;

namespace app {

// The user's room options the model reads (the window's settings copy).
struct RoomOptions {
  bool roomNotices = true;  // join and leave sounds
  bool rejectPrivate = false;
  bool rejectWarnings = false;
  bool noAdminNotices = false;
  int32_t messageColor = 0;  // the own message colour (-1 none), for own pictures without one
};

// The room's description from the state.
struct RoomDescription {
  std::u16string name;   // the state's "name", else the lobby entry's name
  std::u16string title;  // settings "title"
  std::u16string welcome;
  std::string color;  // "#RRGGBB" as sent
  std::string lockMode = "open";
  std::string whoCanTalk = "all";
  std::string whoCanStartPrivate = "all";
  bool luckyWheelAvailable = false;
  bool privateLuckyWheelAvailable = false;
};

// A modal message the window shows after the current call (through its deferred calls).
struct RoomMessage {
  std::u16string text;
  std::u16string caption;
  std::string messageId;  // non-empty: the box offers to report it
  bool operator==(const RoomMessage& other) const = default;
};

// What changed since the window last asked; the window applies it in this order: rows, users,
// voice, the rest; then sounds, toasts and messages.
struct RoomChanges {
  std::vector<std::string> rowsAdded;   // conversation keys ("" public) that got rows, in order
  bool publicCleared = false;           // the public rows were replaced: show them again
  bool clearedByOwnUser = false;        // the own user cleared the text chat
  std::vector<std::string> tabsOpened;  // private tabs created (keys)
  std::vector<std::string> tabsMarked;  // private tabs whose peer-gone, detached or avatar changed
  std::vector<std::string> tabsUnread;  // private tabs that got a row in the background: blink
  std::vector<std::string> unreadRows;  // conversations that got a row that marks unread (marksUnread)
  std::vector<std::string> rowsCut;     // private tabs whose rows were cut: forget and show them again
  bool usersChanged = false;            // list, order or records: refresh the list, title, count
  bool typingChanged = false;           // public typing marks: repaint the list
  bool privateTypingChanged = false;    // refresh the private typing line
  bool voiceChanged = false;            // talk panel and floor
  bool roomChanged = false;             // name, title, colour, settings: refresh the title
  bool sessionChanged = false;          // role, colour or permissions: refresh the composer
  bool permissionGlyphs = false;        // mute state from the snapshot: refresh the glyphs
  bool avatarChanged = false;           // the own avatar button
  bool identityChanged = false;         // the identity badge and the send-picture image
  std::optional<bool> classicStyle;     // a settings event switched the chat view's style
  std::vector<std::string> sounds;      // pack sound names, in order
  std::vector<std::u16string> toasts;
  std::vector<RoomMessage> messages;
  std::string ownProfilePath;  // non-empty: fetch the own profile (GET)
  int gateRequestCount = -1;   // -1 unchanged
  bool snapshotApplied = false;
  bool firstSnapshot = false;  // the first full state of a session id

  // Session loop.
  bool goodStateReply = false;    // a state reply was applied: keep the portraits in step
  bool reconnectChanged = false;  // show or hide the reconnect strip (its state is in the loop)
  bool sessionExpired = false;    // silent re-login started: clear own typing and queued sends
  bool sessionReplaced = false;   // re-login gave a new session id
  bool restartTalkFloor = false;  // build a new talk floor now
  bool reportPlaybackMuted = false;
  bool sessionEnded = false;  // show endText, then leave
  std::u16string endText;
};

class RoomModel {
 public:
  explicit RoomModel(Session session = {}, RoomFeatures* features = nullptr);
  RoomModel(const RoomModel&) = delete;
  RoomModel& operator=(const RoomModel&) = delete;

  void setFeatures(RoomFeatures* features);
  RoomFeatures& features() const { return *features_; }
  // Local "%02d:%02d" of a server time stamp ("" = now); the default reads the UTC time of day.
  std::function<std::u16string(std::string_view isoUtc)> timeText;

  // A full state reply; first for the first one of a session id (its events are not dispatched).
  void applySnapshot(const JsonValue& reply, bool first, uint64_t now);
  // One event; snapshotMute when the carrying snapshot also carried the own muteUntil.
  void handleEvent(const JsonValue& event, bool snapshotMute, uint64_t now);
  // The events of a delta reply (a "settings" event switches the chat style) and its cursor.
  void applyDelta(const JsonValue& reply, uint64_t now);

  RoomChanges takeChanges();
  RoomChanges& changes() { return changes_; }

  // Users.
  const RoomUser* findUser(std::string_view id) const;
  const RoomUser* selectedUser() const;
  bool isIgnored(std::u16string_view displayName) const;
  void setIgnored(std::u16string_view displayName, bool ignored);
  // A user from an event: the object under key, its missing decorations from the cache; a user
  // not yet cached is added to the cache.
  RoomUser eventUser(const JsonValue& event, std::string_view key);
  bool isTyping(std::string_view userId, uint64_t now) const;
  // What a row needs besides the user.
  RowContext rowContext(const RoomUser& user, uint64_t now, bool speakerMuted) const;
  // The selection survives list rebuilds while the id is present; returns its index or -1.
  int selectedIndex();

  // Conversations ("" = the public one).
  void addChatMessage(std::string_view key, ChatMsg row);
  void addNotice(std::string_view key, std::u16string text, NoticeStyle style, ChatKind kind);
  PrivateTab* findPrivateTab(std::string_view key);
  PrivateTab* openPrivateTab(const RoomUser& user);
  void closeConversation(std::string_view key);
  // The encrypted conversation of a private tab ended: every row of the tab, and every row held
  // back for it while the chat is paused, is wiped and removed but the encryption notice and, with
  // keepText, the text rows (rowsCut).
  void cutPrivateRows(std::string_view key, bool keepText);
  // Pausing holds rows back (voice notes excepted); releasing appends them in order.
  void setChatPaused(bool paused);

  // After a re-login: holder, queue, shared speakers and the speaker order are gone.
  void clearVoiceState();
  void clearTypingMarks();
  // The housekeeping tick: drops typing marks that ran out (typingChanged / privateTypingChanged).
  void expireTypingMarks(uint64_t now);
  // The own profile request ended; cached when its reply was ok, of this session and had a profile.
  void ownProfileDone(bool cached);
  // The kept own profile was dropped (a save); with holdOff the next prefetch waits 30 s from now
  // (the state clock).
  void ownProfileDropped(uint64_t now, bool holdOff);
  // The throttled toast "Your information has been updated." (at most once per 2000 ms).
  void showInfoUpdated(uint64_t now);

  Session session;
  RoomOptions options;
  std::vector<RoomUser> users;  // display order
  UserDecorations decorations;
  std::vector<std::string> speakerOrder;
  std::string selectedUserId;
  std::unordered_set<std::u16string> ignored;  // lower-cased display names
  MenuCapabilities caps;
  RoomDescription room;
  bool welcomeShown = false;
  VoiceState voice;
  std::unordered_map<std::string, uint64_t> typingUntil;         // public marks: user id -> expiry
  std::unordered_map<std::string, uint64_t> privateTypingUntil;  // peers typing to the own user
  std::vector<ChatMsg> publicRows;
  std::vector<std::unique_ptr<PrivateTab>> privateTabs;  // tab order
  std::string currentTab;                                // key of the conversation on screen, "" public
  bool foreground = false;                               // the room window is the foreground window
  bool chatPaused = false;
  std::vector<std::pair<std::string, ChatMsg>> heldRows;  // (conversation key, row)
  int64_t cursor = 0;
  bool haveSnapshot = false;
  // Why the session ends when it does: set by a kick or ban of the own user or by the server's
  // "ended" answer; empty = the session simply expired.
  std::u16string endReason;
  std::set<std::string> gateAcknowledged;
  // The join-requests window is open: the requests a snapshot brings meanwhile count as seen.
  bool joinRequestsOpen = false;
  std::set<std::string> gateSounded;
  int gateRequestCount = 0;
  uint64_t infoToastAt = 0;
  bool infoToastShown = false;
  bool ownProfileInFlight = false;
  uint64_t nextOwnProfileAt = 0;
  bool ownProfileCached = false;

 private:
  void applySession(const JsonValue& s, bool& infoChanged, uint64_t now);
  void applyRoom(const JsonValue& r);
  void applyUsers(const JsonValue& list);
  void applyVoice(const JsonValue* v, uint64_t now);
  void applyGateRequests(const JsonValue& reply);
  void rebindPrivateTabs();
  void onMessage(const JsonValue& e, bool wheel, uint64_t now);
  void onPresence(const JsonValue& e);
  void onModeration(const JsonValue& e, bool snapshotMute, uint64_t now);
  void onClearText(const JsonValue& e);
  void onImage(const JsonValue& e);
  void onTyping(const JsonValue& e, uint64_t now);
  void eraseTyping(const std::string& id);
  bool isOwn(std::string_view id) const { return !id.empty() && id == session.sessionId; }
  PrivateTab* tabForPrivateRow(bool own, const RoomUser& from, const std::string& toUserId, bool openForMessage);
  void appendPrivateRow(PrivateTab& tab, ChatMsg row, bool own, bool wheel);
  ChatMsg noticeRow(std::u16string text, NoticeStyle style, ChatKind kind);

  struct Batch;
  void trimConversations();

  RoomChanges changes_;
  RoomFeatures* features_;
  int batchDepth_ = 0;
};

// The display name of a game kind ("trix", "chess", ...), empty for an unknown kind.
std::u16string gameDisplayName(std::string_view kind);

// Whether a portrait URL may be fetched: a path on the API host ("/uploads/...") or an https
// address, without CR, LF or other control characters; never plain http.
bool portraitUrlAllowed(std::string_view url);

}  // namespace app
