/*
 * Drives the camera publisher through whole sessions with fake services and checks its state, its
 * requests and the pictures it sends. A session runs from start through the token reply and the
 * connection events to live; nothing happens in the background, so each test answers requests,
 * drains the UI queue and moves the clocks itself. Timeouts and retries depend on the tick clock
 * and calls to tick(), while the key frame interval follows the steady clock that frame()
 * advances. Tests therefore have to move the right clock for the rule they check.
 */
#include "webcam/cam_publisher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2ee/frame_crypto.h"
#include "webcam/frame_stamp.h"
#include "webcam/tests/cam_fakes.h"
#include "webcam/vp8_codec.h"

namespace {

using camtest::Harness;
using camtest::kPublication;
using camtest::tokenBody;

const std::string kSession = "s-own";

// In VP8 the lowest bit of the first byte is 0 for a key frame. The tests apply this to encrypted
// frames too, so it also relies on encryption leaving that byte readable.
bool isKeyFrame(const std::vector<uint8_t>& frame) { return !frame.empty() && (frame[0] & 1) == 0; }

// The second argument, 0, is the key index that the encrypted test finds again as the last byte of
// a sent frame.
std::shared_ptr<ivra::e2ee::FrameCrypto> testCipher() {
  const std::vector<uint8_t> key(16, 7);
  return std::make_shared<ivra::e2ee::FrameCrypto>(key, 0);
}

// The harness is declared before the publisher and so destroyed after it. The publisher's
// destructor still queues a stop request and a teardown there, so the order matters.
struct PublisherTest : ::testing::Test {
  Harness h;
  std::unique_ptr<app::CamPublisher> pub;

  void make(bool encrypted, const std::string& token = "pm-token") {
    pub = std::make_unique<app::CamPublisher>(h.services(), kSession, token, encrypted);
  }
  // Start, token, join, permission and the video track: the publisher is live.
  void goLive(bool encrypted = false) {
    // A publisher that already exists is kept. This lets a test build one with special services,
    // or use one that was stopped before, and still go live through the same steps.
    if (!pub) make(encrypted);
    pub->start(u"dev0");
    h.answer("/api/v1/room/video/token", 200,
             tokenBody(kSession, "ws://127.0.0.1:7880", encrypted ? kPublication : ""));
    connectEvents();
  }
  // Plays the server's side of a successful connection in order: joined, allowed to publish, track
  // open. The events take effect when the UI queue is drained, so runUi has to come last.
  void connectEvents() {
    auto& cb = h.last().callbacks;
    cb.onJoined("s-own:camera", "PA_1", false);
    cb.onCanPublish(true);
    cb.onTrackOpen(lk::Kind::Video);
    h.runUi();
  }
  // Moves the clock in steps of 100 ms and ticks after each one, so a deadline is met within 100
  // ms of its time. A value that is no multiple of 100 is rounded up.
  void tick(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 100) {
      h.tickMs += 100;
      pub->tick();
    }
  }
};

TEST_F(PublisherTest, GoesLiveAndSendsReadyWithFirstFrameAKeyFrame) {
  goLive();
  EXPECT_EQ(pub->state(), app::CamPublisher::kLive);
  ASSERT_EQ(h.connections.size(), 1u);
  const auto& conn = h.last();
  EXPECT_EQ(conn.options.url, "ws://127.0.0.1:7880");
  EXPECT_EQ(conn.options.token, "tok");
  EXPECT_FALSE(conn.options.autoSubscribe);
  EXPECT_EQ(conn.options.caFile, "");  // only wss: gets the CA bundle
  EXPECT_EQ(conn.publishes, 1);
  EXPECT_FALSE(conn.publishEncrypted);
  camtest::Call ready = h.take("/api/v1/room/video/ready");
  EXPECT_EQ(ready.body, "{\"sessionId\":\"s-own\"}");
  EXPECT_EQ(ready.headers, "X-Ivra-Private-Token: pm-token\r\n");

  h.frame();
  h.frame();
  h.frame();
  ASSERT_EQ(conn.sent.size(), 3u);
  EXPECT_TRUE(isKeyFrame(conn.sent[0].bytes));
  EXPECT_FALSE(isKeyFrame(conn.sent[1].bytes));
  EXPECT_EQ(conn.sent[0].ts, 0u);
  // The media clock runs at 90 ticks a millisecond, so a picture 66 ms after the first carries
  // 5940.
  EXPECT_EQ(conn.sent[1].ts, 66u * 90u);  // 90 kHz from the first frame
}

