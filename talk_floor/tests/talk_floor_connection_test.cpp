// The voice connection of a talk floor: the token request, back-off, stale replies and events,
// teardowns, duplicate identity, received audio and the exit drain.
#include <gtest/gtest.h>

#include <thread>

#include "talk_floor/talk_floor.h"
#include "talk_floor/tests/talk_fakes.h"

using app::ConnectionState;
using app::TalkState;
using talktest::Harness;
using talktest::reply;

namespace {

TEST(TalkFloorConnection, StartSendsTheTokenRequestAndConnectsWithTheReply) {
  Harness h;
  h.room.settings.outputDevice = 2;
  // Above the limit of 200, which the speaker must receive instead.
  h.room.settings.outputVolume = 250;
  h.room.muted = true;
  auto& f = h.make();
  f.start();
  EXPECT_EQ(f.connectionState(), ConnectionState::Token);
  EXPECT_TRUE(h.speaker->running);
  EXPECT_TRUE(h.speaker->mutedValue);
  EXPECT_EQ(h.speaker->volume, 200);
  auto calls = h.callsTo("/api/v1/room/voice/token");
  ASSERT_EQ(calls.size(), 1u);
  // Compared as text, so the order of the fields counts as well as their values.
  EXPECT_EQ(calls[0]->body,
            "{\"sessionId\":\"s-own\",\"roomKey\":\"lobby-cafe\",\"voiceRecovery\":\"1\",\"authToken\":\"pm-token\"}");

  h.tokenOk("wss://media.example:7880");
  EXPECT_EQ(f.connectionState(), ConnectionState::Connecting);
  ASSERT_EQ(h.connections.size(), 1u);
  EXPECT_EQ(h.client().options.url, "wss://media.example:7880");
  EXPECT_EQ(h.client().options.token, "jwt");
  EXPECT_EQ(h.client().options.caFile, "ca.pem");
  EXPECT_TRUE(h.client().options.autoSubscribe);
  h.joined("PA_9");
  EXPECT_EQ(f.connectionState(), ConnectionState::Joined);
  // The first token request of a floor has generation 1.
  EXPECT_TRUE(h.logged("joined sid=PA_9 generation=1"));
}

TEST(TalkFloorConnection, BackOffDoublesFromTwoSecondsToThirtyAndAJoinResetsIt) {
  Harness h;
  auto& f = h.make();
  f.start();
  // Each failure waits the stored delay, then doubles it (at most 30 s).
  const uint32_t waits[] = {2000, 4000, 8000, 16000, 30000, 30000};
  for (uint32_t wait : waits) {
    h.answer("/api/v1/room/voice/token", reply(500, "{\"ok\":false,\"error\":\"boom\"}"));
    EXPECT_EQ(f.connectionState(), ConnectionState::RetryWait);
    // One millisecond before the end nothing may happen; the next one starts the new request. This
    // pins each wait exactly.
    h.advance(wait - 1);
    f.tick();
    EXPECT_EQ(f.connectionState(), ConnectionState::RetryWait) << wait;
    h.advance(1);
    f.tick();
    EXPECT_EQ(f.connectionState(), ConnectionState::Token) << wait;
  }
  EXPECT_TRUE(h.logged("token failed: boom"));
  h.tokenOk();
  h.joined();
  // The stored delay stood at 30 seconds after the failures, so 2000 can only come from the join.
  EXPECT_EQ(f.reconnectDelayMs(), 2000);
}

// These two errors bring a fixed wait of 60 or 5 seconds. The stored delay is neither used nor
// doubled, so an ordinary failure afterwards still begins at 2 seconds.
TEST(TalkFloorConnection, ServerErrorsWithTheirOwnWaitsLeaveTheStoredDelay) {
  struct Case {
    const char* error;
    uint32_t wait;
  };
  for (const Case c : {Case{"livekit-not-configured", 60000}, Case{"livekit-recovery-pending", 5000}}) {
    Harness h;
    auto& f = h.make();
    f.start();
    h.answer("/api/v1/room/voice/token", reply(200, std::string("{\"ok\":false,\"error\":\"") + c.error + "\"}"));
    h.advance(c.wait - 1);
    f.tick();
    EXPECT_EQ(f.connectionState(), ConnectionState::RetryWait) << c.error;
    h.advance(1);
    f.tick();
    EXPECT_EQ(f.connectionState(), ConnectionState::Token) << c.error;
    EXPECT_EQ(f.reconnectDelayMs(), 2000) << c.error;
  }
}

TEST(TalkFloorConnection, IncompleteOrInsecureTokenRepliesAreRetriedWithoutConnecting) {
  struct Case {
    const char* body;
    bool plainAllowed;
    bool connects;
  };
  const Case cases[] = {
      {"{\"ok\":true,\"token\":\"jwt\"}", true, false},
      {"{\"ok\":true,\"url\":\"wss://m:1\",\"token\":\"\"}", true, false},
      // A ws: address would carry the token in the clear: only a test run on a local server may use it.
      {"{\"ok\":true,\"url\":\"ws://m:1\",\"token\":\"jwt\"}", false, false},
      {"{\"ok\":true,\"url\":\"ws://127.0.0.1:1\",\"token\":\"jwt\"}", true, true},
      {"{\"ok\":true,\"url\":\"http://m:1\",\"token\":\"jwt\"}", true, false},
      {"{\"ok\":true,\"url\":\"wss://m:1\",\"token\":\"jwt\"}", false, true},
  };
  for (const Case& c : cases) {
    Harness h;
    h.plainAllowed = c.plainAllowed;
    auto& f = h.make();
    f.start();
    h.answer("/api/v1/room/voice/token", reply(200, c.body));
    EXPECT_EQ(h.connections.size(), c.connects ? 1u : 0u) << c.body;
    EXPECT_EQ(f.connectionState(), c.connects ? ConnectionState::Connecting : ConnectionState::RetryWait) << c.body;
    if (!c.connects) {
      // The refused reply counts as an ordinary failure: it waits the stored 2 seconds and doubles
      // the delay for the next one.
      EXPECT_EQ(f.reconnectDelayMs(), 4000) << c.body;
    } else if (std::string(c.body).find("ws://") != std::string::npos) {
      // A plain connection has no certificate to check, so it gets no CA file.
      EXPECT_EQ(h.client().options.caFile, "");
    }
  }
}

TEST(TalkFloorConnection, StaleTokenRepliesAreIgnored) {
  {
    // After close.
    Harness h;
    auto& f = h.make();
    f.start();
    f.close();
    h.tokenOk();
    EXPECT_TRUE(h.connections.empty());
  }
  {
    // After a newer request: the older reply arrives late.
    Harness h;
    auto& f = h.make();
    f.start();
    // Taken out by hand so that it can be called twice. The harness then sees the call as
    // answered, and a later tokenOk goes to the second request.
    auto firstCallback = std::move(h.calls[0].callback);
    h.calls[0].callback = nullptr;
    // The first request fails by time-out on our side: a disconnect-free retry path.
    firstCallback(reply(500, "{\"ok\":false,\"error\":\"x\"}"));
    h.advance(2000);
    f.tick();
    ASSERT_EQ(h.countOf("/api/v1/room/voice/token"), 2u);
    // The number must not move: a stale reply may neither connect nor start another attempt.
    const uint64_t gen = f.generation();
    // The first request's callback is answered a second time (a duplicate from the transport).
    firstCallback(reply(200, "{\"ok\":true,\"url\":\"wss://old:1\",\"token\":\"t\"}"));
    EXPECT_TRUE(h.connections.empty());
    EXPECT_EQ(f.generation(), gen);
    h.tokenOk("wss://new:1");
    ASSERT_EQ(h.connections.size(), 1u);
    EXPECT_EQ(h.client().options.url, "wss://new:1");
  }
}

TEST(TalkFloorConnection, EventsOfAnOldConnectionAreDropped) {
  Harness h;
  auto& f = h.joinedFloor();
  // A copy, because the test needs the callbacks of the first connection after a second has
  // replaced it.
  auto oldCallbacks = h.client().callbacks;
  h.disconnected("ws-closed");
  EXPECT_EQ(f.connectionState(), ConnectionState::RetryWait);
  // Without this the tick below would send no token request, since a running teardown holds it
  // back.
  h.runTeardowns();
  h.advance(2000);
  f.tick();
  h.tokenOk();
  ASSERT_EQ(h.connections.size(), 2u);
  // The old connection's join, permission and closing arrive after the new one started.
  oldCallbacks.onJoined("s-own", "PA_OLD", true);
  oldCallbacks.onDisconnected("ws-closed");
  h.pump();
  // A processed join would show as Joined and a processed disconnect as RetryWait.
  EXPECT_EQ(f.connectionState(), ConnectionState::Connecting);
  EXPECT_FALSE(h.logged("joined sid=PA_OLD"));
  // And an event posted before close runs as nothing after it.
  h.client().callbacks.onJoined("s-own", "PA_2", true);
  f.close();
  h.pump();
  // Closing leaves the state as it was. Had the queued join still run, it would read Joined.
  EXPECT_EQ(f.connectionState(), ConnectionState::Connecting);
}

TEST(TalkFloorConnection, NoNewTokenWhileThePreviousTeardownRuns) {
  Harness h;
  auto& f = h.joinedFloor();
  h.disconnected("ping-timeout");
  ASSERT_EQ(h.teardowns.size(), 1u);
  // Longer than any back-off, so only the unfinished teardown can hold the request back.
  h.advance(60000);
  f.tick();
  EXPECT_EQ(f.connectionState(), ConnectionState::RetryWait);
  EXPECT_EQ(h.countOf("/api/v1/room/voice/token"), 1u);
  h.runTeardowns();
  EXPECT_EQ(h.connections[0]->disconnects, 1);
  // The wait is long over, so the first tick after the teardown asks at once.
  f.tick();
  EXPECT_EQ(f.connectionState(), ConnectionState::Token);
}

TEST(TalkFloorConnection, DuplicateIdentityEndsInClosedUntilTheNextTalkRequest) {
  Harness h;
  auto& f = h.liveFloor();
  ASSERT_EQ(f.talkState(), TalkState::Live);
  // The floor takes this reason as a duplicate identity, as the log line below shows. Retrying by
  // itself could throw out the other connection with the same identity, so it stays closed until
  // the user asks to talk.
  h.disconnected("server-leave:2:0");
  EXPECT_EQ(f.connectionState(), ConnectionState::Closed);
  EXPECT_EQ(f.talkState(), TalkState::Idle);
  EXPECT_TRUE(h.logged("talk: released sid=PA_1 reason=duplicate-identity request=none"));
  // The talk ends locally only; no release is sent to the server.
  EXPECT_EQ(h.countOf("/api/v1/room/voice/release"), 0u);
  h.runTeardowns();
  h.advance(120000);
  f.tick();
  EXPECT_EQ(h.countOf("/api/v1/room/voice/token"), 1u);
  f.requestTalk();
  EXPECT_EQ(h.countOf("/api/v1/room/voice/token"), 2u);
  EXPECT_EQ(f.connectionState(), ConnectionState::Token);
  // The request still fails because there is no connection yet, but it starts a new one, so the
  // user can try again later.
  EXPECT_EQ(h.room.errors.back(), "voice-not-connected");
}

TEST(TalkFloorConnection, ReceivedAudioGoesToOneSpeakerStreamPerSender) {
  Harness h;
  h.joinedFloor();
  // Builds a 12-byte header with sequence and SSRC in network byte order, followed by the single
  // payload byte 0xAB.
  auto packet = [](uint32_t ssrc, uint16_t seq) {
    std::vector<uint8_t> p = {0x80,
                              111,
                              uint8_t(seq >> 8),
                              uint8_t(seq),
                              0,
                              0,
                              0,
                              0,
                              uint8_t(ssrc >> 24),
                              uint8_t(ssrc >> 16),
                              uint8_t(ssrc >> 8),
                              uint8_t(ssrc),
                              0xAB};
    return p;
  };
  auto& media = h.client().callbacks.onMedia;
  auto a = packet(0x1234, 7), b = packet(0xDEADBEEF, 8);
  media("0123456789abcdefXYZ", lk::Kind::Audio, a.data(), uint32_t(a.size()));
  media("0123456789abcdefXYZ", lk::Kind::Audio, b.data(), uint32_t(b.size()));
  // Packet type 200 is RTCP, which can arrive on the same path. The parser refuses it, so it never
  // reaches the speaker.
  std::vector<uint8_t> rtcp = {0x80, 200, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  media("1", lk::Kind::Audio, rtcp.data(), uint32_t(rtcp.size()));
  // No pump comes before this check: audio goes straight to the speaker and does not wait for the
  // UI thread.
  ASSERT_EQ(h.speaker->packets.size(), 2u);
  // The media id has 19 characters and is cut to 16. The SSRC keeps the two senders apart although
  // they share that id.
  EXPECT_EQ(h.speaker->packets[0].key, "0123456789abcdef/00001234");
  EXPECT_EQ(h.speaker->packets[0].seq, 7);
  EXPECT_EQ(h.speaker->packets[0].payload, "\xAB");
  EXPECT_EQ(h.speaker->packets[1].key, "0123456789abcdef/deadbeef");
  // Each sender's first packet on the connection is logged once (the latency tests read it).
  media("0123456789abcdefXYZ", lk::Kind::Audio, a.data(), uint32_t(a.size()));
  std::vector<std::string> firsts;
  for (const std::string& line : h.logLines)
    if (line.rfind("audio: first packet", 0) == 0) firsts.push_back(line);
  EXPECT_EQ(firsts, (std::vector<std::string>{"audio: first packet from 0123456789abcdef/00001234",
                                              "audio: first packet from 0123456789abcdef/deadbeef"}));
}

TEST(TalkFloorConnection, VideoGoesToTheRoomsVideoRouteWhichFollowsTheConnection) {
  // Writes each call down as one line, so a single comparison checks both the calls and their
  // order.
  struct Route : app::VideoRouteSink {
    std::vector<std::string> seen;
    void attach(const std::shared_ptr<app::VoiceConnection>& c) override {
      seen.push_back(c ? "attach" : "attach-null");
    }
    void detach() override { seen.push_back("detach"); }
    void onTrack(const std::string& mid, const std::string& identity) override {
      seen.push_back("track " + mid + " " + identity);
    }
    void onRtp(const std::string& mid, const uint8_t*, size_t length) override {
      seen.push_back("rtp " + mid + " " + std::to_string(length));
    }
  };
  Harness h;
  auto route = std::make_shared<Route>();
  // The route has to be in the services before the floor is built, so this test cannot use make().
  auto services = h.services();
  services.video = route;
  h.floor = std::make_unique<app::TalkFloor>(h.room, services);
  h.floor->start();
  h.tokenOk();
  h.joined();
  auto& cb = h.client().callbacks;
  cb.onRemoteTrack("v1", "s-cam:camera", "TR_v", lk::Kind::Video);
  // An audio track must not show up at the route; the final list has no line for it.
  cb.onRemoteTrack("a1", "s-other", "TR_a", lk::Kind::Audio);
  const uint8_t bytes[20] = {0x80, 96};
  cb.onMedia("v1", lk::Kind::Video, bytes, 20);
  EXPECT_TRUE(h.speaker->packets.empty());
  h.disconnected("ws-closed");
  EXPECT_EQ(route->seen, (std::vector<std::string>{"attach", "track v1 s-cam:camera", "rtp v1 20", "detach"}));
}

TEST(TalkFloorConnection, CloseTearsDownTheClientAndTheSpeakerAndReleasesAHeldFloor) {
  Harness h;
  auto& f = h.liveFloor();
  f.tick();  // reports the user active
  f.close();
  EXPECT_TRUE(f.closed());
  auto release = h.callsTo("/api/v1/room/voice/release");
  ASSERT_EQ(release.size(), 1u);
  EXPECT_EQ(release[0]->body, "{\"sessionId\":\"s-own\",\"reason\":\"client-room-close\"}");
  auto activity = h.callsTo("/api/v1/room/voice/activity");
  ASSERT_FALSE(activity.empty());
  // The server was told that the user is active, so closing has to take that back.
  EXPECT_EQ(activity.back()->body, "{\"sessionId\":\"s-own\",\"active\":false}");
  EXPECT_FALSE(h.mic().running);
  EXPECT_FALSE(h.room.levelTimer);
  // One teardown covers both the connection and the speaker. Until it runs, neither has been
  // stopped.
  ASSERT_EQ(h.teardowns.size(), 1u);
  h.runTeardowns();
  EXPECT_EQ(h.client().disconnects, 1);
  EXPECT_EQ(h.speaker->stops, 1);
  // Nothing starts any more.
  f.requestTalk();
  f.start();
  f.tick();
  // Both counts are those from before the close, so start, tick and a talk request all do nothing
  // on a closed floor.
  EXPECT_EQ(h.countOf("/api/v1/room/voice/token"), 1u);
  EXPECT_EQ(h.countOf("/api/v1/room/voice/request"), 1u);
}

TEST(TalkFloorConnection, TeardownThreadsAreCountedUntilTheyEnd) {
  auto& pending = app::pendingVoiceTeardowns();
  // The counter belongs to the whole process, so only the change is compared.
  const int before = pending.load();
  {
    Harness h;
    auto& f = h.joinedFloor();
    h.disconnected("ws-closed");
    // Counted when queued, not when started. Otherwise an exit drain could miss a teardown that
    // has not begun.
    EXPECT_EQ(pending.load(), before + 1);
    f.close();
    // The second one comes from the close, although the connection was already being torn down.
    EXPECT_EQ(pending.load(), before + 2);
    h.runTeardowns();
    EXPECT_EQ(pending.load(), before);
  }
}

TEST(TalkFloorConnection, TheExitDrainWaitsABoundedTimeForAStuckTeardown) {
  auto& pending = app::pendingCameraTeardowns();
  // A raised count is enough to play a stuck teardown. The camera counter is used here, so this
  // also shows that the drain waits for more than voice.
  pending.fetch_add(1);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(app::drainTeardowns(6, 5));
  const auto waited = std::chrono::steady_clock::now() - t0;
  // Six rounds of 5 ms are about 30 ms; 25 leaves room for one round without a wait. The upper
  // bound is wide, for a busy machine.
  EXPECT_GE(waited, std::chrono::milliseconds(25));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));
  // The count must go back, or later drains in this process would wait for a teardown that does
  // not exist.
  pending.fetch_sub(1);
  EXPECT_TRUE(app::drainTeardowns(6, 5));
}

