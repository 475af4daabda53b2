#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2ee/frame_crypto.h"
#include "media_server_client/vp8_packetizer.h"
#include "webcam/cam_support.h"
#include "webcam/cam_viewer.h"
#include "webcam/frame_convert.h"
#include "webcam/tests/test_env.h"
#include "webcam/video_route.h"
#include "webcam/vp8_codec.h"

namespace app {
namespace {

using Packet = std::vector<uint8_t>;

struct FakeClient : VideoClient {
  std::mutex m;
  std::vector<std::string> keyRequests;
  std::vector<std::pair<std::string, Packet>> rtcp;
  void requestKeyFrame(const std::string& mid) override {
    std::lock_guard<std::mutex> l(m);
    keyRequests.push_back(mid);
  }
  void sendRtcp(const std::string& mid, const Packet& p) override {
    std::lock_guard<std::mutex> l(m);
    rtcp.emplace_back(mid, p);
  }
  size_t keys() {
    std::lock_guard<std::mutex> l(m);
    return keyRequests.size();
  }
};

struct RecordingSink : VideoSink {
  std::mutex m;
  std::vector<std::string> tracks;
  std::vector<std::string> packets;  // mid of each packet
  void onTrack(const std::string& mid) override {
    std::lock_guard<std::mutex> l(m);
    tracks.push_back(mid);
  }
  void onRtp(const std::string& mid, const uint8_t*, size_t) override {
    std::lock_guard<std::mutex> l(m);
    packets.push_back(mid);
  }
};

// Encoded camera frames as RTP packets from the project's packetizer; optionally encrypted.
struct Camera {
  cam::Vp8Encoder enc;
  std::shared_ptr<rtc::RtpPacketizationConfig> config =
      std::make_shared<rtc::RtpPacketizationConfig>(0x1234, "cam", 96, 90000);
  lk::Vp8Packetizer packetizer{config};
  std::shared_ptr<ivra::e2ee::FrameCrypto> crypto;
  uint32_t n = 0;
  Camera() {
    EXPECT_TRUE(enc.init(350));
    config->sequenceNumber = 1000;
    config->timestamp = 5000;
  }
  std::vector<Packet> next(bool key = false) {
    std::vector<uint8_t> pic(cam::kPicSize), frame;
    cam::drawTestPattern(pic.data(), 320, 240, n);
    bool isKey = false;
    EXPECT_TRUE(enc.encode(pic.data(), key, n * 66, frame, isKey));
    ++n;
    if (crypto) frame = crypto->encrypt(frame);
    std::vector<rtc::binary> msgs{frame};
    packetizer.outgoing(msgs, rtc::MediaContext{});
    config->timestamp += 6000;
    return msgs;
  }
};

const std::vector<uint8_t> kKey(32, 0x42);

struct Fixture : ::testing::Test {
  std::shared_ptr<VideoRoute> route = std::make_shared<VideoRoute>();
  std::shared_ptr<FakeClient> client = std::make_shared<FakeClient>();
  void SetUp() override { route->attach(client); }
  // The route holds its sinks: the window removes its viewer when it closes.
  void TearDown() override { route->removeSink("u1:camera"); }
  void send(const std::vector<Packet>& pkts, const std::string& mid = "v1") {
    for (const auto& p : pkts) route->onRtp(mid, p.data(), p.size());
  }
};

using VideoRouteTest = Fixture;
using CamViewerTest = Fixture;

TEST_F(VideoRouteTest, ForwardsByPublisherAndMapsLateSinksAtOnce) {
  route->onTrack("v1", "u1:camera");
  auto sink = std::make_shared<RecordingSink>();
  route->addSink("u1:camera", sink);
  EXPECT_EQ(sink->tracks, (std::vector<std::string>{"v1"}));
  Packet p(20, 0);
  route->onRtp("v1", p.data(), p.size());
  route->onRtp("v9", p.data(), p.size());  // unmapped mid: dropped
  EXPECT_EQ(sink->packets.size(), 1u);
  // The publisher moves to a new mid; the old one keeps flowing until it is remapped.
  route->onTrack("v2", "u1:camera");
  EXPECT_EQ(sink->tracks.back(), "v2");
  route->onRtp("v1", p.data(), p.size());
  route->onRtp("v2", p.data(), p.size());
  EXPECT_EQ(sink->packets, (std::vector<std::string>{"v1", "v1", "v2"}));
  // An empty identity unmaps.
  route->onTrack("v1", "");
  route->onRtp("v1", p.data(), p.size());
  EXPECT_EQ(sink->packets.size(), 3u);
  // Detach keeps the sink; after the next attach and track callback it receives again.
  route->detach();
  route->onRtp("v2", p.data(), p.size());
  EXPECT_EQ(sink->packets.size(), 3u);
  route->requestKeyFrame("v2");
  EXPECT_EQ(client->keys(), 0u);
  route->attach(client);
  route->onTrack("v5", "u1:camera");
  route->onRtp("v5", p.data(), p.size());
  EXPECT_EQ(sink->packets.size(), 4u);
  route->removeSink("u1:camera");
  route->onRtp("v5", p.data(), p.size());
  EXPECT_EQ(sink->packets.size(), 4u);
  route->sendRtcp("v5", {});
  EXPECT_TRUE(client->rtcp.empty());
}

// A sink that calls back into the route (and through it into the connection) from its track
// callback: nothing is locked across the call, so this neither deadlocks nor loses the mapping.
struct ReentrantSink : VideoSink {
  std::shared_ptr<VideoRoute> route;
  std::shared_ptr<VideoSink> self;
  int tracks = 0;
  void onTrack(const std::string& mid) override {
    if (++tracks > 3) return;
    route->requestKeyFrame(mid);
    route->sendRtcp(mid, {0x81});
    route->addSink("u2:camera", self);  // re-registers, which calls onTrack again
  }
  void onRtp(const std::string&, const uint8_t*, size_t) override {}
};

TEST_F(VideoRouteTest, SinksMayCallBackIntoTheRoute) {
  auto sink = std::make_shared<ReentrantSink>();
  sink->route = route;
  sink->self = sink;
  route->addSink("u2:camera", sink);
  route->onTrack("v7", "u2:camera");
  EXPECT_EQ(sink->tracks, 4);
  EXPECT_EQ(client->keys(), 3u);
  sink->self.reset();
  route->removeSink("u2:camera");
}

TEST_F(VideoRouteTest, ReplacedViewerLeavesItsSuccessorRegistered) {
  auto first = std::make_shared<CamViewer>(route, "u1:camera");
  route->addSink("u1:camera", first);
  auto second = std::make_shared<CamViewer>(route, "u1:camera");
  route->addSink("u1:camera", second);
  first.reset();  // destroyed after its replacement was registered
  route->onTrack("v1", "u1:camera");
  Camera cam;
  send(cam.next(true));
  cam::Picture pic;
  uint32_t seq = 0;
  EXPECT_TRUE(second->takePicture(pic, seq));
}

TEST_F(CamViewerTest, PlainStreamDecodesAndAsksForKeyFramesOnTrack) {
  auto viewer = std::make_shared<CamViewer>(route, "u1:camera");
  route->addSink("u1:camera", viewer);
  route->onTrack("v1", "u1:camera");
  EXPECT_EQ(client->keys(), 1u) << "a new track asks for a key frame";
  Camera cam;
  cam::Picture pic;
  uint32_t seq = 0;
  EXPECT_FALSE(viewer->takePicture(pic, seq));
  send(cam.next(true));
  ASSERT_TRUE(viewer->takePicture(pic, seq));
  EXPECT_EQ(pic.width, 320);
  EXPECT_EQ(pic.height, 240);
  EXPECT_FALSE(viewer->takePicture(pic, seq)) << "the same picture twice";
  for (int i = 0; i < 5; ++i) send(cam.next());
  EXPECT_TRUE(viewer->takePicture(pic, seq));
  auto st = viewer->stats();
  EXPECT_EQ(st.decoded, 6u);
  EXPECT_EQ(st.badDecodes, 0u);
  EXPECT_GE(st.packetsIn, 6u);
}

// The window learns of every completed picture from the packet thread, without a lock held: it
// may take the picture inside the notification. At 15 pictures a second a 100 ms tick alone would
// never show about a third of them.
TEST_F(CamViewerTest, NotifiesEachCompletedPictureWithoutHoldingItsLock) {
  auto viewer = std::make_shared<CamViewer>(route, "u1:camera");
  route->addSink("u1:camera", viewer);
  route->onTrack("v1", "u1:camera");
  int notified = 0, taken = 0;
  uint32_t seq = 0;
  viewer->setPictureNotify([&] {
    ++notified;
    cam::Picture pic;
    if (viewer->takePicture(pic, seq)) ++taken;
  });
  Camera cam;
  send(cam.next(true));
  EXPECT_EQ(notified, 1);
  auto second = cam.next();
  ASSERT_EQ(second.size(), 1u);
  send({second});
  EXPECT_EQ(notified, 2);
  auto lost = cam.next();
  send(cam.next());  // after a lost frame: nothing completes, nothing is notified
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(taken, 2) << "each notification found its new picture";
  viewer->setPictureNotify(nullptr);
  send(cam.next(true));
  EXPECT_EQ(notified, 2);
}

TEST_F(CamViewerTest, LostPacketIsNackedThroughTheRoute) {
  auto viewer = std::make_shared<CamViewer>(route, "u1:camera");
  route->addSink("u1:camera", viewer);
  route->onTrack("v1", "u1:camera");
  Camera cam;
  send(cam.next(true));
  auto lost = cam.next();
  ASSERT_EQ(lost.size(), 1u);
  send(cam.next());
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
  viewer->tick();
  std::lock_guard<std::mutex> l(client->m);
  ASSERT_FALSE(client->rtcp.empty());
  EXPECT_EQ(client->rtcp[0].first, "v1");
  const Packet& nack = client->rtcp[0].second;
  ASSERT_EQ(nack.size(), 16u);
  EXPECT_EQ(nack[1], 205);
  EXPECT_EQ(nack[11], 0x34);  // media SSRC 0x1234
}

TEST_F(CamViewerTest, EncryptedStreamNeedsTheCipherAndReadiness) {
  auto viewer = std::make_shared<CamViewer>(route, "u1:camera");
  route->addSink("u1:camera", viewer);
  route->onTrack("v1", "u1:camera");
  Camera cam;
  cam.crypto = makeCameraCrypto(kKey);
  auto crypto = makeCameraCrypto(kKey);
  viewer->setCrypto(crypto);
  cam::Picture pic;
  uint32_t seq = 0;
  send(cam.next(true));
  EXPECT_FALSE(viewer->takePicture(pic, seq)) << "not ready yet";
  EXPECT_GE(viewer->stats().badDecodes, 1u);
  const size_t keys = client->keys();
  viewer->setDecryptReady(true);
  EXPECT_EQ(client->keys(), keys + 1) << "readiness asks for a key frame";
  send(cam.next(true));
  ASSERT_TRUE(viewer->takePicture(pic, seq));
  EXPECT_EQ(pic.width, 320);
  // A plain frame in encrypted mode does not decode.
  Camera plain;
  plain.config->sequenceNumber = cam.config->sequenceNumber;
  plain.config->timestamp = cam.config->timestamp;
  const uint32_t bad = viewer->stats().badDecodes;
  send(plain.next(true));
  EXPECT_EQ(viewer->stats().badDecodes, bad + 1);
  // A new cipher clears the picture: nothing to take until a new one is decoded.
  viewer->setCrypto(makeCameraCrypto(kKey));
  EXPECT_FALSE(viewer->takePicture(pic, seq));
  viewer->setDecryptReady(true);
  send(cam.next(true));
  EXPECT_TRUE(viewer->takePicture(pic, seq));
  // Giving the same cipher again changes nothing: the picture stays.
}

// The viewer only uses the cipher its owner (the private conversation) holds: replacing it or
// destroying the viewer leaves it working, so a viewer made later for the same stream decrypts.
TEST_F(CamViewerTest, TheCipherOutlivesTheViewersThatUsedIt) {
  Camera cam;
  cam.crypto = makeCameraCrypto(kKey);
  auto held = makeCameraCrypto(kKey);
  const std::vector<uint8_t> frame = {0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  {
    auto first = std::make_shared<CamViewer>(route, "u1:camera");
    first->setCrypto(held);
    first->setCrypto(makeCameraCrypto(kKey));
    first->setCrypto(held);
  }
  EXPECT_EQ(held->decrypt(cam.crypto->encrypt(frame)), frame);
  auto second = std::make_shared<CamViewer>(route, "u1:camera");
  route->addSink("u1:camera", second);
  route->onTrack("v1", "u1:camera");
  second->setCrypto(held);
  second->setDecryptReady(true);
  send(cam.next(true));
  cam::Picture pic;
  uint32_t seq = 0;
  EXPECT_TRUE(second->takePicture(pic, seq));
}

TEST_F(CamViewerTest, EncryptedWithoutCipherLimitsKeyRequests) {
  auto viewer = std::make_shared<CamViewer>(route, "u1:camera");
  route->addSink("u1:camera", viewer);
  route->onTrack("v1", "u1:camera");
  viewer->setCrypto(nullptr);
  viewer->setDecryptReady(true);
  const size_t before = client->keys();
  Camera cam;
  for (int i = 0; i < 10; ++i) send(cam.next(true));
  EXPECT_EQ(viewer->stats().badDecodes, 10u);
  EXPECT_LE(client->keys() - before, 1u) << "bad decodes ask at most every 700 ms";
}

TEST(CameraCrypto, KeyMustBe32Bytes) {
  for (size_t n : {0, 16, 31, 33}) {
    try {
      makeCameraCrypto(std::vector<uint8_t>(n, 1));
      ADD_FAILURE() << n;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Invalid camera key");
    }
  }
  auto b = makeCameraCrypto(kKey);
  const std::vector<uint8_t> frame = {0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // The asynchronous form: made on another thread, handed over through the caller's post.
  std::promise<std::shared_ptr<ivra::e2ee::FrameCrypto>> made;
  std::promise<std::thread::id> deriver;
  makeCameraCryptoAsync(
      kKey,
      [&](std::function<void()> f) {
        deriver.set_value(std::this_thread::get_id());
        f();
      },
      [&](std::shared_ptr<ivra::e2ee::FrameCrypto> c) { made.set_value(c); });
  auto a = made.get_future().get();
  EXPECT_NE(deriver.get_future().get(), std::this_thread::get_id());
  ASSERT_TRUE(a);
  EXPECT_EQ(b->decrypt(a->encrypt(frame)), frame);
  // A key of the wrong size gives no cipher.
  std::promise<bool> refused;
  makeCameraCryptoAsync(
      std::vector<uint8_t>(31, 1), [](std::function<void()> f) { f(); },
      [&](std::shared_ptr<ivra::e2ee::FrameCrypto> c) { refused.set_value(c == nullptr); });
  EXPECT_TRUE(refused.get_future().get());
}

TEST_F(CamViewerTest, LogsTheFirstPacketAndPicture) {
  const std::string dir = std::getenv("IVRA_ARTIFACT_DIR") ? std::getenv("IVRA_ARTIFACT_DIR") : ".";
  const std::string path = dir + "/webcam_viewer_log.txt";
  std::remove(path.c_str());
  camtest::setEnv("IVRA_CAM_LOG", path);
  auto viewer = std::make_shared<CamViewer>(route, "u1:camera");
  route->addSink("u1:camera", viewer);
  route->onTrack("v1", "u1:camera");
  const uint8_t one = 0x80;
  route->onRtp("v1", &one, 1);
  Camera cam;
  send(cam.next(true));
  camtest::clearEnv("IVRA_CAM_LOG");
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string log = ss.str();
  EXPECT_NE(log.find(" app: video track v1 -> u1:camera\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" app: viewer first rtp len=1 pt=0\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" app: viewer first picture 320x240\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("viewer first rtp len=", log.find("viewer first rtp len=") + 1), std::string::npos);
}

// Packets on a receive thread while the UI thread ticks, takes pictures, changes ciphers and the
// route remaps: every call stays safe (run under the sanitizers).
TEST_F(CamViewerTest, ConcurrentPacketsAndWindowCalls) {
  auto viewer = std::make_shared<CamViewer>(route, "u1:camera");
  route->addSink("u1:camera", viewer);
  route->onTrack("v1", "u1:camera");
  Camera cam;
  std::vector<std::vector<Packet>> frames;
  for (int i = 0; i < 40; ++i) frames.push_back(cam.next(i % 10 == 0));
  std::atomic<bool> done{false};
  std::thread rx([&] {
    for (int round = 0; round < 3; ++round)
      for (const auto& f : frames) send(f);
    done = true;
  });
  std::thread remap([&] {
    while (!done) {
      route->onTrack("v1", "u1:camera");
      std::this_thread::yield();
    }
  });
  cam::Picture pic;
  uint32_t seq = 0;
  int i = 0;
  while (!done) {
    viewer->tick();
    viewer->takePicture(pic, seq);
    if (++i % 50 == 0) {
      route->removeSink("u1:camera");
      route->addSink("u1:camera", viewer);
    }
  }
  rx.join();
  remap.join();
  SUCCEED();
}

}  // namespace
}  // namespace app