// Benchmark runs stamp each picture with its capture sequence and steady time before encoding and
// log the capture thread's CPU once a second; otherwise pictures go out as captured.
void expectFrameStamps(PublisherTest& t, bool stamps) {
  app::CamServices services = t.h.services();
  // Must be set before the publisher is built from the services. goLive then finds this publisher
  // and does not replace it.
  services.frameStamps = stamps;
  t.pub = std::make_unique<app::CamPublisher>(services, kSession, "pm-token", false);
  t.goLive();
  cam::Vp8Decoder dec;
  ASSERT_TRUE(dec.init());
  for (uint32_t n = 1; n <= 15; ++n) {
    // Read before frame(), which moves the steady clock on by 66 ms after the callback has
    // returned.
    const int64_t captured = t.h.steady;
    t.h.frame();
    ASSERT_EQ(t.h.last().sent.size(), n);
    const std::vector<uint8_t>& bytes = t.h.last().sent.back().bytes;
    cam::Picture pic;
    ASSERT_TRUE(dec.decode(bytes.data(), bytes.size(), pic));
    const std::optional<cam::FrameStamp> st = cam::readFrameStamp(pic.pixels.data(), pic.width, pic.height);
    if (stamps) {
      ASSERT_TRUE(st) << "picture " << n;
      EXPECT_EQ(st->sequence, n);
      // The stamp has 32 bits for the time, so the expected value is cut to the same width.
      EXPECT_EQ(st->captureMs, uint32_t(captured));
    } else {
      EXPECT_FALSE(st) << "picture " << n;
    }
  }
  size_t cpuLines = 0;
  // rfind with position 0 can match at the start of the line only, so this counts lines with that
  // prefix. Fifteen pictures must produce exactly one, at sequence 15.
  for (const std::string& l : t.h.logLines) cpuLines += l.rfind("stamp cpu #15 thread=", 0) == 0;
  EXPECT_EQ(cpuLines, stamps ? 1u : 0u);
}

TEST_F(PublisherTest, FrameStampsWhenTheServicesAskForThem) { expectFrameStamps(*this, true); }
TEST_F(PublisherTest, NoFrameStampsOtherwise) { expectFrameStamps(*this, false); }

TEST_F(PublisherTest, StartWhileStartingOrLiveChangesNothing) {
  make(false);
  pub->start(u"dev0");
  pub->start(u"dev0");
  EXPECT_EQ(h.count("/api/v1/room/video/token"), 1u);
  h.answer("/api/v1/room/video/token", 200, tokenBody(kSession));
  connectEvents();
  pub->start(u"dev0");
  // The token request was taken out of the queue when it was answered, so a repeated start would
  // show up here as a second entry.
  EXPECT_EQ(h.calls.size(), 1u);  // only the ready request
  EXPECT_EQ(h.capture->starts, 1);
}

TEST_F(PublisherTest, TokenReplies502RetryThenTheFourthLossIsFatal) {
  make(false);
  pub->start(u"dev0");
  // With the first loss at time 0, the next ones come at 1500, 3000 and 4500 ms. All four lie
  // within one minute, so the fourth ends the session.
  for (int loss = 1; loss <= 3; ++loss) {
    h.answer("/api/v1/room/video/token", 502, "");
    EXPECT_EQ(pub->state(), app::CamPublisher::kStarting) << loss;
    EXPECT_TRUE(pub->reconnecting());
    // Stops 100 ms short of the retry, so the two checks pin the delay down to a single tick step.
    tick(1400);
    EXPECT_EQ(h.count("/api/v1/room/video/token"), 0u) << "retry comes 1500 ms after the loss";
    tick(100);
    ASSERT_EQ(h.count("/api/v1/room/video/token"), 1u) << loss;
    EXPECT_NE(h.calls.back().body.find("s-own"), std::string::npos);
  }
  h.answer("/api/v1/room/video/token", 502, "");
  EXPECT_EQ(pub->state(), app::CamPublisher::kFailed);
  EXPECT_EQ(pub->lastError(), "http-502");
  EXPECT_FALSE(h.capture->running);
  EXPECT_EQ(h.take("/api/v1/room/video/stop").body, "{\"sessionId\":\"s-own\"}");

  // A new start begins with an empty loss list: three more losses are survived.
  pub->start(u"dev0");
  for (int loss = 1; loss <= 3; ++loss) {
    h.answer("/api/v1/room/video/token", 503, "");
    EXPECT_EQ(pub->state(), app::CamPublisher::kStarting);
    tick(1500);
  }
}

