// The gift queue and player against a fake clock, cache, download and chat page.
#include "games/gift_player.h"

#include <gtest/gtest.h>

#include <map>

#include "core/device_identity.h"

namespace {

// Stands in for the player's surroundings without threads or real time. A test sets the plain
// fields to choose the behaviour and reads the recorded vectors and counters afterwards; the clock
// moves only when a test changes now.
struct FakePort : app::GiftPlayerPort {
  int64_t now = 1'000'000;
  std::map<std::string, std::string> cache;         // file name -> content
  std::map<std::string, std::string> server;        // gift id -> body served
  std::vector<std::string> fetched;                 // gift ids asked for
  std::vector<std::function<void(bool)>> inFlight;  // downloads not answered yet
  bool holdDownloads = false;
  bool browser = true;
  bool scriptPresent = true;
  bool muted = false;
  std::vector<std::string> started;  // payloads started
  std::vector<std::string> scripts;
  std::vector<std::function<void()>> posted;
  int toasts = 0, unverified = 0, reopened = 0;
  const std::vector<app::GiftEntry>* catalog = nullptr;

  std::vector<std::string> cacheUsed;  // cache files that passed the check

  int64_t nowMs() override { return now; }
  void cachedVideoUsed(const std::string& f) override { cacheUsed.push_back(f); }
  std::optional<std::string> readCachedVideo(const std::string& f) override {
    auto it = cache.find(f);
    if (it == cache.end()) return std::nullopt;
    return it->second;
  }
  void fetchVideo(const app::GiftEntry& e, std::function<void(bool)> done) override {
    fetched.push_back(e.id);
    // The entry is captured by value because a held download may be answered after the player and
    // its catalog are gone. The server body is looked up when the answer runs, not when the
    // download is requested.
    auto finish = [this, e, done] {
      auto it = server.find(e.id);
      // A body that fails the size and digest check is reported as a failed download and leaves no
      // cache file.
      const bool ok = it != server.end() && app::giftVideoMatches(e, it->second);
      if (ok) cache[app::giftCacheFileName(e)] = it->second;
      done(ok);
    };
    if (holdDownloads)
      inFlight.push_back([finish](bool) { finish(); });
    else
      finish();
  }
  bool chatShowsBrowser() override { return browser; }
  bool startPlayer(const std::string&, const std::string& payload) override {
    if (!scriptPresent) return false;
    started.push_back(payload);
    return true;
  }
  void runInPlayer(const std::string& s) override { scripts.push_back(s); }
  void postToUi(std::function<void()> c) override { posted.push_back(std::move(c)); }
  bool speakerMuted() override { return muted; }
  bool arabic() override { return false; }
  std::string virtualHost() override { return "ivra.local"; }
  void showPlaybackFailed() override { ++toasts; }
  void showPreviewUnverified() override { ++unverified; }
  void reopenAfterPreview() override { ++reopened; }

  void runPosted() {
    // The list is emptied before the callbacks run, so work they post neither disturbs the loop
    // nor runs in this round; it waits for the next runPosted.
    auto p = std::move(posted);
    posted.clear();
    for (auto& c : p) c();
  }
};

std::string video(const std::string& id) { return "video of " + id; }

// Builds real catalog text, with digest and byte count taken from video(id), so that the matching
// server body passes the check. Ids go into the JSON unescaped and must be free of quotes and
// backslashes.
std::vector<app::GiftEntry> catalogOf(std::initializer_list<std::string> ids) {
  std::string text = "[";
  for (const std::string& id : ids) {
    if (text.size() > 1) text += ",";
    const std::string v = video(id);
    text += R"({"id":")" + id + R"(","name":"","nameEn":")" + id + R"(","durationMs":7000,"sha256":")" +
            app::sha256Hex(v) + R"(","bytes":)" + std::to_string(v.size()) + "}";
  }
  return app::parseGiftCatalog(text + "]");
}

