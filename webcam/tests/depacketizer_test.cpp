#include "webcam/vp8_depacketizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "media_server_client/vp8_packetizer.h"

namespace cam {
namespace {

using Packet = std::vector<uint8_t>;

// Frames through the project's packetizer: key frames have bit 0 of the first byte clear. Bytes are
// kept below 0xC0 in the second byte so that no frame is taken for an RTCP packet by the chain.
struct Sender {
  std::shared_ptr<rtc::RtpPacketizationConfig> config =
      std::make_shared<rtc::RtpPacketizationConfig>(0x11223344, "cam", 96, 90000);
  lk::Vp8Packetizer packetizer{config};
  Sender(uint16_t seq, uint32_t ts) {
    config->sequenceNumber = seq;
    config->timestamp = ts;
  }
  std::vector<Packet> frame(size_t size, bool key, uint8_t fill) {
    std::vector<rtc::binary> msgs(1, rtc::binary(size, fill));
    msgs[0][0] = key ? 0x10 : 0x11;
    packetizer.outgoing(msgs, rtc::MediaContext{});
    config->timestamp += 6000;
    return msgs;
  }
};

Packet rtp(uint16_t seq, uint32_t ts, bool marker, std::vector<uint8_t> payload, uint32_t ssrc = 0x11223344,
           uint8_t pt = 96) {
  Packet p = {0x80,
              static_cast<uint8_t>(pt | (marker ? 0x80 : 0)),
              static_cast<uint8_t>(seq >> 8),
              static_cast<uint8_t>(seq),
              static_cast<uint8_t>(ts >> 24),
              static_cast<uint8_t>(ts >> 16),
              static_cast<uint8_t>(ts >> 8),
              static_cast<uint8_t>(ts),
              static_cast<uint8_t>(ssrc >> 24),
              static_cast<uint8_t>(ssrc >> 16),
              static_cast<uint8_t>(ssrc >> 8),
              static_cast<uint8_t>(ssrc)};
  p.resize(12 + payload.size());
  std::copy(payload.begin(), payload.end(), p.begin() + 12);
  return p;
}
// One-packet frame: descriptor with S bit, then the VP8 bytes.
Packet single(uint16_t seq, uint32_t ts, bool key, uint8_t fill = 7, uint32_t ssrc = 0x11223344) {
  return rtp(seq, ts, true, {0x10, static_cast<uint8_t>(key ? 0x10 : 0x11), fill, fill}, ssrc);
}

struct Rx {
  Vp8Depacketizer d;
  std::vector<Vp8Frame> frames;
  std::vector<uint16_t> nacks;
  int keyRequests = 0;
  void take(Vp8RtpResult& r) {
    for (auto& f : r.frames) frames.push_back(std::move(f));
    nacks.insert(nacks.end(), r.nacks.begin(), r.nacks.end());
    keyRequests += r.needKeyFrame;
  }
  void push(const Packet& p, uint64_t now) {
    Vp8RtpResult r;
    d.push(p.data(), p.size(), now, r);
    take(r);
  }
  void poll(uint64_t now) {
    Vp8RtpResult r;
    d.poll(now, r);
    take(r);
  }
};

TEST(Vp8Descriptor, Lengths) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
    size_t length;
    bool start;
  } cases[] = {
      {{0x10, 0xAA}, true, 1, true},
      {{0x11, 0xAA}, true, 1, false},                          // partition 1
      {{0x00, 0xAA}, true, 1, false},                          // no S
      {{0x90, 0x80, 0x81, 0x02, 0xAA}, true, 4, true},         // long picture id
      {{0x90, 0x80, 0x01, 0xAA}, true, 3, true},               // short picture id
      {{0x80, 0xE0, 0x81, 0x02, 1, 2, 0xAA}, true, 6, false},  // I, L, T
      {{0x90, 0x10, 0x00, 0xAA}, true, 3, true},               // K alone
      {{0x90, 0x80, 0x81, 0x02}, false, 0, false},             // nothing after the descriptor
      {{0x90, 0x80}, false, 0, false},                         // I without its byte
      {{0x10}, false, 0, false},
  };
  for (const auto& c : cases) {
    size_t len = 0;
    bool start = false;
    EXPECT_EQ(parseVp8Descriptor(c.bytes.data(), c.bytes.size(), len, start), c.ok);
    if (c.ok) {
      EXPECT_EQ(len, c.length);
      EXPECT_EQ(start, c.start);
    }
  }
}