TEST_F(PublisherTest, LossesOlderThanAMinuteDoNotCount) {
  make(false);
  pub->start(u"dev0");
  h.answer("/api/v1/room/video/token", 504, "");
  tick(1500);
  h.answer("/api/v1/room/video/token", 504, "");
  tick(1500);
  h.answer("/api/v1/room/video/token", 504, "");
  // At the next reply the three losses are 64000, 62500 and 61000 ms old, so that reply counts as
  // the first loss again. The same jump also passes the 1500 ms retry delay, and one tick sends
  // the request.
  h.tickMs += 61000;  // the three losses age out before the retry
  pub->tick();
  h.answer("/api/v1/room/video/token", 504, "");
  EXPECT_EQ(pub->state(), app::CamPublisher::kStarting);
}

TEST_F(PublisherTest, TokenErrorsOtherThanTransientOnesAreFatal) {
  make(false);
  pub->start(u"dev0");
  h.answer("/api/v1/room/video/token", 403, "{\"ok\":false,\"error\":\"camera-not-allowed\"}");
  EXPECT_EQ(pub->state(), app::CamPublisher::kFailed);
  // The code from the reply's error field becomes the publisher's error, and a single such reply
  // is enough: no retry is tried.
  EXPECT_EQ(pub->lastError(), "camera-not-allowed");
}

TEST_F(PublisherTest, UnusableTokenRepliesEndTheSession) {
  struct Case {
    const char* name;
    bool encrypted;
    bool plainAllowed;
    std::string body;
    bool usable;
  };
  const std::string wss = "wss://media.example";
  // Each rejected reply differs from a usable one in a single respect: identity, token,
  // publication or URL scheme. The two usable cases at the end show that the checks do not refuse
  // everything.
  const std::vector<Case> cases = {
      {"identity mismatch", false, true, tokenBody("someone-else"), false},
      {"session without suffix", false, true,
       "{\"url\":\"ws://127.0.0.1:7880\",\"token\":\"t\",\"identity\":\"s-own\"}", false},
      {"no token", false, true, "{\"url\":\"ws://127.0.0.1:7880\",\"identity\":\"s-own:camera\"}", false},
      {"encrypted without publication", true, true, tokenBody(kSession), false},
      {"encrypted with a publication of another protocol", true, true,
       tokenBody(kSession, "ws://127.0.0.1:7880",
                 "{\"streamId\":\"5f0c7a9e-3b1d-4c2a-9e8f-1a2b3c4d5e6f\",\"revision\":1,\"protocol\":\"x\"}"),
       false},
      {"ws: outside a local test run", false, false, tokenBody(kSession), false},
      {"http: media URL", false, true, tokenBody(kSession, "http://127.0.0.1:7880"), false},
      {"wss: outside a local test run", false, false, tokenBody(kSession, wss), true},
      {"encrypted with publication", true, true, tokenBody(kSession, "ws://127.0.0.1:1", kPublication), true},
  };
  for (const Case& c : cases) {
    // A fresh harness for each case keeps connection counts apart and lets plainAllowed be set
    // before services() copies it.
    Harness local;
    local.plainAllowed = c.plainAllowed;
    app::CamPublisher p(local.services(), kSession, "", c.encrypted);
    p.start(u"dev0");
    local.answer("/api/v1/room/video/token", 200, c.body);
    if (c.usable) {
      // Usable means that a connection was opened. The state remains kStarting because no
      // connection event is delivered here.
      EXPECT_EQ(p.state(), app::CamPublisher::kStarting) << c.name;
      ASSERT_EQ(local.connections.size(), 1u) << c.name;
      if (c.body.find("wss:") != std::string::npos) {
        EXPECT_EQ(local.last().options.caFile, "ca.pem");
      }
    } else {
      EXPECT_EQ(p.state(), app::CamPublisher::kFailed) << c.name;
      EXPECT_EQ(p.lastError(), "livekit-camera-token-unavailable") << c.name;
      // The reply is judged before a connection object is requested, so a refused one leaves
      // nothing to tear down.
      EXPECT_TRUE(local.connections.empty()) << c.name;
    }
  }
}