TEST(TalkFloorConnection, RealTeardownThreadsEndBeforeTheDrainReturns) {
  Harness h;
  auto services = h.services();
  // With no runner given the floor starts threads of its own, so this test covers the real
  // counting across threads.
  services.runDetached = nullptr;  // real detached threads
  auto slow = std::make_shared<talktest::FakeSpeaker>();
  services.speaker = slow;
  {
    app::TalkFloor f(h.room, services);
    f.start();
  }
  // Waits 3 seconds at most. Reading stops is valid only after this returns true, because another
  // thread changes it.
  EXPECT_TRUE(app::drainTeardowns(60, 50));
  EXPECT_EQ(slow->stops, 1);
}

TEST(TalkFloorConnection, SettingsAreClampedAndTheBoostIsMappedToPercent) {
  struct Case {
    int boost, percent;
  };
  // The range 1000 to 8000 maps evenly to 0 to 100 percent: (4500 - 1000) * 100 / 7000 is 50.
  // Values outside are clamped first.
  for (const Case c : {Case{1000, 0}, Case{8000, 100}, Case{4500, 50}, Case{0, 0}, Case{20000, 100}})
    EXPECT_EQ(app::inputBoostPercent(c.boost), c.percent) << c.boost;

  Harness h;
  h.room.settings.inputVolume = 150;
  h.room.settings.inputBoost = 8000;
  h.room.settings.musicMode = true;
  h.room.settings.inputDevice = 3;
  auto& f = h.joinedFloor();
  f.requestTalk();
  // Input volume ends at 100, while output volume may go up to 200.
  EXPECT_EQ(h.mic().volume, 100);
  EXPECT_EQ(h.mic().boost, 100);
  EXPECT_TRUE(h.mic().music);
  // The setting is one higher than the device number, so 3 opens device 2.
  EXPECT_EQ(h.mic().startedOn, 2);
  h.room.settings.outputVolume = -5;
  // Changes the running speaker at once, without a restart.
  f.applyAudioSettings();
  EXPECT_EQ(h.speaker->volume, 0);
}

