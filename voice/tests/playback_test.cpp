#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "base/clock.h"
#include "voice/playback.h"
#include "voice/tests/fake_devices.h"
#include "voice/tests/signals.h"

namespace voice {
namespace {

using test::FakeMachine;
using test::waitFor;

const std::vector<std::vector<uint8_t>>& toneStream() {
  static const auto frames = test::encodeFrames(test::tone(440, 8000, 40 * kBlockSamples));
  return frames;
}

class PlaybackTest : public ::testing::Test {
 protected:
  size_t played() {
    std::lock_guard l(machine.out->mu);
    return machine.out->played.size();
  }
  size_t opens() {
    std::lock_guard l(machine.out->mu);
    return machine.out->opens.size();
  }
  // Lets the device complete one more buffer and waits until it did.
  void completeOne() {
    size_t before = played();
    {
      std::lock_guard l(machine.out->mu);
      machine.out->tokens = 1;
    }
    ASSERT_TRUE(waitFor([&] { return played() == before + 1; }));
  }

  FakeMachine machine;
};

TEST_F(PlaybackTest, PlaysPushedPacketsAtTheirLevel) {
  machine.out->tokens = 0;
  Playback pb(machine.platform());
  ASSERT_TRUE(pb.start(-1));
  ASSERT_TRUE(waitFor([&] { return opens() == 1; }));
  const auto& f = toneStream();
  for (uint16_t k = 0; k < 30; ++k) {
    pb.push("sender/0000abcd", k, f[k].data(), f[k].size());
    completeOne();
  }
  EXPECT_EQ(pb.streamCount(), 1u);
  EXPECT_GT(pb.level.load(), 15);
  pb.stop();
  EXPECT_EQ(pb.streamCount(), 0u);
  EXPECT_EQ(machine.out->closes, 1);
  // Four silent buffers were queued first; the tone follows once three packets were buffered.
  const auto& out = machine.out->played;
  ASSERT_EQ(out.size(), 30u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(test::peak(out[i].data(), 960), 0) << i;
  for (size_t i = 12; i < out.size(); ++i) EXPECT_NEAR(test::amplitudeAt(out[i].data(), 960, 440), 8000, 900) << i;
}

// A sound that begins while only silence is queued resets the device first (dropping what the
// system's sound path holds), and the silent blocks that were queued are played again before it;
// a sound that begins with sound still queued does not reset.
TEST_F(PlaybackTest, SoundAfterSilenceResetsTheDeviceAndKeepsTheQueuedBlocks) {
  // tone 10 blocks, silence 2, tone 10, silence 10, tone 10
  std::vector<int16_t> pcm;
  auto add = [&](bool on, int blocks) {
    auto t = test::tone(440, 8000, blocks * kBlockSamples);
    if (!on) std::fill(t.begin(), t.end(), int16_t{0});
    pcm.insert(pcm.end(), t.begin(), t.end());
  };
  add(true, 10), add(false, 2), add(true, 10), add(false, 10), add(true, 10);
  const auto frames = test::encodeFrames(pcm);
  machine.out->tokens = 0;
  Playback pb(machine.platform());
  ASSERT_TRUE(pb.start(-1));
  ASSERT_TRUE(waitFor([&] { return opens() == 1; }));
  for (uint16_t k = 0; k < frames.size(); ++k) {
    pb.push("sender/0000abcd", k, frames[k].data(), frames[k].size());
    completeOne();
  }
  for (int k = 0; k < 6; ++k) completeOne();
  pb.stop();
  const auto& out = machine.out->played;
  // Played: 3 silent blocks queued at the start, then what the stream held (three packets deep).
  ASSERT_EQ(out.size(), frames.size() + 6);
  std::vector<bool> loud;
  for (const auto& b : out) loud.push_back(test::peak(b.data(), kBlockSamples) > 64);
  auto firstLoudFrom = [&](size_t from) {
    while (from < loud.size() && !loud[from]) ++from;
    return from;
  };
  const size_t first = firstLoudFrom(0);
  const size_t third = firstLoudFrom(first + 22 + 4);
  ASSERT_LT(third, loud.size());
  // Each reset came when the block just mixed was the sound's first: the blocks queued ahead of it
  // (two) were still to be played, and were.
  ASSERT_EQ(machine.out->resetsAt.size(), 2u);
  EXPECT_EQ(machine.out->resetsAt[0] + 2, first);
  EXPECT_EQ(machine.out->resetsAt[1] + 2, third);
  // Nothing was dropped: the sounds keep their distance in the mix.
  EXPECT_EQ(third - first, 32u);
}

TEST_F(PlaybackTest, DeviceThatCannotBeOpenedIsRetriedEveryTwoSeconds) {
  machine.out->openResults = {kWaveNoDriver, kWaveNoDriver, 4};
  Playback pb(machine.platform());
  ASSERT_TRUE(pb.start(-1));
  ASSERT_TRUE(waitFor([&] { return opens() == 4; }));
  pb.stop();
  const auto& o = machine.out->opens;
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(o[i].first, -1);
    EXPECT_EQ(o[i].second - o[i - 1].second, 2000) << i;
  }
  EXPECT_EQ(machine.out->closes, 4);
}

TEST_F(PlaybackTest, ChosenDeviceFallsBackToTheWaveMapper) {
  machine.out->openResults = {kWaveBadDeviceId};
  machine.out->tokens = 0;
  Playback pb(machine.platform());
  ASSERT_TRUE(pb.start(2));
  ASSERT_TRUE(waitFor([&] { return opens() == 2; }));
  pb.stop();
  ASSERT_EQ(machine.out->opens.size(), 2u);
  EXPECT_EQ(machine.out->opens[0].first, 2);
  EXPECT_EQ(machine.out->opens[1].first, -1);
  EXPECT_EQ(machine.out->writes, 3);
}

TEST_F(PlaybackTest, StalledDeviceIsReopenedHalfASecondAfterOneAndAHalf) {
  machine.out->tokens = 0;
  machine.out->idleAdvancesClock = true;
  Playback pb(machine.platform());
  ASSERT_TRUE(pb.start(-1));
  ASSERT_TRUE(waitFor([&] { return opens() >= 3; })) << opens();
  pb.stop();
  const auto& o = machine.out->opens;
  // 1500 ms without a completed buffer (checked after each 50 ms wait), then 500 ms of rest.
  EXPECT_EQ(o[1].second - o[0].second, 1550 + 500);
  EXPECT_EQ(o[2].second - o[1].second, 1550 + 500);
  EXPECT_GE(machine.out->closes, 3);
}

TEST_F(PlaybackTest, RejectedWriteIsADeviceError) {
  machine.out->failWriteNumber = 6;  // the fourth re-queue after the three first buffers
  Playback pb(machine.platform());
  ASSERT_TRUE(pb.start(-1));
  ASSERT_TRUE(waitFor([&] { return opens() == 2; }));
  pb.stop();
  const auto& o = machine.out->opens;
  // Four buffers completed (20 ms each) before the write failed, then the 500 ms rest.
  EXPECT_EQ(o[1].second - o[0].second, 4 * 20 + 500);
}

TEST_F(PlaybackTest, StopInterruptsTheRetryWait) {
  machine.out->openResults = {kWaveNoDriver, kWaveNoDriver};
  Platform p = machine.platform();
  p.sleepMs = ivra::sleepMs;  // the 2 s between attempts in real time
  Playback pb(std::move(p));
  ASSERT_TRUE(pb.start(-1));
  ASSERT_TRUE(waitFor([&] { return opens() == 1; }));
  auto t0 = std::chrono::steady_clock::now();
  pb.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  EXPECT_EQ(opens(), 1u);
  // And it starts again.
  EXPECT_TRUE(pb.start(-1));
  EXPECT_TRUE(pb.start(-1));
  ASSERT_TRUE(waitFor([&] { return opens() == 2; }));
  pb.stop();
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

TEST_F(PlaybackTest, TestModeDumpsTheMixToAWavFile) {
  const std::string path = ::testing::TempDir() + "voice_dump_" + std::to_string(std::random_device{}()) + ".wav";
  std::remove(path.c_str());
  Platform p = machine.platform();
  p.testMode = true;
  p.dumpPath = path;
  Playback pb(std::move(p));
  const auto& f = toneStream();
  for (uint16_t k = 0; k < 10; ++k) pb.push("s/1", k, f[k].data(), f[k].size());
  const int64_t t0 = machine.clock->now.load();
  ASSERT_TRUE(pb.start(-1));
  ASSERT_TRUE(waitFor([&] { return machine.clock->now.load() - t0 >= 2000; }));
  pb.stop();
  const int64_t elapsed = machine.clock->now.load() - t0;
  EXPECT_EQ(machine.out->opens.size(), 0u);  // no device in the test mode

  auto wav = readFile(path);
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
  const uint32_t data = le32(wav.data() + 40);
  EXPECT_EQ(le32(wav.data() + 4), data + 36);
  EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(le32(wav.data() + 16), 16u);
  EXPECT_EQ(le16(wav.data() + 20), 1);
  EXPECT_EQ(le16(wav.data() + 22), 1);
  EXPECT_EQ(le32(wav.data() + 24), 48000u);
  EXPECT_EQ(le32(wav.data() + 28), 96000u);
  EXPECT_EQ(le16(wav.data() + 32), 2);
  EXPECT_EQ(le16(wav.data() + 34), 16);
  EXPECT_EQ(std::memcmp(wav.data() + 36, "data", 4), 0);
  EXPECT_EQ(wav.size(), 44u + data);
  // One block per 20 ms of the steady clock.
  EXPECT_EQ(data % 1920, 0u);
  EXPECT_EQ(int64_t{data / 1920} * 20, elapsed);

  std::vector<int16_t> pcm(data / 2);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(le16(wav.data() + 44 + 2 * i));
  EXPECT_NEAR(test::amplitudeAt(pcm.data() + 3 * 960, 5 * 960, 440), 8000, 900);  // the ten frames
  EXPECT_EQ(test::peak(pcm.data() + 20 * 960, 20 * 960), 0);                      // then silence
  std::remove(path.c_str());
}

TEST_F(PlaybackTest, TestModeWithoutADumpFileStillMixesAtPace) {
  Platform p = machine.platform();
  p.testMode = true;
  bool created = false;
  p.createFile = [&](const std::string&) {
    created = true;
    return static_cast<FILE*>(nullptr);
  };
  Playback pb(std::move(p));
  const auto& f = toneStream();
  for (uint16_t k = 0; k < 10; ++k) pb.push("s/1", k, f[k].data(), f[k].size());
  ASSERT_TRUE(pb.start(-1));
  // The stream is played out and, 4 s after its last packet, forgotten.
  ASSERT_TRUE(waitFor([&] { return pb.streamCount() == 0; }));
  pb.stop();
  EXPECT_FALSE(created);
}

}  // namespace
}  // namespace voice
