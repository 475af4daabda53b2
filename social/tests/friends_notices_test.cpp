// The friends-state decision table against a fake room: which notices are queued, removed or
// acknowledged, the request collapsing and the queue limit.
#include "social/friends_notices.h"

#include <gtest/gtest.h>

#include "social/notice_receipts.h"

namespace {

// Runs the friends-state decisions with no window, network or sound: a fake port records the
// effects in plain fields that the tests read back. A test creates a room, calls refresh to open a
// request, then hands onState the reply together with the receipts already on file. The room's
// queue is shared by the test and the code under test, so a test can seed it beforehand or empty
// it between two states, as if the notices had been dealt with. What was already shown lives in
// the FriendsNotices object, so repeat behaviour shows only when the same object gets a second
// state.
constexpr const char* kBase = "http://127.0.0.1:9000";

struct FakeRoom : app::FriendsPort {
  bool closing = false;
  std::vector<app::FriendNotice> queue;
  std::string chatPeer;  // the chat in front, if any
  bool visible = false;
  int requests = 0, shows = 0, sounds = 0, pageRefreshes = 0;
  struct Ack {
    std::string peer, receipt;
    int64_t through;
  };
  std::vector<Ack> acks;
  std::vector<std::pair<std::string, int64_t>> renameAcks;