// The sender name carries markup so that a test can see it reach the player payload unchanged.
// endsAt is an absolute time on the same clock as FakePort::now.
JsonValue giftEvent(const std::string& id, const std::string& tx, int64_t endsAt) {
  JsonValue v;
  EXPECT_TRUE(app::parseJson(R"({"type":"gift","giftId":")" + id + R"(","transactionId":")" + tx + R"(","endsAt":)" +
                                 std::to_string(endsAt) + R"(,"fromName":"<i>A</i>","toName":"B"})",
                             v));
  return v;
}

JsonValue message(const std::string& action) {
  JsonValue v;
  EXPECT_TRUE(app::parseJson(R"({"action":")" + action + "\"}", v));
  return v;
}

struct GiftPlayerTest : ::testing::Test {
  // Declared before the player, so it is destroyed after the player built on it.
  FakePort port;
  std::unique_ptr<app::GiftPlayer> player;
  void make(std::initializer_list<std::string> ids) {
    player = std::make_unique<app::GiftPlayer>(port, catalogOf(ids));
    for (const std::string& id : ids) port.server[id] = video(id);
  }
  // Ends a gift as the player page would, then runs the posted step that moves on to the next one.
  // A failed ASSERT here leaves only this helper, not the calling test.
  void endCurrent() {
    ASSERT_TRUE(player->onEvent(message("gift-ended")));
    port.runPosted();
  }
};

TEST_F(GiftPlayerTest, PlaysFetchedVideoThenServesItFromCache) {
  make({"lion"});
  EXPECT_TRUE(player->onEvent(giftEvent("lion", "t1", port.now + 10000)));
  ASSERT_EQ(port.started.size(), 1u);
  EXPECT_EQ(port.fetched, std::vector<std::string>{"lion"});
  EXPECT_NE(port.started[0].find(R"("fromName":"<i>A</i>")"), std::string::npos);
  // The limit is the 7000 ms duration plus 18000 ms, counted from the start: 1000000 becomes
  // 1025000. The event's own endsAt, only 10000 ms ahead, does not shorten it.
  EXPECT_EQ(player->deadline(), port.now + 7000 + 18000);
  endCurrent();
  EXPECT_FALSE(player->busy());
  player->onEvent(giftEvent("lion", "t2", port.now + 10000));
  EXPECT_EQ(port.started.size(), 2u);
  EXPECT_EQ(port.fetched.size(), 1u);  // the second play read the cache
  EXPECT_EQ(port.cacheUsed.size(), 1u);
}

TEST_F(GiftPlayerTest, IgnoresPastAndSeenEvents) {
  make({"lion"});
  player->onEvent(giftEvent("lion", "old", port.now));  // ends now: not in the future
  EXPECT_FALSE(player->busy());
  // An expired event is turned away before its id is recorded.
  EXPECT_FALSE(player->seen("old"));
  player->onEvent(giftEvent("lion", "t1", port.now + 1));
  endCurrent();
  // The transaction id alone decides: a later endsAt does not make a seen gift play again.
  player->onEvent(giftEvent("lion", "t1", port.now + 5000));
  EXPECT_EQ(port.started.size(), 1u);
}