TEST(RtcpNack, PacksFollowingNumbersIntoTheMask) {
  auto a = buildRtcpNack(0xAABBCCDD, {118, 100, 117, 101});
  ASSERT_EQ(a.size(), 20u);
  EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.begin() + 12),
            (std::vector<uint8_t>{0x81, 205, 0, 4, 0, 0, 0, 1, 0xAA, 0xBB, 0xCC, 0xDD}));
  EXPECT_EQ(std::vector<uint8_t>(a.begin() + 12, a.end()), (std::vector<uint8_t>{0, 100, 0, 1, 0, 117, 0, 1}));
  auto b = buildRtcpNack(1, {100, 116});
  ASSERT_EQ(b.size(), 16u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 12, b.end()), (std::vector<uint8_t>{0, 100, 0x80, 0}));
  auto c = buildRtcpNack(1, {100, 117});
  EXPECT_EQ(c.size(), 20u);
  EXPECT_TRUE(buildRtcpNack(1, {}).empty());
}

TEST(Vp8Depacketizer, IgnoresMalformedAndControlPackets) {
  Rx rx;
  auto good = single(10, 1000, true);
  std::vector<Packet> bad = {
      Packet(11, 0x80),  // too short
      [&] {
        auto p = good;
        p[0] = 0x40;
        return p;
      }(),                                                // version 1
      rtp(10, 1000, true, {0x10, 0x10}, 0x11223344, 72),  // payload type 200 with the marker bit: RTCP
      [&] {
        auto p = good;
        p[0] |= 0x20;
        p.back() = 200;
        return p;
      }(),  // padding longer than the payload
      [&] {
        auto p = good;
        p[0] |= 0x0F;
        return p;
      }(),  // CSRCs past the end
      [&] {
        auto p = good;
        p[0] |= 0x10;
        return p;
      }(),                                // extension header past the end
      rtp(10, 1000, true, {}),            // no payload
      rtp(10, 1000, true, {0x90, 0x80}),  // descriptor without data
  };
  for (const auto& p : bad) rx.push(p, 0);
  EXPECT_TRUE(rx.frames.empty());
  EXPECT_EQ(rx.d.storedPackets(), 0u);
  // Padding, a CSRC and an extension are stripped.
  Packet full = {0x80 | 0x20 | 0x10 | 0x01,
                 0x80 | 96,
                 0,
                 10,
                 0,
                 0,
                 3,
                 0xE8,
                 0x11,
                 0x22,
                 0x33,
                 0x44,
                 9,
                 9,
                 9,
                 9,
                 0xBE,
                 0xDE,
                 0,
                 1,
                 1,
                 2,
                 3,
                 4,
                 0x10,
                 0x10,
                 5,
                 6,
                 0,
                 0,
                 3};
  rx.push(full, 0);
  ASSERT_EQ(rx.frames.size(), 1u);
  EXPECT_EQ(rx.frames[0].bytes, (std::vector<uint8_t>{0x10, 5, 6}));
  EXPECT_TRUE(rx.frames[0].keyFrame);
}

// Many frames through the project's packetizer, shuffled inside windows, across the wrap of the
// sequence number and the timestamp: every frame comes out whole and in order.
TEST(Vp8Depacketizer, RoundTripsThePacketizerUnderReordering) {
  Sender tx(65500, 0xFFFFFFFFu - 20000);
  std::vector<std::vector<uint8_t>> sent;
  std::vector<Packet> wire;
  for (int i = 0; i < 60; ++i) {
    const size_t size = 300 + (i * 797) % 4000;
    auto pkts = tx.frame(size, i % 20 == 0, static_cast<uint8_t>(i));
    std::vector<uint8_t> bytes(size, static_cast<uint8_t>(i));
    bytes[0] = i % 20 == 0 ? 0x10 : 0x11;
    sent.push_back(bytes);
    wire.insert(wire.end(), pkts.begin(), pkts.end());
  }
  std::mt19937 rng(5);
  const size_t firstFrame = 1;  // the stream's base is its first packet: that one arrives first
  for (size_t i = firstFrame; i + 6 <= wire.size(); i += 6) std::shuffle(wire.begin() + i, wire.begin() + i + 6, rng);
  Rx rx;
  uint64_t t = 0;
  for (const auto& p : wire) rx.push(p, t += 1);
  ASSERT_EQ(rx.frames.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(rx.frames[i].bytes, sent[i]) << i;
    EXPECT_EQ(rx.frames[i].keyFrame, i % 20 == 0);
  }
  EXPECT_EQ(rx.frames[5].timestamp, 0xFFFFFFFFu - 20000 + 5 * 6000);
  EXPECT_EQ(rx.frames[4].timestamp, 3999u);  // wrapped
}