  bool roomClosing() const override { return closing; }
  size_t queuedNoticeCount() const override { return queue.size(); }
  // Compares whole keys; matching by prefix exists only for removal.
  bool hasQueuedNotice(const std::string& key) const override {
    for (const auto& n : queue)
      if (n.key == key) return true;
    return false;
  }
  // Accepts every notice and has no limit of its own, so the full-queue cases pass only if the
  // code under test asks for the count and holds back by itself.
  bool queueNotice(const app::FriendNotice& n) override {
    queue.push_back(n);
    return true;
  }
  // With prefix set, rfind from position 0 matches only at the start of the key. The prefix
  // "friend:f1:" takes "friend:f1:old" but leaves "friend:f10:x", because the closing colon is
  // part of it. The result says whether anything was removed.
  bool removeQueuedNotices(const std::string& k, bool prefix) override {
    const size_t before = queue.size();
    std::erase_if(queue, [&](const app::FriendNotice& n) { return prefix ? n.key.rfind(k, 0) == 0 : n.key == k; });
    return queue.size() != before;
  }
  void showNotices() override { ++shows; }
  void playMessageSound() override { ++sounds; }
  // An empty chatPeer means no chat is open; without the first test it would match an empty peer
  // id.
  bool chatInFront(const std::string& peer) const override { return !chatPeer.empty() && chatPeer == peer; }
  bool pageVisible() const override { return visible; }
  void refreshPage() override { ++pageRefreshes; }
  void requestState() override { ++requests; }
  void acknowledgeNotice(const std::string& p, const std::string& r, int64_t t) override { acks.push_back({p, r, t}); }
  void acknowledgeRename(const std::string& p, int64_t t) override { renameAcks.emplace_back(p, t); }
};

// A text that does not parse marks the test as failed and prints the text, but the test goes on
// with whatever v holds.
JsonValue json(const std::string& text) {
  JsonValue v;
  EXPECT_TRUE(app::parseJson(text, v)) << text;
  return v;
}

// Values are pasted in without escaping, so ids must not contain quotes. The extra text lands just
// before the closing brace and must therefore begin with its own comma, as in
// ",\"notificationPending\":false".
std::string inboxEntry(const std::string& id, int unread, const std::string& last, int seq,
                       const std::string& extra = "") {
  return "{\"id\":\"" + id + "\",\"username\":\"U" + id + "\",\"unread\":" + std::to_string(unread) +
         ",\"lastIncomingId\":\"" + last + "\",\"lastIncomingSeq\":" + std::to_string(seq) + extra + "}";
}

// Takes the list contents without brackets, several objects being joined by commas; an argument
// left out gives an empty list.
JsonValue state(const std::string& inbox, const std::string& renames = "", const std::string& owner = "") {
  return json("{\"ok\":true,\"ownerId\":\"" + owner + "\",\"inbox\":[" + inbox + "],\"renameNotices\":[" + renames +
              "]}");
}

// Three asks make two requests: the first goes out, and the two made while it is in flight merge
// into a single repeat that waits for the reply.
TEST(FriendsNotices, RequestsCollapseIntoOneRepeat) {
  FakeRoom room;
  app::FriendsNotices f(room, kBase, "me", false);
  f.refresh();
  f.refresh();
  f.refresh();
  EXPECT_EQ(room.requests, 1);
  f.onState(false, JsonValue{}, {});  // a failed reply still runs the repeat
  EXPECT_EQ(room.requests, 2);
  // This answers the repeat. Nobody asked again meanwhile, so no third request follows and the
  // object is idle.
  f.onState(true, state(""), {});
  EXPECT_EQ(room.requests, 2);
  EXPECT_FALSE(f.inFlight());
}

// Each row is one inbox entry for friend f1 in a fresh room. A receipt on file or the friend's
// chat in front means the message counts as seen, so it is acknowledged up to its sequence number
// instead of queued. The remaining rows that queue nothing must not acknowledge either, or the
// server would take an unseen message as shown.
TEST(FriendsNotices, MessageNoticeDecisions) {
  const std::string receiptMe = app::noticeReceiptId(kBase, "me", "m9");
  struct Case {
    const char* name;
    std::string entry;
    std::vector<std::string> receipts;
    std::string chatPeer;
    size_t prequeued;  // unrelated notices already queued
    bool closing;
    size_t queued;  // notices of friend f1 afterwards
    size_t acks;
    int64_t ackThrough;
  } cases[] = {
      {"new message", inboxEntry("f1", 1, "m9", 4), {}, "", 0, false, 1, 0, 0},
      {"receipt on file acks again", inboxEntry("f1", 1, "m9", 4), {receiptMe}, "", 0, false, 0, 1, 4},
      {"receipt on file, seq 0", inboxEntry("f1", 1, "m9", 0), {receiptMe}, "", 0, false, 0, 1, 0},
      {"chat in front acks at once", inboxEntry("f1", 2, "m9", 5), {}, "f1", 0, false, 0, 1, 5},
      {"chat of another friend", inboxEntry("f1", 2, "m9", 5), {}, "f2", 0, false, 1, 0, 0},
      {"queue full", inboxEntry("f1", 1, "m9", 4), {}, "", 24, false, 0, 0, 0},
      {"room closing", inboxEntry("f1", 1, "m9", 4), {}, "", 0, true, 0, 0, 0},
      {"no pending notice", inboxEntry("f1", 1, "m9", 4, ",\"notificationPending\":false"), {}, "", 0, false, 0, 0, 0},
      {"empty message id", inboxEntry("f1", 1, "", 4), {}, "", 0, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRoom room;
    room.closing = c.closing;
    room.chatPeer = c.chatPeer;
    // The filler keys run from "other:0" up to "other:23" in the full case, which reaches the
    // limit of 24 without being counted as notices of f1 below.
    for (size_t i = 0; i < c.prequeued; ++i)
      room.queue.push_back({app::FriendNotice::Message, "other:" + std::to_string(i)});
    app::FriendsNotices f(room, kBase, "me", false);
    f.refresh();
    f.onState(true, state(c.entry), c.receipts);
    size_t mine = 0;
    // The comparison adds 0 or 1 for each notice, counting those whose key starts with this
    // friend's prefix.
    for (const auto& n : room.queue) mine += n.key.rfind("friend:f1:", 0) == 0;
    EXPECT_EQ(mine, c.queued);
    // Must stop here on a mismatch, since acks[0] is read next.
    ASSERT_EQ(room.acks.size(), c.acks);
    if (c.acks) {
      EXPECT_EQ(room.acks[0].receipt, receiptMe);
      EXPECT_EQ(room.acks[0].through, c.ackThrough);
    }
    // One sound per queued message; an acknowledged or skipped one stays silent.
    EXPECT_EQ(room.sounds, int(c.queued));
    // Skipped for a full queue: not recorded as shown, so a later state shows it.
    EXPECT_EQ(f.shown().count("m9") == 1, c.queued == 1 || c.chatPeer == "f1");
  }
}

// The key joins friend id and message id, so two messages of one friend are separate notices.
TEST(FriendsNotices, NoticeTextKeyAndOwner) {
  FakeRoom room;
  app::FriendsNotices f(room, kBase, "me", false);
  f.refresh();
  f.onState(true, state(inboxEntry("f1", 1, "m9", 4), "", "owner-7"), {});
  ASSERT_EQ(room.queue.size(), 1u);
  EXPECT_EQ(room.queue[0].key, "friend:f1:m9");
  EXPECT_EQ(room.queue[0].text, "New message from Uf1 — click to open");
  // The ownerId in the reply takes precedence over the "me" given to the constructor, so the
  // receipt belongs to owner-7.
  EXPECT_EQ(room.queue[0].receipt, app::noticeReceiptId(kBase, "owner-7", "m9"));
  // The same state again queues nothing more.
  f.refresh();
  f.onState(true, state(inboxEntry("f1", 1, "m9", 4), "", "owner-7"), {});
  EXPECT_EQ(room.queue.size(), 1u);
  // Only the wording is checked here; the last constructor argument selects Arabic.
  app::FriendsNotices ar(room, kBase, "me", true);
  EXPECT_EQ(ar.messageText("سارة"), "هناك رسالة من سارة — انقر لفتحها");
}

// An unread count of 0 clears by friend prefix, whatever the message ids. The f10 notice guards
// against a prefix without its closing colon, and the rename notice must survive as well.
TEST(FriendsNotices, UnreadZeroRemovesEveryNoticeOfThatFriend) {
  FakeRoom room;
  room.queue = {{app::FriendNotice::Message, "friend:f1:old"},
                {app::FriendNotice::Message, "friend:f1:older"},
                {app::FriendNotice::Message, "friend:f10:x"},
                {app::FriendNotice::Rename, "friend-rename:r1"}};
  app::FriendsNotices f(room, kBase, "me", false);
  f.refresh();
  f.onState(true, state(inboxEntry("f1", 0, "m9", 4)), {});
  ASSERT_EQ(room.queue.size(), 2u);
  EXPECT_EQ(room.queue[0].key, "friend:f10:x");
  // Two notices went, but the display is updated once for the whole state.
  EXPECT_EQ(room.shows, 1);
  // notificationPending false removes only the notice of that message.
  room.queue = {{app::FriendNotice::Message, "friend:f1:m9"}, {app::FriendNotice::Message, "friend:f1:m8"}};
  f.refresh();
  f.onState(true, state(inboxEntry("f1", 1, "m9", 4, ",\"notificationPending\":false")), {});
  ASSERT_EQ(room.queue.size(), 1u);
  EXPECT_EQ(room.queue[0].key, "friend:f1:m8");
}

// Of the four entries only r1 has an id, a peer and a sequence number above 0. The others each
// lack one of these and are dropped.
TEST(FriendsNotices, RenameNotices) {
  FakeRoom room;
  app::FriendsNotices f(room, kBase, "me", false);
  const std::string renames =
      "{\"id\":\"r1\",\"peerId\":\"f1\",\"seq\":3,\"oldName\":\"Ali\",\"newName\":\"Ali K\"},"
      "{\"id\":\"\",\"peerId\":\"f1\",\"seq\":3},{\"id\":\"r2\",\"peerId\":\"\",\"seq\":3},"
      "{\"id\":\"r3\",\"peerId\":\"f1\",\"seq\":0}";
  f.refresh();
  f.onState(true, state("", renames), {});
  ASSERT_EQ(room.queue.size(), 1u);
  EXPECT_EQ(room.queue[0].key, "friend-rename:r1");
  EXPECT_EQ(room.queue[0].text, "Your friend Ali changed their profile name to Ali K");
  // The entry's seq travels with the notice as the point to acknowledge through.
  EXPECT_EQ(room.queue[0].through, 3);
  room.queue.clear();  // acknowledged; the server still lists it once more
  f.refresh();
  // The queue is empty by now, so only the remembered key "friend-rename:r1" keeps the notice from
  // coming back.
  f.onState(true, state("", renames), {});
  EXPECT_TRUE(room.queue.empty());
  // With a full queue a rename is skipped and not marked, so it comes back later.
  FakeRoom full;
  for (int i = 0; i < 24; ++i) full.queue.push_back({app::FriendNotice::Message, "x" + std::to_string(i)});
  app::FriendsNotices g(full, kBase, "me", false);
  g.refresh();
  g.onState(true, state("", renames), {});
  EXPECT_EQ(g.shown().count("friend-rename:r1"), 0u);
  // Once there is room, the same state queues the rename, which works only because the key was not
  // marked while the queue was full.
  full.queue.clear();
  g.refresh();
  g.onState(true, state("", renames), {});
  EXPECT_EQ(full.queue.size(), 1u);
}

// The limit is inclusive: a set of exactly kMaxShownNoticeKeys survives a state, and one key more
// leads to an empty set, not to the loss of the oldest key.
TEST(FriendsNotices, ShownSetEmptiesPastItsLimitAndVisiblePageRefreshes) {
  FakeRoom room;
  room.visible = true;
  app::FriendsNotices f(room, kBase, "me", false);
  for (size_t i = 0; i < app::kMaxShownNoticeKeys; ++i) f.markShown("k" + std::to_string(i));
  f.refresh();
  f.onState(true, state(""), {});
  EXPECT_EQ(f.shown().size(), app::kMaxShownNoticeKeys);
  f.markShown("one more");
  f.refresh();
  f.onState(true, state(""), {});
  EXPECT_TRUE(f.shown().empty());
  // A visible page is refreshed once for each of the two states, even though neither carried a
  // notice.
  EXPECT_EQ(room.pageRefreshes, 2);
}

}  // namespace
