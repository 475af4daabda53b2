// The WinMM faces against a real sound server (started by wine_pulse_test.sh): what Playback plays
// reaches the sink at its level, and Capture encodes what the source plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "voice/capture.h"
#include "voice/opus_codec.h"
#include "voice/playback.h"
#include "voice/tests/signals.h"

namespace voice {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<int16_t> readMonitor() {
  const char* path = std::getenv("IVRA_PULSE_MONITOR");
  std::vector<int16_t> pcm;
  if (!path) return pcm;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  pcm.resize(bytes.size() / 2);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  return pcm;
}

// The 440 Hz amplitude of each 100 ms window of the recording.
std::vector<double> windowLevels(const std::vector<int16_t>& pcm) {
  std::vector<double> levels;
  for (size_t off = 0; off + 4800 <= pcm.size(); off += 4800)
    levels.push_back(test::amplitudeAt(pcm.data() + off, 4800, 440));
  return levels;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

TEST(WinMmPlayback, ToneReachesTheSinkAtTheLevelPlayed) {
  ASSERT_NE(std::getenv("IVRA_PULSE_MONITOR"), nullptr) << "run through wine_pulse_test.sh";
  const int kFrames = 60;  // 1.2 s per volume step
  auto frames = test::encodeFrames(test::tone(440, 8000, 2 * kFrames * kBlockSamples));
  auto warmUp = test::encodeFrames(test::tone(300, 2000, 250 * kBlockSamples));
  const std::string key = "0123456789abcdef/0badc0de";
  Playback pb;
  ASSERT_TRUE(pb.start(-1));
  // A quiet 300 Hz lead-in until the level shows that the device is being fed (packets that came while
  // it was still opening would overflow the buffer and be trimmed), and one second more: the
  // recording of the sink's monitor misses about the first half second of a new stream.
  auto deadline = Clock::now();
  uint16_t seq = 0;
  size_t leadIn = warmUp.size();
  while (seq < leadIn) {
    if (leadIn == warmUp.size() && pb.level.load() > 0) leadIn = std::min<size_t>(seq + 50, warmUp.size() - 1);
    pb.push(key, seq, warmUp[seq].data(), warmUp[seq].size());
    ++seq;
    deadline += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(deadline);
  }
  ASSERT_LT(leadIn, warmUp.size()) << "the device never started";
  int maxLevel = 0;
  for (int k = 0; k < 2 * kFrames; ++k, ++seq) {
    if (k == kFrames) pb.volume = 50;
    pb.push(key, seq, frames[k].data(), frames[k].size());
    maxLevel = std::max(maxLevel, pb.level.load());
    deadline += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(deadline);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // device buffers and server latency
  pb.stop();
  EXPECT_GT(maxLevel, 15);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  auto levels = windowLevels(readMonitor());
  std::string trace;
  for (double l : levels) trace += std::to_string(static_cast<int>(l)) + " ";
  SCOPED_TRACE("440 Hz level per 100 ms: " + trace);
  // The recording holds silence, the tone at full volume, the tone at half volume, silence.
  std::vector<double> loud, half;
  for (double l : levels) {
    if (l > 6000)
      loud.push_back(l);
    else if (l > 3000 && l < 5000)
      half.push_back(l);
  }
  EXPECT_GE(loud.size(), 8u);
  EXPECT_GE(half.size(), 8u);
  EXPECT_NEAR(median(loud), 8000, 500);
  EXPECT_NEAR(median(half), 4000, 300);
  // No gap inside the tone: every window between its first and last one carries it.
  auto first = std::find_if(levels.begin(), levels.end(), [](double l) { return l > 3000; });
  auto last = std::find_if(levels.rbegin(), levels.rend(), [](double l) { return l > 3000; }).base();
  ASSERT_LT(first, last);
  int quiet = static_cast<int>(std::count_if(first, last, [](double l) { return l < 2500; }));
  EXPECT_LE(quiet, 1);  // at most the window where the volume changed
}

TEST(WinMmCapture, EncodesWhatTheSourcePlays) {
  std::mutex mu;
  std::vector<std::vector<uint8_t>> frames;
  Capture cap;
  ASSERT_TRUE(cap.start(
      [&](const uint8_t* d, size_t n, int samples) {
        ASSERT_EQ(samples, 960);
        std::lock_guard l(mu);
        frames.emplace_back(d, d + n);
      },
      -1))
      << cap.lastError();
  EXPECT_EQ(cap.openState(), voice::Capture::OpenState::Recording);
  auto count = [&] {
    std::lock_guard l(mu);
    return frames.size();
  };
  // The server may hand over a backlog when recording starts; after that one frame per 20 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const size_t early = count();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const size_t late = count();
  const int level = cap.level.load();
  cap.stop();
  EXPECT_GE(late - early, 40u);
  EXPECT_LE(late - early, 60u);
  EXPECT_EQ(cap.lastError(), "");
  EXPECT_GT(level, 5);

  std::lock_guard l(mu);
  VoiceDecoder dec;
  ASSERT_TRUE(dec.create());
  std::vector<int16_t> pcm;
  for (auto& f : frames) {
    int16_t buf[5760];
    int n = dec.decode(f.data(), f.size(), buf, 5760);
    ASSERT_GT(n, 0);
    pcm.insert(pcm.end(), buf, buf + n);
  }
  // After the automatic gain settled (the 12000 tone has rms 8485; the gain heads for 3500 / 8485),
  // the tone comes through at about 4950 and nothing else does.
  ASSERT_GT(pcm.size(), 40u * 960);
  const size_t tail = 20 * 960;
  const int16_t* t = pcm.data() + pcm.size() - tail;
  EXPECT_NEAR(test::amplitudeAt(t, tail, 1000), 4950, 700);
  EXPECT_LT(test::amplitudeAt(t, tail, 440), 100);
}

}  // namespace
}  // namespace voice