TEST_F(GiftPlayerTest, QueueHoldsTwentyAndSeenIdsDropSmallestFirst) {
  make({"lion"});
  port.holdDownloads = true;
  // The held download keeps this gift current, so the events after it have to queue.
  player->onEvent(giftEvent("lion", "first", port.now + 60000));
  for (int i = 0; i < 21; ++i) player->onEvent(giftEvent("lion", "q" + std::to_string(i), port.now + 60000));
  EXPECT_EQ(player->waiting(), 20u);  // the 21st was dropped
  // Byte order and arrival order differ: the limit keeps the 500 largest ids.
  for (int i = 0; i < 500; ++i) player->onEvent(giftEvent("lion", "z" + std::to_string(i), port.now + 60000));
  // Ids are recorded even when the full queue drops the gift. The 500 z ids sort after "first" and
  // after the q ids, so they push all of those out.
  EXPECT_FALSE(player->seen("first"));
  EXPECT_FALSE(player->seen("q0"));
  EXPECT_TRUE(player->seen("z0"));
  // A late id that sorts first is the one dropped; a larger one drops the smallest kept.
  player->onEvent(giftEvent("lion", "a-late", port.now + 60000));
  EXPECT_FALSE(player->seen("a-late"));
  EXPECT_TRUE(player->seen("z0"));
  player->onEvent(giftEvent("lion", "zz-late", port.now + 60000));
  EXPECT_TRUE(player->seen("zz-late"));
  // With "zz-late" there are 501 ids, and "z0" is the smallest of them in byte order.
  EXPECT_FALSE(player->seen("z0"));
  EXPECT_TRUE(player->seen("z499"));
}

TEST_F(GiftPlayerTest, BadEntriesAndFailedDownloadsMoveTheQueueOn) {
  make({"lion", "car", "bear"});
  // 11 bytes are served where the catalog promises 12.
  port.server["car"] = video("car").substr(1);  // one byte short
  auto catalog = player->catalog();
  catalog.push_back(catalog[0]);
  catalog.back().id = "broken";
  catalog.back().bytes = 0;
  player = std::make_unique<app::GiftPlayer>(port, catalog);
  port.holdDownloads = true;
  player->onEvent(giftEvent("lion", "t1", port.now + 60000));
  player->onEvent(giftEvent("unknown", "t2", port.now + 60000));
  player->onEvent(giftEvent("broken", "t3", port.now + 60000));
  player->onEvent(giftEvent("car", "t4", port.now + 60000));
  player->onEvent(giftEvent("bear", "t5", port.now + 60000));
  // From here downloads are answered inside fetchVideo, so a single endCurrent can pass three
  // unplayable gifts and reach bear.
  port.holdDownloads = false;
  port.inFlight[0](true);  // lion plays
  ASSERT_EQ(port.started.size(), 1u);
  endCurrent();  // unknown and broken skipped; car fails its check; bear plays
  ASSERT_EQ(port.started.size(), 2u);
  EXPECT_NE(port.started[1].find(R"("id":"bear")"), std::string::npos);
  EXPECT_EQ(port.cache.count(app::giftCacheFileName(*app::findGift(catalog, "car"))), 0u);
}

TEST_F(GiftPlayerTest, CachedFileWithOtherDigestIsFetchedAgainAndReplaced) {
  make({"lion"});
  const app::GiftEntry& e = player->catalog()[0];
  std::string wrong = video("lion");
  // The length stays right, so only the digest can tell this file from the real one.
  wrong[0] = 'V';
  port.cache[app::giftCacheFileName(e)] = wrong;
  player->onEvent(giftEvent("lion", "t1", port.now + 60000));
  EXPECT_TRUE(port.cacheUsed.empty());  // never reported (or logged) as read from the cache
  EXPECT_EQ(port.fetched.size(), 1u);
  EXPECT_EQ(port.cache[app::giftCacheFileName(e)], video("lion"));
  EXPECT_EQ(port.started.size(), 1u);
}

TEST_F(GiftPlayerTest, NativeChatWaitsForTheDeadlineThenNextStarts) {
  make({"lion", "car"});
  port.browser = false;
  player->onEvent(giftEvent("lion", "t1", port.now + 60000));
  player->onEvent(giftEvent("car", "t2", port.now + 60000));
  EXPECT_TRUE(player->playing());
  // One millisecond before the 25000 ms limit the gift still counts as playing; reaching the limit
  // exactly ends it. No page reports the end here, so sync is what notices it.
  port.now += 24999;
  player->sync();
  EXPECT_TRUE(player->playing());
  EXPECT_TRUE(port.started.empty());
  port.now += 1;
  player->sync();
  EXPECT_FALSE(player->playing());
  port.runPosted();
  EXPECT_TRUE(player->playing());  // car, with a deadline of its own
  // Counted from car's own start: the clock stands at 1025000, so the deadline is 1050000.
  EXPECT_EQ(player->deadline(), port.now + 25000);
  EXPECT_TRUE(port.started.empty());
}