TEST(Vp8Depacketizer, ReverseOrderInsideAFrame) {
  Sender tx(100, 9000);
  Rx rx;
  for (const auto& p : tx.frame(200, true, 1)) rx.push(p, 0);
  auto pkts = tx.frame(5000, false, 2);
  ASSERT_GE(pkts.size(), 4u);
  for (auto it = pkts.rbegin(); it != pkts.rend(); ++it) {
    EXPECT_EQ(rx.frames.size(), 1u);
    rx.push(*it, 1);
  }
  ASSERT_EQ(rx.frames.size(), 2u);
  EXPECT_EQ(rx.frames[1].bytes.size(), 5000u);
}

TEST(Vp8Depacketizer, DeltaFirstIsDroppedAndAsksForAKeyFrameAtMostEvery700Ms) {
  Rx rx;
  rx.push(single(1, 100, false), 1000);
  EXPECT_TRUE(rx.frames.empty());
  EXPECT_EQ(rx.keyRequests, 1);
  rx.push(single(2, 200, false), 1500);
  EXPECT_EQ(rx.keyRequests, 1);
  rx.push(single(3, 300, false), 1700);
  EXPECT_EQ(rx.keyRequests, 2);
  // While waiting, poll asks again once a second.
  rx.poll(2600);
  EXPECT_EQ(rx.keyRequests, 2);
  rx.poll(2700);
  EXPECT_EQ(rx.keyRequests, 3);
  rx.push(single(4, 400, true), 2800);
  rx.push(single(5, 500, false), 2810);
  ASSERT_EQ(rx.frames.size(), 2u);
  EXPECT_TRUE(rx.frames[0].keyFrame);
  rx.poll(5000);
  EXPECT_EQ(rx.keyRequests, 3) << "no requests once a key frame arrived";
}

// A lost middle packet: NACK after 8 ms, again every 45 ms, 6 times at most; after 450 ms the
// depacketizer skips to the next frame start and asks for a key frame.
TEST(Vp8Depacketizer, NackTimingAndGiveUp) {
  Rx rx;
  rx.push(single(1, 0, true), 0);
  Sender tx(2, 6000);
  auto lossy = tx.frame(3000, false, 2);  // 3 packets: 2, 3, 4
  ASSERT_EQ(lossy.size(), 3u);
  rx.push(lossy[0], 100);
  rx.push(lossy[2], 101);  // the gap is seen here
  EXPECT_TRUE(rx.nacks.empty());
  rx.poll(108);
  EXPECT_TRUE(rx.nacks.empty());
  rx.poll(109);
  EXPECT_EQ(rx.nacks, (std::vector<uint16_t>{3}));
  rx.poll(153);
  EXPECT_EQ(rx.nacks.size(), 1u);
  rx.poll(154);
  EXPECT_EQ(rx.nacks.size(), 2u);
  for (uint64_t t = 160; t <= 550; t += 10) rx.poll(t);
  EXPECT_EQ(rx.nacks.size(), 6u);
  EXPECT_EQ(rx.keyRequests, 0);
  auto next = tx.frame(100, false, 3);  // seq 5, a delta frame behind the gap
  rx.push(next[0], 551);
  EXPECT_EQ(rx.keyRequests, 0) << "450 ms are not over yet";
  rx.poll(552);
  EXPECT_EQ(rx.keyRequests, 1);
  EXPECT_EQ(rx.frames.size(), 1u) << "the delta frame after the skip is not delivered";
  EXPECT_EQ(rx.d.storedPackets(), 0u);
  // The retransmission arriving late is before the next expected number and is ignored.
  rx.push(lossy[1], 560);
  EXPECT_EQ(rx.frames.size(), 1u);
}

