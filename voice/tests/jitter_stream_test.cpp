#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "voice/jitter_stream.h"
#include "voice/tests/signals.h"

namespace voice {
namespace {

constexpr int kFrames = 30;
constexpr double kAmp = 8000;

const std::vector<std::vector<uint8_t>>& steppedStream() {
  static const auto frames = test::encodeFrames(test::steppedTone(kFrames, kAmp));
  return frames;
}

// Frame numbers first..last, inclusive.
std::vector<int> range(int first, int last) {
  std::vector<int> v(last - first + 1);
  std::iota(v.begin(), v.end(), first);
  return v;
}

std::vector<int> cat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> v;
  for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

const std::vector<uint8_t> kGarbage = {0x03};  // code-3 packet without its frame count: invalid

// Tick t delivers arrivals[t] (a frame number; -1 nothing; kGarbageBase + n frame n's slot with an
// invalid payload), then the mixer's pull of one block. After the list, drain ticks without packets.
constexpr int kGarbageBase = 1000;

struct RunResult {
  std::vector<std::vector<int16_t>> blocks;  // one per tick
  StreamStats stats;
  bool playing;
  unsigned target;
};

RunResult drive(JitterStream& s, const std::vector<int>& arrivals, int drain = 20, uint16_t base = 0) {
  const auto& frames = steppedStream();
  RunResult r;
  const size_t ticks = arrivals.size() + drain;
  for (size_t t = 0; t < ticks; ++t) {
    int64_t now = static_cast<int64_t>(t) * 20;
    if (t < arrivals.size() && arrivals[t] >= 0) {
      int a = arrivals[t];
      bool garbage = a >= kGarbageBase;
      int frame = garbage ? a - kGarbageBase : a;
      const auto& payload = garbage ? kGarbage : frames.at(frame);
      s.push(static_cast<uint16_t>(base + frame), payload.data(), payload.size(), now);
    }
    s.pull(kBlockSamples, now);
    std::vector<int32_t> acc(kBlockSamples, 0);
    s.takeInto(acc.data(), kBlockSamples);
    r.blocks.emplace_back(acc.begin(), acc.end());
  }
  r.stats = s.stats();
  r.playing = s.playing();
  r.target = s.targetDepth();
  return r;
}

struct Pattern {
  const char* name;
  std::vector<int> arrivals;
  uint64_t decoded, fec, concealed, jumps, underruns, late, duplicates, decodeErrors;
};

class JitterPatterns : public ::testing::TestWithParam<Pattern> {};

// Every pattern ends with the sender stopping: two frames concealed, then the stream stops.
TEST_P(JitterPatterns, LossReorderAndDuplicates) {
  const Pattern& p = GetParam();
  JitterStream s;
  ASSERT_TRUE(s.init());
  RunResult r = drive(s, p.arrivals);
  EXPECT_EQ(r.stats.decoded, p.decoded);
  EXPECT_EQ(r.stats.fec, p.fec);
  EXPECT_EQ(r.stats.concealed, p.concealed);
  EXPECT_EQ(r.stats.jumps, p.jumps);
  EXPECT_EQ(r.stats.underruns, p.underruns);
  EXPECT_EQ(r.stats.late, p.late);
  EXPECT_EQ(r.stats.duplicates, p.duplicates);
  EXPECT_EQ(r.stats.decodeErrors, p.decodeErrors);
  EXPECT_FALSE(r.playing);
  EXPECT_EQ(s.heldPackets(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JitterPatterns,
    ::testing::Values(
        //       name                 arrivals                                     dec fec con jmp und late dup err
        Pattern{"InOrder", range(0, 29), 30, 0, 2, 0, 1, 0, 0, 0},
        Pattern{"SingleLossUsesFec", cat({range(0, 9), range(11, 29)}), 29, 1, 2, 0, 1, 0, 0, 0},
        Pattern{"TwoLostConcealThenFec", cat({range(0, 9), range(12, 29)}), 28, 1, 3, 0, 1, 0, 0, 0},
        Pattern{"EightLostConcealed", cat({range(0, 9), range(18, 29)}), 22, 1, 9, 0, 1, 0, 0, 0},
        Pattern{"NineLostJump", cat({range(0, 9), range(19, 29)}), 21, 0, 2, 1, 1, 0, 0, 0},
        Pattern{"ReorderedWithinBuffer", cat({range(0, 9), {11, 10}, range(12, 29)}), 30, 0, 2, 0, 1, 0, 0, 0},
        Pattern{"LateIsRefused", cat({range(0, 9), {11, 12, 13, 10}, range(14, 29)}), 29, 1, 2, 0, 1, 1, 0, 0},
        Pattern{"DuplicateReplaces", cat({range(0, 9), {9}, range(10, 29)}), 30, 0, 2, 0, 1, 0, 1, 0},
        Pattern{"DuplicateAfterPlayIsLate", cat({range(0, 9), {5}, range(10, 29)}), 30, 0, 2, 0, 1, 1, 0, 0},
        Pattern{"PauseRefusesConcealedFrames", cat({range(0, 9), {-1, -1, -1, -1, -1}, range(10, 29)}), 28, 0, 4, 0, 2,
                2, 0, 0},
        Pattern{"DecoderErrorCostsOneFrame", cat({range(0, 9), {kGarbageBase + 10}, range(11, 29)}), 29, 0, 3, 0, 1, 0,
                0, 1},
        Pattern{"GarbageRunKeepsPlaying",
                cat({range(0, 9),
                     {kGarbageBase + 10, kGarbageBase + 11, kGarbageBase + 12, kGarbageBase + 13, kGarbageBase + 14},
                     range(15, 29)}),
                25, 0, 7, 0, 1, 0, 0, 5},
        Pattern{"FecFromGarbageFallsBackToConcealment", cat({range(0, 9), {kGarbageBase + 11}, range(12, 29)}), 28, 0,
                4, 0, 1, 0, 0, 2}),
    [](const ::testing::TestParamInfo<Pattern>& info) { return std::string(info.param.name); });

// Output of tick t holds frame t - 2 (three packets buffered); the decoder delays by 312 samples, so
// samples 400..900 of that block carry the middle of the frame.
double frameToneLevel(const RunResult& r, int frame) {
  const auto& b = r.blocks.at(frame + 2);
  return test::amplitudeAt(b.data() + 400, 500, test::steppedFrequency(frame));
}

TEST(JitterStream, PlaysTheStreamBackAtItsLevel) {
  JitterStream s;
  ASSERT_TRUE(s.init());
  RunResult r = drive(s, range(0, 29));
  for (int f = 3; f < 29; ++f) EXPECT_NEAR(frameToneLevel(r, f), kAmp, 0.15 * kAmp) << f;
  // Nothing plays before three packets are held.
  EXPECT_EQ(test::peak(r.blocks[0].data(), 960), 0);
  EXPECT_EQ(test::peak(r.blocks[1].data(), 960), 0);
}

TEST(JitterStream, FecRebuildsTheLostFrameBetterThanConcealment) {
  JitterStream withFec, concealed;
  ASSERT_TRUE(withFec.init());
  ASSERT_TRUE(concealed.init());
  RunResult a = drive(withFec, cat({range(0, 9), range(11, 29)}));
  // Frames 10 and 11 lost: frame 10 is concealed, frame 11 comes from the FEC data of frame 12.
  RunResult b = drive(concealed, cat({range(0, 9), range(12, 29)}));
  ASSERT_EQ(a.stats.fec, 1u);
  EXPECT_GT(frameToneLevel(a, 10), 0.6 * kAmp);
  EXPECT_LT(frameToneLevel(b, 10), 0.3 * kAmp);  // concealment cannot know the new frequency
}

TEST(JitterStream, SequenceWrapKeepsCounting) {
  JitterStream s;
  ASSERT_TRUE(s.init());
  RunResult r = drive(s, range(0, 29), 10, 65530);
  EXPECT_EQ(r.stats.decoded, 30u);
  EXPECT_EQ(r.stats.resets, 0u);
  EXPECT_EQ(s.highest(), 65530 + 29);
}

TEST(JitterStream, OverflowTrimsToTargetPlusTwo) {
  JitterStream s;
  ASSERT_TRUE(s.init());
  const auto& f = steppedStream();
  for (int k = 0; k < 14; ++k) s.push(static_cast<uint16_t>(k), f[k].data(), f[k].size(), 0);
  EXPECT_EQ(s.heldPackets(), 14u);
  s.push(14, f[14].data(), f[14].size(), 0);
  EXPECT_EQ(s.heldPackets(), 5u);
  EXPECT_EQ(s.stats().trimmed, 10u);
  EXPECT_EQ(s.nextToPlay(), 10);
  s.push(3, f[3].data(), f[3].size(), 0);  // now below the play position
  EXPECT_EQ(s.stats().late, 1u);
  s.pull(kBlockSamples, 20);
  EXPECT_EQ(s.nextToPlay(), 11);
  EXPECT_EQ(s.stats().decoded, 1u);
}

TEST(JitterStream, SequenceJumpsRestartNumberingWithoutAGap) {
  struct Case {
    uint16_t second;
    uint64_t resets;
  } cases[] = {{static_cast<uint16_t>(9 + 1001), 1}, {static_cast<uint16_t>(9 - 1001), 1}, {9 + 1000, 0}};
  const auto& f = steppedStream();
  for (const Case& c : cases) {
    JitterStream s;
    ASSERT_TRUE(s.init());
    for (uint16_t k = 0; k < 10; ++k) s.push(k, f[k].data(), f[k].size(), 0);
    s.pull(kBlockSamples, 0);
    ASSERT_TRUE(s.playing());
    s.push(c.second, f[10].data(), f[10].size(), 20);
    s.push(static_cast<uint16_t>(c.second + 1), f[11].data(), f[11].size(), 20);
    EXPECT_EQ(s.stats().resets, c.resets) << c.second;
    if (c.resets) {
      EXPECT_FALSE(s.playing());
      EXPECT_EQ(s.heldPackets(), 2u);  // the old packets are gone
      EXPECT_EQ(s.waitingSamples(), 0u);
      EXPECT_EQ(s.oldestHeld(), 10);  // numbering continues after the highest
      EXPECT_EQ(s.highest(), 11);
    } else {
      EXPECT_EQ(s.highest(), 9 + 1001);
    }
  }
}

// Stops the stream by starving it, then feeds it again delayMs after the underrun.
unsigned depthAfterRefill(JitterStream& s, int64_t& now, uint16_t& seq, int64_t delayMs) {
  const auto& f = steppedStream();
  while (s.playing() || s.stats().underruns == 0 || s.heldPackets() > 0) {
    s.pull(kBlockSamples, now);
    std::vector<int32_t> acc(kBlockSamples);
    s.takeInto(acc.data(), kBlockSamples);
    if (!s.playing() && s.heldPackets() == 0) break;
    now += 20;
  }
  now += delayMs;
  for (unsigned k = 0; k < 10; ++k, ++seq) s.push(seq, f[seq % kFrames].data(), f[seq % kFrames].size(), now);
  s.pull(kBlockSamples, now);
  std::vector<int32_t> acc(kBlockSamples);
  s.takeInto(acc.data(), kBlockSamples);
  return s.targetDepth();
}

TEST(JitterStream, DepthGrowsAfterQuickRefillsUpToEight) {
  JitterStream s;
  ASSERT_TRUE(s.init());
  int64_t now = 0;
  uint16_t seq = 0;
  EXPECT_EQ(depthAfterRefill(s, now, seq, 500), 3u);  // the first start: no underrun yet
  EXPECT_EQ(depthAfterRefill(s, now, seq, 500), 3u);  // refilled too late to count
  EXPECT_EQ(depthAfterRefill(s, now, seq, 380), 5u);
  EXPECT_EQ(depthAfterRefill(s, now, seq, 100), 7u);
  EXPECT_EQ(depthAfterRefill(s, now, seq, 100), 8u);
  EXPECT_EQ(depthAfterRefill(s, now, seq, 100), 8u);
  EXPECT_EQ(s.stats().depthRaised, 3u);
}

TEST(JitterStream, FixedBufferNeverGrows) {
  JitterStream s(false);
  ASSERT_TRUE(s.init());
  int64_t now = 0;
  uint16_t seq = 0;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(depthAfterRefill(s, now, seq, 100), 3u);
}

// Steady traffic: one packet in and one frame out per tick, from a stream of loud or quiet frames.
// With a hiccup, every twentieth tick begins four ticks without packets, whose packets then come
// together with the next one (80 ms of jitter). Counts the frames that came out of the stream.
struct Steady {
  JitterStream& s;
  int64_t& now;
  uint16_t& seq;
  const std::vector<std::vector<uint8_t>>& frames;
  bool hiccups = false;
  int played = 0;
  int tick = 0;
  void run(int ticks) {
    std::vector<int32_t> acc(kBlockSamples);
    for (int i = 0; i < ticks; ++i, ++tick, now += 20) {
      const int phase = tick % 20;
      const int arriving = !hiccups ? 1 : phase < 4 ? 0 : phase == 4 ? 5 : 1;
      for (int k = 0; k < arriving; ++k, ++seq)
        s.push(seq, frames[seq % frames.size()].data(), frames[seq % frames.size()].size(), now);
      s.pull(kBlockSamples, now);
      played += int(s.takeInto(acc.data(), kBlockSamples) / kBlockSamples);
    }
  }
};

const std::vector<std::vector<uint8_t>>& quietStream() {
  static const auto frames = test::encodeFrames(test::tone(440, 200, kFrames * kBlockSamples));
  return frames;
}

// A stream whose depth grew to five: a refill too late to count, then one at once.
class GrownStream : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.init());
    depthAfterRefill(s, now, seq, 500);
    ASSERT_EQ(depthAfterRefill(s, now, seq, 100), 5u);
  }
  JitterStream s;
  int64_t now = 0;
  uint16_t seq = 0;
};

// A grown buffer whose reserve is never touched comes back within seconds: the refill's surplus is
// shed as quiet frames after the first half-second window, then the depth drops by one packet each
// two-second window, shedding the packet it no longer keeps in reserve.
TEST_F(GrownStream, UnneededDepthIsShedWithinSecondsOfQuietTraffic) {
  Steady steady{s, now, seq, quietStream()};
  steady.run(10);
  const size_t deep = s.heldPackets();
  EXPECT_GE(deep, 4u);
  steady.run(3 * JitterStream::kGoodFramesToShrink);
  EXPECT_EQ(s.targetDepth(), 3u);
  steady.run(JitterStream::kGoodFramesToShrink);
  EXPECT_EQ(s.targetDepth(), 3u);  // not below three
  EXPECT_EQ(s.stats().depthLowered, 2u);
  // Held as when the stream starts at three: two in reserve besides the one that arrives each tick.
  EXPECT_LE(s.heldPackets(), 3u);
  EXPECT_EQ(s.stats().shed, deep - s.heldPackets());
  EXPECT_EQ(s.stats().underruns, 1u);
  EXPECT_EQ(s.stats().concealed, 2u);  // only the underrun's: shedding leaves no gap
}

// Loud frames are never left out: the latency stays until a quiet moment (here never).
TEST_F(GrownStream, LoudFramesAreNeverShed) {
  const size_t held = s.heldPackets();
  Steady steady{s, now, seq, steppedStream()};
  steady.run(4 * JitterStream::kGoodFramesToShrink);
  EXPECT_EQ(s.stats().shed, 0u);
  EXPECT_EQ(steady.played, 4 * JitterStream::kGoodFramesToShrink);
  EXPECT_EQ(s.heldPackets(), held);
}

// A depth the traffic needs stays: the hiccups take the buffer down to what the refill left
// beyond the depth's reserve, which is therefore not shed either, and nothing is concealed.
TEST_F(GrownStream, DepthInUseIsKept) {
  const uint64_t concealed = s.stats().concealed;
  Steady steady{s, now, seq, quietStream(), true};
  steady.run(6 * JitterStream::kGoodFramesToShrink);
  EXPECT_EQ(s.targetDepth(), 5u);
  EXPECT_EQ(s.stats().depthLowered, 0u);
  EXPECT_EQ(s.stats().shed, 0u);
  EXPECT_EQ(s.stats().concealed, concealed);
  EXPECT_EQ(steady.played, 6 * JitterStream::kGoodFramesToShrink);
}

// The sound device stops taking frames for a moment (no pull for six ticks) while packets keep
// coming: the six held beyond the reserve would delay every later frame by 120 ms. They are shed
// as quiet frames within the half-second window that follows, the depth stays, nothing is
// concealed; loud frames keep the surplus until a quiet one comes.
TEST(JitterStream, ASurplusFromAStalledDeviceIsShedWithinHalfASecond) {
  for (bool loud : {false, true}) {
    SCOPED_TRACE(loud ? "loud" : "quiet");
    JitterStream s;
    ASSERT_TRUE(s.init());
    int64_t now = 0;
    uint16_t seq = 0;
    Steady steady{s, now, seq, loud ? steppedStream() : quietStream()};
    steady.run(JitterStream::kGoodFramesToShed + 7);  // mid-window
    const size_t calm = s.heldPackets();
    const auto& f = loud ? steppedStream() : quietStream();
    for (int i = 0; i < 6; ++i, ++seq, now += 20) s.push(seq, f[seq % f.size()].data(), f[seq % f.size()].size(), now);
    ASSERT_EQ(s.heldPackets(), calm + 6);
    steady.run(2 * JitterStream::kGoodFramesToShed);
    EXPECT_EQ(s.heldPackets(), loud ? calm + 6 : calm);
    EXPECT_EQ(s.stats().shed, loud ? 0u : 6u);
    EXPECT_EQ(s.targetDepth(), JitterStream::kMinDepth);
    EXPECT_EQ(s.stats().concealed, 0u);
  }
}

// A stall of the path (eight ticks without packets, then all of them at once) runs the stream dry;
// the packets that arrive together afterwards are more than its depth, and that delay would stay
// for good. The adaptive stream deepens by two, then sheds its unneeded depth and the surplus as
// quiet frames and holds what it held before the stall; the fixed buffer keeps the delay.
TEST(JitterStream, AStallsDelayIsShedAgain) {
  for (bool adaptive : {true, false}) {
    SCOPED_TRACE(adaptive ? "adaptive" : "fixed");
    JitterStream s(adaptive);
    ASSERT_TRUE(s.init());
    int64_t now = 0;
    uint16_t seq = 0;
    Steady steady{s, now, seq, quietStream()};
    steady.run(20);
    const size_t calm = s.heldPackets();
    std::vector<int32_t> acc(kBlockSamples);
    for (int i = 0; i < 8; ++i, now += 20) {
      s.pull(kBlockSamples, now);
      s.takeInto(acc.data(), kBlockSamples);
    }
    const auto& f = quietStream();
    for (int i = 0; i < 8; ++i, ++seq) s.push(seq, f[seq % f.size()].data(), f[seq % f.size()].size(), now);
    steady.run(1);
    EXPECT_EQ(s.stats().underruns, 1u);
    EXPECT_EQ(s.targetDepth(), adaptive ? 5u : 3u);
    const size_t after = s.heldPackets();
    ASSERT_GE(after, calm + 3);
    steady.run(4 * JitterStream::kGoodFramesToShrink);
    EXPECT_EQ(s.targetDepth(), 3u);
    EXPECT_EQ(s.heldPackets(), adaptive ? calm : after);
    EXPECT_EQ(s.stats().shed, adaptive ? after - calm : 0u);
    EXPECT_EQ(s.stats().underruns, 1u);
  }
}

// A sender whose packets come six at a time every 120 ms (a capture device that completes its six
// buffers together), every other burst one tick late: the late bursts find the buffer empty, and
// the frame concealed then has its packet refused. The fixed buffer keeps losing a frame to every
// late burst; the adaptive one takes it as running dry, deepens and then plays every frame.
TEST(JitterStream, BurstsLongerThanTheDepthDeepenIt) {
  for (bool adaptive : {true, false}) {
    SCOPED_TRACE(adaptive ? "adaptive" : "fixed");
    JitterStream s(adaptive);
    ASSERT_TRUE(s.init());
    const auto& f = steppedStream();
    uint16_t seq = 0;
    uint64_t concealedEarly = 0;
    std::vector<int32_t> acc(kBlockSamples);
    std::vector<int> arriving(610, 0);  // burst b arrives at tick 6b + 5, or a tick later for odd b
    for (int b = 0; b < 100; ++b) arriving[6 * b + 5 + b % 2] += 6;
    for (int tick = 0; tick < 600; ++tick) {
      const int64_t now = int64_t{tick} * 20;
      s.pull(kBlockSamples, now);
      s.takeInto(acc.data(), kBlockSamples);
      for (int k = 0; k < arriving[tick]; ++k, ++seq)
        s.push(seq, f[seq % kFrames].data(), f[seq % kFrames].size(), now);
      if (tick == 199) concealedEarly = s.stats().concealed;
    }
    const uint64_t concealedLate = s.stats().concealed - concealedEarly;
    if (adaptive) {
      EXPECT_EQ(concealedLate, 0u) << "frames concealed in the last eight seconds";
      EXPECT_GT(s.targetDepth(), JitterStream::kMinDepth);
      EXPECT_LE(s.stats().underruns, 3u);
    } else {
      EXPECT_GE(concealedLate, 30u);
      EXPECT_EQ(s.targetDepth(), JitterStream::kMinDepth);
    }
  }
}

TEST(JitterStream, IgnoresEmptyAndOversizedPayloads) {
  JitterStream s;
  ASSERT_TRUE(s.init());
  std::vector<uint8_t> big(1501, 0x08), max(1500, 0x08);
  s.push(1, big.data(), big.size(), 0);
  s.push(2, max.data(), 0, 0);
  EXPECT_EQ(s.heldPackets(), 0u);
  EXPECT_EQ(s.highest(), -1);
  s.push(3, max.data(), max.size(), 0);
  EXPECT_EQ(s.heldPackets(), 1u);
}

}  // namespace
}  // namespace voice
