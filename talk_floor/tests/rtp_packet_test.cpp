/*
 * Runs the RTP parser over hand-built packets and checks where it finds the payload, or that it
 * refuses the packet. A helper puts a fixed 12-byte header before the bytes of each case, so the
 * expected offsets can be counted by hand. The last test covers the text key that tells senders
 * apart.
 */
#include "talk_floor/rtp_packet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A packet: first byte, payload type, then sequence 0x0102, timestamp, SSRC 0xA1B2C3D4, and `extra`.
std::vector<uint8_t> packet(uint8_t first, uint8_t type, std::vector<uint8_t> extra) {
  const uint8_t header[12] = {first, type, 0x01, 0x02, 0, 0, 0, 9, 0xA1, 0xB2, 0xC3, 0xD4};
  std::vector<uint8_t> p(12 + extra.size());
  for (size_t i = 0; i < p.size(); ++i) p[i] = i < 12 ? header[i] : extra[i - 12];
  return p;
}

TEST(RtpPacket, TableOfPackets) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
    // Left at zero in refused rows, where they are not compared.
    size_t offset, length;
  };
  // In the first byte 0x80 is version 2, 0x20 padding, 0x10 an extension, and the low four bits
  // count CSRCs. With one extension word the payload starts at 12 + 4 + 4 = 20, and 2 of the 22
  // bytes remain.
  const Case cases[] = {
      {"plain", packet(0x80, 111, {1, 2, 3}), true, 12, 3},
      {"marker bit and payload type 0", packet(0x80, 0x80, {1}), true, 12, 1},
      {"header only", packet(0x80, 111, {}), false, 0, 0},
      {"eleven bytes", std::vector<uint8_t>(11, 0x80), false, 0, 0},
      {"version 1", packet(0x40, 111, {1}), false, 0, 0},
      {"version 3", packet(0xC0, 111, {1}), false, 0, 0},
      {"RTCP 200 (type 72)", packet(0x80, 200, {1, 2, 3, 4}), false, 0, 0},
      {"RTCP 204 (type 76)", packet(0x81, 204, {1, 2, 3, 4}), false, 0, 0},
      {"type 77 is RTP", packet(0x80, 77, {1}), true, 12, 1},
      {"one CSRC", packet(0x81, 111, {0, 0, 0, 1, 7}), true, 16, 1},
      {"CSRC list beyond the packet", packet(0x82, 111, {0, 0, 0, 1}), false, 0, 0},
      {"extension of one word", packet(0x90, 111, {0xBE, 0xDE, 0, 1, 1, 2, 3, 4, 9, 9}), true, 20, 2},
      {"extension header cut", packet(0x90, 111, {0xBE, 0xDE, 0}), false, 0, 0},
      {"extension longer than the packet", packet(0x90, 111, {0xBE, 0xDE, 0, 2, 1, 2, 3, 4, 9}), false, 0, 0},
      {"extension and nothing after", packet(0x90, 111, {0xBE, 0xDE, 0, 0}), false, 0, 0},
      {"padding of two", packet(0xA0, 111, {5, 6, 0, 2}), true, 12, 2},
      {"padding equal to the whole payload", packet(0xA0, 111, {5, 6, 0, 4}), false, 0, 0},
      {"padding beyond the payload", packet(0xA0, 111, {5, 9}), false, 0, 0},
      {"padding count zero", packet(0xA0, 111, {5, 0}), true, 12, 2},
  };
  for (const Case& c : cases) {
    app::RtpPacketView v;
    // Stops the test at the first wrong verdict, since the fields checked below are meaningful
    // only after a successful parse.
    ASSERT_EQ(app::parseRtpPacket(c.bytes.data(), c.bytes.size(), v), c.ok) << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(v.payloadOffset, c.offset) << c.what;
    EXPECT_EQ(v.payloadLength, c.length) << c.what;
    EXPECT_EQ(v.sequence, 0x0102) << c.what;
    EXPECT_EQ(v.ssrc, 0xA1B2C3D4u) << c.what;
  }
  app::RtpPacketView v;
  EXPECT_FALSE(app::parseRtpPacket(nullptr, 20, v));
}

// The media id is cut to 16 characters and the SSRC padded to eight digits, so a key has at most
// 25 characters.
TEST(RtpPacket, SenderKeysCutTheMediaIdAndSpellTheSsrcInLowerCaseHex) {
  EXPECT_EQ(app::rtpSenderKey("mid1", 0xAB), "mid1/000000ab");
  EXPECT_EQ(app::rtpSenderKey("0123456789abcdefghij", 0xFFFFFFFF), "0123456789abcdef/ffffffff");
  EXPECT_EQ(app::rtpSenderKey("", 0), "/00000000");
}

}  // namespace