TEST_F(PublisherTest, EncryptedSessionGatesFramesOnTheKeyAndSendsThePublicationInReady) {
  goLive(true);
  const auto& conn = h.last();
  EXPECT_TRUE(conn.publishEncrypted);
  ASSERT_FALSE(conn.permissions.empty());
  EXPECT_TRUE(conn.permissions.front().empty());  // nobody may subscribe before a grant
  camtest::Call ready = h.take("/api/v1/room/video/ready");
  EXPECT_EQ(ready.body,
            "{\"sessionId\":\"s-own\",\"cameraEncryption\":\"ivra-vp8-1\","
            "\"streamId\":\"5f0c7a9e-3b1d-4c2a-9e8f-1a2b3c4d5e6f\",\"revision\":3}");
  ASSERT_NE(pub->encryptedPublication(), nullptr);
  EXPECT_EQ(pub->encryptedPublication()->getInt("revision"), 3);

  h.frame();
  EXPECT_TRUE(conn.sent.empty()) << "no cipher";
  pub->setCrypto(testCipher());
  h.frame();
  EXPECT_TRUE(conn.sent.empty()) << "cipher but key not ready";
  pub->setKeyReady(true);
  h.frame();
  h.frame();
  ASSERT_EQ(conn.sent.size(), 2u);
  // The two pictures held back before the key was ready do not use up the key frame: the first one
  // that is really sent can be decoded on its own.
  EXPECT_TRUE(isKeyFrame(conn.sent[0].bytes));
  EXPECT_FALSE(isKeyFrame(conn.sent[1].bytes));
  // Encrypted: a 30-byte trailer ending in the key index 0.
  EXPECT_EQ(conn.sent[0].bytes.back(), 0);

  // Losing the key stops sending at once. The picture taken meanwhile is dropped and not sent
  // later, which is why the count stays at 2.
  pub->setKeyReady(false);
  h.frame();
  EXPECT_EQ(conn.sent.size(), 2u);
  pub->setKeyReady(true);
  h.frame();
  ASSERT_EQ(conn.sent.size(), 3u);
  EXPECT_TRUE(isKeyFrame(conn.sent[2].bytes)) << "a key that becomes ready again restarts with a key frame";

  pub->setSubscribers({"u-1:x"});
  EXPECT_EQ(conn.permissions.back(), std::vector<std::string>{"u-1:x"});
}

TEST_F(PublisherTest, FrameThatCannotBeSentForcesAKeyFrame) {
  goLive();
  auto& conn = h.last();
  h.frame();
  h.frame();
  conn.sendOk = false;
  h.frame();
  conn.sendOk = true;
  h.frame();
  h.frame();
  ASSERT_EQ(conn.sent.size(), 4u);
  // Pictures 1, 2, 4 and 5 were accepted, so index 2 is picture 4, the first after the refused
  // one. It has to be a key frame because the receiver never got picture 3, on which a delta frame
  // could depend.
  EXPECT_TRUE(isKeyFrame(conn.sent[2].bytes));
  EXPECT_FALSE(isKeyFrame(conn.sent[3].bytes));
}

