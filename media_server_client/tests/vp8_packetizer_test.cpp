// The VP8 packetizer: part sizes, payload descriptors and picture ids, and the RTP packets the
// chain makes of them.
#include <gtest/gtest.h>

#include "media_server_client/vp8_packetizer.h"
#include "rtc/rtp.h"

using namespace lk;

namespace {

// The chain test looks for this payload type (96) and SSRC (0x1234) in the RTP headers.
std::shared_ptr<rtc::RtpPacketizationConfig> config() {
  return std::make_shared<rtc::RtpPacketizationConfig>(0x1234u, "cname", uint8_t(96), 90000u);
}

// The pattern repeats only every 256 bytes, so a part cut at a slightly wrong offset fails the
// comparison.
rtc::binary frame(size_t n) {
  rtc::binary f(n);
  for (size_t i = 0; i < n; ++i) f[i] = uint8_t(i * 7);
  return f;
}

}  // namespace

// Part count is the size divided by 1100, rounded up, and larger parts come first: 2201 bytes give
// 734, 734 and 733. An empty frame still gives one payload, the bare descriptor.
TEST(Vp8Packetizer, PartSizes) {
  struct Case {
    size_t frame;
    std::vector<size_t> parts;  // frame bytes in each payload
  } cases[] = {
      {0, {0}},
      {1, {1}},
      {1100, {1100}},
      {1101, {551, 550}},
      {2200, {1100, 1100}},
      {3000, {1000, 1000, 1000}},
      {2201, {734, 734, 733}},
  };
  for (const auto& c : cases) {
    Vp8Packetizer p(config());
    rtc::binary f = frame(c.frame);
    auto out = p.fragment(f);
    ASSERT_EQ(out.size(), c.parts.size()) << c.frame;
    size_t offset = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(out[i].size(), 4 + c.parts[i]) << c.frame << " part " << i;
      EXPECT_TRUE(std::equal(out[i].begin() + 4, out[i].end(), f.begin() + std::ptrdiff_t(offset))) << c.frame;
      offset += c.parts[i];
    }
  }
}

TEST(Vp8Packetizer, DescriptorsAndPictureIds) {
  Vp8Packetizer p(config());
  auto first = p.fragment(frame(3000));
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i][0], i == 0 ? 0x90 : 0x80) << i;  // S bit on the first part only
    EXPECT_EQ(first[i][1], 0x80);
    EXPECT_EQ(first[i][2], 0x80);  // M bit, picture id 0
    EXPECT_EQ(first[i][3], 0x00);
  }
  auto second = p.fragment(frame(10));
  EXPECT_EQ(second[0][3], 1);
  // Picture id 300 is written as 15 bits; after 32767 the written id is 0 again.
  Vp8Packetizer q(config());
  // Each call takes one id even for an empty frame, so these use 0 to 299 and the next gets 300
  // (0x12c), written as 0x81 0x2c.
  for (int i = 0; i < 300; ++i) q.fragment({});
  auto id300 = q.fragment({});
  EXPECT_EQ(id300[0][2], 0x80 | (300 >> 8));
  EXPECT_EQ(id300[0][3], 300 & 0xff);
  for (int i = 301; i < 32767; ++i) q.fragment({});
  auto last = q.fragment({});
  EXPECT_EQ(last[0][2], 0xff);
  EXPECT_EQ(last[0][3], 0xff);
  // The counter is now 32768 (0x8000); its low 15 bits are 0 and the M bit stays set.
  auto wrapped = q.fragment({});
  EXPECT_EQ(wrapped[0][2], 0x80);
  EXPECT_EQ(wrapped[0][3], 0x00);
}

TEST(Vp8Packetizer, ChainMakesRtpPacketsWithOneTimestampAndMarkerOnLast) {
  auto c = config();
  auto p = std::make_shared<Vp8Packetizer>(c);
  // The packetizer shares this config, so a timestamp set after construction still reaches the
  // packets.
  c->timestamp = 90000;
  std::vector<rtc::binary> messages{frame(2500)};
  rtc::MediaContext ctx;
  p->runOutgoing(messages, ctx);
  // 2500 bytes need three parts of at most 1100.
  ASSERT_EQ(messages.size(), 3u);
  for (size_t i = 0; i < messages.size(); ++i) {
    const auto& m = messages[i];
    ASSERT_GE(m.size(), 12u + 4u);
    EXPECT_EQ(m[1] & 0x7f, 96);
    EXPECT_EQ(bool(m[1] & 0x80), i == 2) << "marker on the last packet";
    EXPECT_EQ(rtc::rd32(&m[4]), 90000u);
    EXPECT_EQ(rtc::rd32(&m[8]), 0x1234u);
    // The descriptor starts right after the 12-byte fixed RTP header.
    EXPECT_EQ(m[12], i == 0 ? 0x90 : 0x80);
  }
}
