/*
 * Plays encoded test tones through a Mixer and checks the mixed blocks by tone amplitude, peak,
 * level and limiter gain. Each Sender numbers its own packets, and the fixture's tick pushes one
 * packet per listed sender, mixes one block and then moves time on by 20 ms. Time is only a number
 * passed in, so nothing waits for real. The level is carried from one mix to the next because its
 * decay builds on the previous value. A new stream is silent until it has buffered a few packets,
 * so tests run several ticks before they measure.
 */
#include <gtest/gtest.h>

#include <vector>

#include "voice/mixer.h"
#include "voice/tests/signals.h"

namespace voice {
namespace {

struct Sender {
  std::string key;
  std::vector<std::vector<uint8_t>> frames;
  uint16_t seq = 0;
  size_t next = 0;
  void send(Mixer& m, int64_t now) {
    // The frames repeat but the sequence number runs on: with 50 frames, the 51st packet carries
    // frame 0 under number 50, so it is not taken for a duplicate.
    const auto& f = frames[next++ % frames.size()];
    m.push(key, seq++, f.data(), f.size(), now);
  }
};

Sender makeSender(const std::string& key, double hz, double amplitude, size_t frames = 50) {
  return Sender{key, test::encodeFrames(test::tone(hz, amplitude, frames * kBlockSamples))};
}

struct Block {
  // The parentheses make a block of kBlockSamples zeros; braces would make a vector with that
  // number as its single element.
  std::vector<int16_t> pcm = std::vector<int16_t>(kBlockSamples);
  int level = 0;
};

class MixerTest : public ::testing::Test {
 protected:
  // One tick: every sender in the list sends, then a block is mixed.
  Block tick(std::initializer_list<Sender*> senders, int volume = 100, bool muted = false) {
    for (Sender* s : senders) s->send(mixer, now);
    Block b;
    mixer.mix(b.pcm.data(), volume, muted, now, level);
    b.level = level;
    now += 20;
    return b;
  }