TEST_F(PublisherTest, KeyFrameRequestsAndTheFourSecondRule) {
  goLive();
  auto& conn = h.last();
  h.frame();
  h.frame();
  conn.callbacks.onKeyFrameRequest();  // not posted: takes effect at once
  h.frame();
  // Picture 3 was a key frame, and picture 4 follows 66 + 4100 = 4166 ms later, past the four
  // seconds. Picture 5 comes 66 ms after that and is a delta frame again.
  h.steady += 4100;
  h.frame();
  h.frame();
  ASSERT_EQ(conn.sent.size(), 5u);
  EXPECT_FALSE(isKeyFrame(conn.sent[1].bytes));
  EXPECT_TRUE(isKeyFrame(conn.sent[2].bytes));
  EXPECT_TRUE(isKeyFrame(conn.sent[3].bytes));
  EXPECT_FALSE(isKeyFrame(conn.sent[4].bytes));
}

TEST_F(PublisherTest, StopBodiesAndIdleStopSendsNothing) {
  make(false);
  pub->stop(false);
  EXPECT_TRUE(h.calls.empty());
  goLive();
  // Drops the ready request, so the queue afterwards shows just what stop adds.
  h.calls.clear();
  pub->stop(true);
  EXPECT_EQ(pub->state(), app::CamPublisher::kIdle);
  EXPECT_EQ(h.take("/api/v1/room/video/stop").body, "{\"sessionId\":\"s-own\",\"paused\":true}");
  EXPECT_FALSE(h.capture->running);
  pub->stop(false);
  EXPECT_TRUE(h.calls.empty());
}

TEST_F(PublisherTest, EventsOfADroppedConnectionAreIgnored) {
  make(false);
  pub->start(u"dev0");
  h.answer("/api/v1/room/video/token", 200, tokenBody(kSession));
  // This shared pointer keeps the connection alive after the publisher lets go of it, so its late
  // callbacks can still be raised.
  auto old = h.connections.back();
  old->callbacks.onJoined("s-own:camera", "PA", false);
  old->callbacks.onDisconnected("network");
  h.runUi();
  EXPECT_TRUE(pub->reconnecting());
  EXPECT_EQ(h.teardowns.size(), 1u);
  // The dropped connection's late events: no publish, no live state.
  old->callbacks.onCanPublish(true);
  old->callbacks.onTrackOpen(lk::Kind::Video);
  old->callbacks.onDisconnected("again");
  h.runUi();
  EXPECT_EQ(old->publishes, 0);
  EXPECT_EQ(pub->state(), app::CamPublisher::kStarting);

  // A token reply of an older generation is ignored too.
  tick(1500);
  // Holds back the retry's request with its callback. The stop and start that follow begin a new
  // generation, so answering it now must not open a second connection.
  camtest::Call stale = h.take("/api/v1/room/video/token");
  pub->stop(false);
  pub->start(u"dev0");
  stale.callback(camtest::jsonReply(200, tokenBody(kSession)));
  EXPECT_EQ(h.connections.size(), 1u);
}

TEST_F(PublisherTest, PublishRefusedAndReadyErrorsFail) {
  make(false);
  pub->start(u"dev0");
  h.answer("/api/v1/room/video/token", 200, tokenBody(kSession));
  h.last().callbacks.onCanPublish(false);
  h.runUi();
  EXPECT_EQ(pub->lastError(), "camera-start-not-allowed");

  // A second harness gives the ready error a publisher that has not failed yet.
  Harness h2;
  app::CamPublisher p2(h2.services(), kSession, "", false);
  p2.start(u"dev0");
  h2.answer("/api/v1/room/video/token", 200, tokenBody(kSession));
  h2.last().callbacks.onJoined("", "", false);
  h2.last().callbacks.onCanPublish(true);
  h2.last().callbacks.onTrackOpen(lk::Kind::Video);
  h2.runUi();
  h2.answer("/api/v1/room/video/ready", 409, "{\"ok\":false,\"error\":\"camera-busy\"}");
  EXPECT_EQ(p2.state(), app::CamPublisher::kFailed);
  EXPECT_EQ(p2.lastError(), "camera-busy");
  // The token had been requested, so the server is told to stop even though the ready request was
  // refused.
  EXPECT_EQ(h2.count("/api/v1/room/video/stop"), 1u);
}