TEST_F(GiftPlayerTest, SpeakerMuteReachesThePlayerOnTheNextTick) {
  make({"lion"});
  player->onEvent(giftEvent("lion", "t1", port.now + 60000));
  EXPECT_EQ(port.scripts.back(), "window.ivraGift?.mute(false)");
  port.muted = true;
  // Changing the mute state notifies nobody; the player asks for it during sync.
  player->sync();
  EXPECT_EQ(port.scripts.back(), "window.ivraGift?.mute(true)");
  endCurrent();
  EXPECT_EQ(port.scripts.back(), "window.ivraGift?.stop()");
}

TEST_F(GiftPlayerTest, MissingPlayerScriptStopsTheGift) {
  make({"lion"});
  port.scriptPresent = false;
  player->onEvent(giftEvent("lion", "t1", port.now + 60000));
  // The refused start clears the playing state at once, before the posted step runs.
  EXPECT_FALSE(player->playing());
  port.runPosted();
  EXPECT_FALSE(player->busy());
}

TEST_F(GiftPlayerTest, PreviewRefusedWhileBusyAndReportsUnverified) {
  make({"lion", "car"});
  port.server["car"] = "bad";
  port.holdDownloads = true;
  player->onEvent(giftEvent("lion", "t1", port.now + 60000));
  EXPECT_FALSE(player->preview("car", true));
  port.holdDownloads = false;
  port.inFlight[0](true);
  endCurrent();
  // True means that the preview was accepted, not that it played: the bad body is reported through
  // the port and the window is reopened.
  EXPECT_TRUE(player->preview("car", true));
  EXPECT_EQ(port.unverified, 1);
  EXPECT_EQ(port.reopened, 1);
  EXPECT_FALSE(player->busy());
  // A failure message is handled and shown even when no gift is playing.
  EXPECT_TRUE(player->onEvent(message("gift-failed")));
  EXPECT_EQ(port.toasts, 1);
  EXPECT_FALSE(player->onEvent(message("other")));
}

TEST_F(GiftPlayerTest, PreviewBringsTheSocialWindowBackWhenItEndsOrCannotPlay) {
  make({"lion"});
  auto catalog = player->catalog();
  catalog.push_back(catalog[0]);
  catalog.back().id = "broken";
  catalog.back().sha256 = "abc";  // not 64 characters
  player = std::make_unique<app::GiftPlayer>(port, catalog);
  EXPECT_TRUE(player->preview("broken", true));
  EXPECT_EQ(port.unverified, 1);
  EXPECT_EQ(port.reopened, 1);
  EXPECT_FALSE(player->busy());
  ASSERT_TRUE(player->preview("lion", true));
  ASSERT_EQ(port.started.size(), 1u);
  EXPECT_NE(port.started[0].find(R"("preview":true)"), std::string::npos);
  // The count is still the one from the broken preview.
  EXPECT_EQ(port.reopened, 1);  // hidden while it plays
  endCurrent();
  EXPECT_EQ(port.reopened, 2);
  EXPECT_FALSE(player->busy());
}

TEST_F(GiftPlayerTest, DownloadAnsweredAfterThePlayerIsGoneIsDropped) {
  make({"lion"});
  port.holdDownloads = true;
  player->onEvent(giftEvent("lion", "t1", port.now + 60000));
  player.reset();
  port.holdDownloads = false;
  // The answer still reaches the port, which is alive; only the callback into the destroyed player
  // must do nothing.
  port.inFlight[0](true);
  EXPECT_TRUE(port.started.empty());
}

}  // namespace