TEST(Vp8Depacketizer, RetransmissionCompletesTheFrame) {
  Rx rx;
  rx.push(single(1, 0, true), 0);
  Sender tx(2, 6000);
  auto pkts = tx.frame(3000, false, 2);
  rx.push(pkts[0], 100);
  rx.push(pkts[2], 101);
  rx.poll(110);
  ASSERT_EQ(rx.nacks, (std::vector<uint16_t>{3}));
  rx.push(pkts[1], 140);
  ASSERT_EQ(rx.frames.size(), 2u);
  EXPECT_EQ(rx.frames[1].bytes.size(), 3000u);
  rx.poll(300);
  EXPECT_EQ(rx.nacks.size(), 1u);
  EXPECT_EQ(rx.keyRequests, 0);
}

TEST(Vp8Depacketizer, AtMost64MissingNumbersPerCheck) {
  Rx rx;
  rx.push(single(1, 0, true), 0);
  rx.push(single(200, 9000, false), 1);
  rx.poll(20);
  ASSERT_EQ(rx.nacks.size(), 64u);
  EXPECT_EQ(rx.nacks.front(), 2);
  EXPECT_EQ(rx.nacks.back(), 65);
}

TEST(Vp8Depacketizer, MoreThan600StoredPacketsForceASkip) {
  Rx rx;
  rx.push(single(1, 0, true), 0);
  // A frame that never ends (no marker), no gap: the store is capped all the same.
  for (uint16_t s = 2; s < 2 + 601; ++s)
    rx.push(rtp(s, 6000, false, {static_cast<uint8_t>(s == 2 ? 0x10 : 0x00), 0x11, 1}), 10);
  EXPECT_LE(rx.d.storedPackets(), 600u);
  EXPECT_EQ(rx.keyRequests, 1);
}

TEST(Vp8Depacketizer, LostMarkerDropsThePartialFrame) {
  Rx rx;
  rx.push(single(1, 0, true), 0);
  rx.push(rtp(2, 6000, false, {0x10, 0x11, 1}), 1);  // frame without its marker packet
  rx.push(single(3, 12000, true), 2);
  ASSERT_EQ(rx.frames.size(), 2u);
  EXPECT_EQ(rx.frames[1].timestamp, 12000u);
  EXPECT_EQ(rx.keyRequests, 1);
}

TEST(Vp8Depacketizer, SequenceJumpStartsOver) {
  Rx rx;
  rx.push(single(1, 0, true), 0);
  rx.push(single(5000, 6000, false), 10);  // a jump of more than 3000: a new base, waiting for a key
  EXPECT_EQ(rx.frames.size(), 1u);
  rx.push(single(5001, 12000, true), 20);
  EXPECT_EQ(rx.frames.size(), 2u);
}

TEST(Vp8Depacketizer, StraySourceDoesNotResetTheStream) {
  Rx rx;
  rx.push(single(1, 0, true), 0);
  for (uint16_t s = 2; s < 12; ++s) {
    rx.push(single(static_cast<uint16_t>(40000 + s), 77, true, 9, 0x55), s * 10);
    rx.push(single(s, s * 6000u, false), s * 10 + 1);
  }
  EXPECT_EQ(rx.frames.size(), 11u);
  Vp8RtpResult r;
  rx.d.poll(200, r);
  EXPECT_EQ(r.ssrc, 0x11223344u);
  // A source that keeps sending takes over with its fourth packet in a row.
  for (uint16_t s = 0; s < 4; ++s) rx.push(single(static_cast<uint16_t>(500 + s), 90u * s, true, 1, 0x55), 300 + s);
  EXPECT_EQ(rx.frames.size(), 12u);
  rx.d.poll(400, r);
  EXPECT_EQ(r.ssrc, 0x55u);
  // After a second of silence of the current source, the first packet of another one takes over.
  rx.push(single(7, 1, true, 1, 0x66), 1400);
  EXPECT_EQ(rx.frames.size(), 13u);
}

}  // namespace
}  // namespace cam