TEST_F(PublisherTest, CaptureFailuresAndWatchdogs) {
  // The capture does not start: its own code, or camera-open-failed.
  h.nextCapture->startOk = false;
  h.nextCapture->error = "camera-busy";
  make(false);
  pub->start(u"dev0");
  EXPECT_EQ(pub->lastError(), "camera-busy");
  EXPECT_TRUE(h.calls.empty()) << "no token was requested, so no stop is sent";

  {
    Harness h2;
    h2.nextCapture->startOk = false;
    app::CamPublisher p(h2.services(), kSession, "", false);
    p.start(u"dev0");
    EXPECT_EQ(p.lastError(), "camera-open-failed");
  }
  {
    // No frames for more than 6 s while the capture delivers.
    Harness h2;
    app::CamPublisher p(h2.services(), kSession, "", false);
    p.start(u"dev0");
    // One picture puts the capture into state 2, the delivering state, which this watchdog is
    // about.
    h2.frame();
    // 61 steps reach 6100 ms and are still tolerated; the step to 6200 ms below ends the session.
    for (int i = 0; i < 61; ++i) {
      h2.tickMs += 100;
      p.tick();
    }
    EXPECT_EQ(p.state(), app::CamPublisher::kStarting);
    h2.tickMs += 100;
    p.tick();
    EXPECT_EQ(p.lastError(), "camera-disconnected");
  }
  {
    // The capture thread failed.
    Harness h2;
    app::CamPublisher p(h2.services(), kSession, "", false);
    p.start(u"dev0");
    // Sets the failure directly, as a capture thread would while it runs; the next tick notices it
    // and takes over the capture's own error code.
    h2.capture->stateValue = 3;
    h2.capture->error = "camera-access-denied";
    p.tick();
    EXPECT_EQ(p.lastError(), "camera-access-denied");
  }
  {
    // Not published within 20 s of the token request: a loss, then a retry.
    Harness h2;
    app::CamPublisher p(h2.services(), kSession, "", false);
    p.start(u"dev0");
    h2.answer("/api/v1/room/video/token", 200, tokenBody(kSession));
    // 201 steps make 20100 ms, just past the limit. The connection was opened but no event
    // arrives, so it is dropped and its teardown queued.
    for (int i = 0; i < 201; ++i) {
      h2.tickMs += 100;
      p.tick();
    }
    EXPECT_TRUE(p.reconnecting());
    EXPECT_EQ(p.state(), app::CamPublisher::kStarting);
    EXPECT_EQ(h2.teardowns.size(), 1u);
  }
}

TEST_F(PublisherTest, PreviewTakesOnlyNewPictures) {
  make(false);
  pub->start(u"dev0");
  cam::Picture pic;
  // The caller keeps the number of the last picture it took. takePreview compares it with the
  // newest one, so a second call without a new picture returns false.
  uint32_t counter = 0;
  EXPECT_FALSE(pub->takePreview(pic, counter));
  h.frame();
  ASSERT_TRUE(pub->takePreview(pic, counter));
  EXPECT_EQ(pic.width, 320);
  EXPECT_EQ(pic.height, 240);
  EXPECT_EQ(pic.pixels.size(), 320u * 240u * 4u);
  EXPECT_EQ(counter, 1u);
  EXPECT_FALSE(pub->takePreview(pic, counter));
}

TEST_F(PublisherTest, DestroyingWhileLiveSendsStopAndCountsTheTeardown) {
  goLive();
  h.calls.clear();
  auto conn = h.connections.back();
  pub.reset();
  EXPECT_EQ(h.take("/api/v1/room/video/stop").body, "{\"sessionId\":\"s-own\"}");
  // The counter goes up when the teardown is queued and down when it has run, so zero means that
  // no disconnect is outstanding.
  EXPECT_EQ(h.pending.load(), 1);
  EXPECT_EQ(conn->disconnects, 0) << "the disconnect runs on the detached thread";
  h.runTeardowns();
  EXPECT_EQ(conn->disconnects, 1);
  EXPECT_EQ(h.pending.load(), 0);
  // Posted events after destruction are skipped.
  conn->callbacks.onDisconnected("late");
  // Must not reach the destroyed publisher: the connection is still held by the test and its
  // callbacks still exist.
  h.runUi();
}

}  // namespace
