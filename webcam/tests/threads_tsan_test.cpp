// The threaded paths under ThreadSanitizer: packets on a receive thread, track changes and
// connection changes on the client's worker, and the window's calls on the UI thread, against one
// route and viewer; and the capture thread against start, stop and the status readers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "webcam/cam_support.h"
#include "webcam/cam_viewer.h"
#include "webcam/capture.h"
#include "webcam/frame_convert.h"
#include "webcam/video_route.h"
#include "webcam/vp8_codec.h"

namespace app {
namespace {

using Packet = std::vector<uint8_t>;

// The counters are atomic so that callbacks arriving on different threads do not race inside the
// test's own code.
struct CountingClient : VideoClient {
  std::atomic<int> keys{0}, rtcp{0};
  void requestKeyFrame(const std::string&) override { ++keys; }
  void sendRtcp(const std::string&, const Packet&) override { ++rtcp; }
};

// Splits an encoded frame into payloads of up to 1000 bytes, each behind a 12-byte RTP header and
// a one-byte VP8 descriptor: 2300 bytes give 1000, 1000 and 300. The sequence number runs on
// across frames through the reference and wraps at 16 bits. An empty frame yields no packets.
std::vector<Packet> packetize(const std::vector<uint8_t>& frame, uint32_t ts, uint16_t& seq) {
  std::vector<Packet> out;
  const size_t n = (frame.size() + 999) / 1000;
  for (size_t k = 0; k < n; ++k) {
    const size_t from = k * 1000, to = std::min(frame.size(), from + 1000);
    // Version 2, then payload type 96 with the marker bit set on the frame's last packet (0xE0
    // against 0x60), then sequence number and time stamp in big-endian order. The last byte is the
    // descriptor, where 0x10 marks the start of a partition.
    Packet p = {0x80,
                static_cast<uint8_t>(k + 1 == n ? 0xE0 : 0x60),
                static_cast<uint8_t>(seq >> 8),
                static_cast<uint8_t>(seq),
                static_cast<uint8_t>(ts >> 24),
                static_cast<uint8_t>(ts >> 16),
                static_cast<uint8_t>(ts >> 8),
                static_cast<uint8_t>(ts),
                1,
                2,
                3,
                4,
                static_cast<uint8_t>(k == 0 ? 0x10 : 0x00)};
    p.resize(13 + (to - from));
    std::copy(frame.begin() + static_cast<ptrdiff_t>(from), frame.begin() + static_cast<ptrdiff_t>(to), p.begin() + 13);
    out.push_back(std::move(p));
    ++seq;
  }
  return out;
}

TEST(Threads, RouteAndViewer) {
  cam::Vp8Encoder enc;
  ASSERT_TRUE(enc.init(350));
  std::vector<std::vector<Packet>> frames;
  uint16_t seq = 100;
  for (uint32_t i = 0; i < 30; ++i) {
    std::vector<uint8_t> pic(cam::kPicSize), bytes;
    cam::drawTestPattern(pic.data(), 320, 240, i);
    bool key = false;
    // A key frame every tenth picture gives a decoder new places to start after the interruptions
    // below.
    ASSERT_TRUE(enc.encode(pic.data(), i % 10 == 0, i * 66, bytes, key));
    frames.push_back(packetize(bytes, i * 6000, seq));
  }
  auto route = std::make_shared<VideoRoute>();
  auto client = std::make_shared<CountingClient>();
  route->attach(client);
  auto viewer = std::make_shared<CamViewer>(route, "u:camera");
  route->addSink("u:camera", viewer);
  route->onTrack("v1", "u:camera");
  std::atomic<bool> done{false};
  std::thread rx([&] {
    // The same packets are replayed each round, so the sequence numbers and time stamps jump back
    // between rounds.
    for (int round = 0; round < 4; ++round)
      for (const auto& f : frames)
        for (const auto& p : f) route->onRtp("v1", p.data(), p.size());
    done = true;
  });
  std::thread worker([&] {
    int i = 0;
    while (!done) {
      route->onTrack("v1", "u:camera");
      // After detaching, the client is attached again and the track announced anew, while packets
      // may be arriving.
      if (++i % 20 == 0) {
        route->detach();
        route->attach(client);
        route->onTrack("v1", "u:camera");
      }
      std::this_thread::yield();
    }
  });
  cam::Picture pic;
  uint32_t number = 0;
  int i = 0;
  auto crypto = makeCameraCrypto(std::vector<uint8_t>(32, 7));
  while (!done) {
    viewer->tick();
    viewer->takePicture(pic, number);
    viewer->stats();
    if (++i % 40 == 0) {
      route->removeSink("u:camera");
      route->addSink("u:camera", viewer);
    }
    // These turns are reached only if the receive thread is still busy by then, so no check may
    // depend on them.
    if (i == 200) viewer->setCrypto(crypto);
    if (i == 210) viewer->setDecryptReady(true);
    std::this_thread::yield();
  }
  // Both threads are joined before the sink is removed and the statistics are read, so the final
  // check runs alone. The packet count varies with scheduling, hence the loose limit.
  rx.join();
  worker.join();
  route->removeSink("u:camera");
  EXPECT_GT(viewer->stats().packetsIn, 0u);
}

TEST(Threads, CaptureStartStop) {
  // The environment is changed before the first start and after the last stop, because setenv is
  // not safe against other threads reading the environment.
  setenv("IVRA_CAM_TEST", "1", 1);
  cam::Capture cap;
  std::atomic<int> frames{0};
  for (int round = 0; round < 5; ++round) {
    // The callback refers to a local counter that is destroyed before cap, so capture must be
    // stopped before the test returns.
    ASSERT_TRUE(cap.start(u"", 60, [&](const uint8_t*, int64_t) { ++frames; }));
    for (int k = 0; k < 10; ++k) {
      cap.statusText();
      cap.lastError();
      cap.state();
      cap.frames();
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    cap.stop();
  }
  unsetenv("IVRA_CAM_TEST");
  EXPECT_GT(frames, 0);
}

}  // namespace
}  // namespace app