TEST(TalkFloorConnection, AutoTalkSettingsAreReadOnlyInTheVoiceTestMode) {
  struct Case {
    bool testMode;
    const char* talk;
    const char* repeat;
    int start, stop, count, pause;
  };
  // 64 characters are too long to be read, so the talk times keep their defaults while the valid
  // repeat text still counts. The string must outlive the table, which holds only a pointer to it.
  const std::string longText(64, '1');
  // The defaults are -1, 0, 1 and 3. A text with only one number, or with a letter in place of
  // one, changes neither value of its pair.
  const Case cases[] = {
      {false, "5,3", "2,4", -1, 0, 1, 3},           {true, "5,3", "2,4", 5, 3, 2, 4},
      {true, nullptr, nullptr, -1, 0, 1, 3},        {true, "5", "x,4", -1, 0, 1, 3},
      {true, longText.c_str(), "2,4", -1, 0, 2, 4},
  };
  for (const Case& c : cases) {
    auto s = app::parseAutoTalkSettings(c.testMode, c.talk, c.repeat);
    EXPECT_EQ(s.startSecond, c.start);
    EXPECT_EQ(s.stopSecond, c.stop);
    EXPECT_EQ(s.repeatCount, c.count);
    EXPECT_EQ(s.pauseSeconds, c.pause);
  }
}

TEST(TalkFloorConnection, SwitchingDevicesThatCannotReopenTheMicrophoneReleasesTheFloor) {
  Harness h;
  auto& f = h.liveFloor();
  // The microphone is already running, so this affects only the next start. The floor reopens the
  // same object; a new one would take micStartOk and succeed.
  h.mic().startOk = false;
  h.mic().error = "no-microphone";
  f.switchDevices();
  EXPECT_EQ(f.talkState(), TalkState::Idle);
  auto release = h.callsTo("/api/v1/room/voice/release");
  // Others must not wait for a speaker who can no longer send, so the floor is given back with the
  // device error as its reason.
  ASSERT_EQ(release.size(), 1u);
  EXPECT_NE(release[0]->body.find("client-device-error"), std::string::npos);
  EXPECT_EQ(h.room.errors.back(), "no-microphone");
  // The speaker was started with the floor and once more by the switch, whatever became of the
  // microphone.
  EXPECT_EQ(h.speaker->starts, 2);
}

}  // namespace