  Mixer mixer;
  int64_t now = 0;
  int level = 0;
};

TEST_F(MixerTest, TwoSendersAreSummed) {
  Sender a = makeSender("aaaaaaaaaaaaaaaa/00000001", 440, 6000);
  Sender b = makeSender("bbbbbbbbbbbbbbbb/00000002", 1000, 6000);
  Block out;
  for (int i = 0; i < 20; ++i) out = tick({&a, &b});
  EXPECT_EQ(mixer.streamCount(), 2u);
  EXPECT_NEAR(test::amplitudeAt(out.pcm.data(), 960, 440), 6000, 700);
  EXPECT_NEAR(test::amplitudeAt(out.pcm.data(), 960, 1000), 6000, 700);
  // The two tones reach at most about 12000 together, well below the limit, so the gain must not
  // have moved at all.
  EXPECT_DOUBLE_EQ(mixer.limiterGain(), 1.0);
}

TEST_F(MixerTest, LimiterHoldsTwoLoudSendersAtDoubleVolumeBelow30000) {
  Sender a = makeSender("a/1", 440, 28000);
  Sender b = makeSender("b/2", 440, 28000);
  Sender quiet = makeSender("q/3", 1000, 1000);
  int loudest = 0;
  for (int i = 0; i < 40; ++i) {
    Block out = tick({&a, &b, &quiet}, 200);
    int p = test::peak(out.pcm.data(), 960);
    // Checked on every block, the first loud one included, so the limiter may not overshoot while
    // it reacts.
    EXPECT_LE(p, 30000) << i;
    loudest = std::max(loudest, p);
  }
  EXPECT_GT(loudest, 25000);  // limited, not silenced
  // Two tones of 28000 at double volume add up to about 112000, which needs a gain near 0.27 to
  // stay within 30000.
  EXPECT_LT(mixer.limiterGain(), 0.5);
  // The loud senders stop; once their buffered frames are out the gain recovers by 9.5 % of the
  // distance per block, then snaps to 1.
  for (int i = 0; i < 8; ++i) tick({&quiet}, 200);
  const double g0 = mixer.limiterGain();
  // Makes sure there is still a distance to recover; at a gain of 1 the next check would prove
  // nothing.
  ASSERT_LT(g0, 0.9);
  tick({&quiet}, 200);
  // For example, a gain of 0.5 becomes 0.5475 after one block.
  EXPECT_NEAR(mixer.limiterGain(), g0 + (1 - g0) * 0.095, 1e-9);
  for (int i = 0; i < 120; ++i) tick({&quiet}, 200);
  // Recovery alone would still leave about six millionths of the distance after 120 blocks, so the
  // exact comparison depends on the snap to 1.
  EXPECT_DOUBLE_EQ(mixer.limiterGain(), 1.0);
}

TEST_F(MixerTest, VolumeScalesAndZeroSilences) {
  Sender a = makeSender("a/1", 440, 8000);
  Block out;
  for (int i = 0; i < 10; ++i) out = tick({&a}, 100);
  double full = test::amplitudeAt(out.pcm.data(), 960, 440);
  for (int i = 0; i < 3; ++i) out = tick({&a}, 50);
  // Compared with the measured full level rather than 8000, so what the codec does to the
  // amplitude cancels out.
  EXPECT_NEAR(test::amplitudeAt(out.pcm.data(), 960, 440) / full, 0.5, 0.05);
  out = tick({&a}, 0);
  EXPECT_EQ(test::peak(out.pcm.data(), 960), 0);
  EXPECT_DOUBLE_EQ(mixer.limiterGain(), 1.0);
}

TEST_F(MixerTest, LevelFollowsThePeakAndDecaysByThree) {
  Sender a = makeSender("a/1", 440, 16000);
  Block out;
  for (int i = 0; i < 10; ++i) out = tick({&a});
  const int peakLevel = test::peak(out.pcm.data(), 960) * 100 / 32768;
  // The level may still be decaying from an earlier, higher peak, so it can lie above this block's
  // own peak but not below it.
  EXPECT_GE(out.level, peakLevel);
  EXPECT_NEAR(out.level, 49, 6);
  const int before = out.level;
  // The sender stops: two concealed frames still sound, then the level falls by 3 per block.
  tick({});
  tick({});
  Block silent1 = tick({});
  Block silent2 = tick({});
  EXPECT_EQ(silent2.level, silent1.level - 3);
  EXPECT_LT(silent2.level, before);
}

TEST_F(MixerTest, MuteEmptiesEveryStreamAndUnmuteBuffersAfresh) {
  Sender a = makeSender("a/1", 440, 8000);
  for (int i = 0; i < 6; ++i) tick({&a});
  // The muted tick pushes a packet before it mixes, so the empty stream checked below shows that
  // this packet was dropped too.
  Block muted = tick({&a}, 100, true);
  EXPECT_EQ(test::peak(muted.pcm.data(), 960), 0);
  mixer.inspect("a/1", [](const JitterStream& s) {
    EXPECT_EQ(s.heldPackets(), 0u);
    EXPECT_EQ(s.waitingSamples(), 0u);
    EXPECT_FALSE(s.playing());
  });
  // After unmuting, two blocks are silent while three fresh packets are buffered.
  EXPECT_EQ(test::peak(tick({&a}).pcm.data(), 960), 0);
  EXPECT_EQ(test::peak(tick({&a}).pcm.data(), 960), 0);
  EXPECT_GT(test::peak(tick({&a}).pcm.data(), 960), 1000);
}

TEST_F(MixerTest, SilentSenderIsForgottenAfterFourSeconds) {
  Sender a = makeSender("a/1", 440, 8000);
  Sender b = makeSender("b/2", 440, 8000);
  tick({&a, &b});
  // tick has already moved now on, so the last packet of a/1 was sent 20 ms earlier.
  const int64_t last = now - 20;
  while (now <= last + 4000) tick({&b});
  EXPECT_EQ(mixer.streamCount(), 2u);  // mixed 4000 ms after its last packet: kept
  // This mix comes 4020 ms after the last packet, the first one past the limit.
  tick({&b});
  EXPECT_EQ(mixer.streamCount(), 1u);
  EXPECT_FALSE(mixer.inspect("a/1", [](const JitterStream&) {}));
  // It comes back as a new stream.
  tick({&a});
  EXPECT_EQ(mixer.streamCount(), 2u);
}

TEST_F(MixerTest, RefusedPayloadsCreateNoStream) {
  // One byte above the largest payload a stream accepts, 1500.
  std::vector<uint8_t> big(1501, 0x08);
  mixer.push("a/1", 1, big.data(), big.size(), 0);
  mixer.push("a/1", 2, big.data(), 0, 0);
  EXPECT_EQ(mixer.streamCount(), 0u);
}

TEST_F(MixerTest, ASenderOfGarbageNeitherStopsNorDisturbsOthers) {
  Sender good = makeSender("good/1", 440, 8000);
  Sender bad{"bad/2", {{0x03}, {0xff, 0xff, 0xff}, {0x0b, 0xff}}};
  Block out;
  for (int i = 0; i < 30; ++i) out = tick({&good, &bad});
  EXPECT_NEAR(test::amplitudeAt(out.pcm.data(), 960, 440), 8000, 900);
  bool seen = mixer.inspect("bad/2", [](const JitterStream& s) {
    // The bad sender pushes 30 packets; asking for more than 20 errors leaves room for those still
    // buffered or spent on the start.
    EXPECT_GT(s.stats().decodeErrors, 20u);
    EXPECT_TRUE(s.playing());
  });
  // inspect returns false for an unknown key, and the checks inside the callback would then not
  // have run.
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace voice
