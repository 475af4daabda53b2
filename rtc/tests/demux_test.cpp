/*
 * Feeds sample packets, some built by the library and some written by hand, to the two checks used
 * to sort a datagram: classify, which picks its kind, and isWellFormedDtls, which walks its
 * records.
 */
#include <gtest/gtest.h>

#include "rtc/demux.h"
#include "rtc/rtp.h"
#include "rtc/stun.h"

using namespace rtc;

TEST(Demux, ClassifiesByFirstByte) {
  binary stunMsg = stun::Builder(stun::kBinding, stun::kRequest, stun::randomTransactionId()).finish("", true);
  binary rtp = buildRtp(false, 96, 1, 2, 3, nullptr, 0);
  // RTCP shares version 2 in the first byte with RTP, so the second byte must separate them:
  // payload type 96 above, packet type 206 here.
  binary rtcpPkt = rtcp::buildPli(1, 2);
  binary dtls = {22, 0xFE, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA};
  binary chan = {0x40, 0, 0, 0};
  EXPECT_EQ(classify(stunMsg.data(), stunMsg.size()), PacketKind::Stun);
  EXPECT_EQ(classify(rtp.data(), rtp.size()), PacketKind::Rtp);
  EXPECT_EQ(classify(rtcpPkt.data(), rtcpPkt.size()), PacketKind::Rtcp);
  EXPECT_EQ(classify(dtls.data(), dtls.size()), PacketKind::Dtls);
  EXPECT_EQ(classify(chan.data(), chan.size()), PacketKind::TurnChannel);
  uint8_t junk[] = {200, 1};
  EXPECT_EQ(classify(junk, 2), PacketKind::Unknown);
  EXPECT_EQ(classify(junk, 0), PacketKind::Unknown);
}

TEST(Demux, DtlsRecordFramingIsChecked) {
  binary one = {22, 0xFE, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2};
  EXPECT_TRUE(isWellFormedDtls(one.data(), one.size()));
  binary two = one;
  two.insert(two.end(), one.begin(), one.end());
  EXPECT_TRUE(isWellFormedDtls(two.data(), two.size()));
  // The record header still declares 2 payload bytes, but only 1 is left.
  binary cut = one;
  cut.pop_back();
  EXPECT_FALSE(isWellFormedDtls(cut.data(), cut.size()));
  binary version = one;
  version[1] = 3;
  EXPECT_FALSE(isWellFormedDtls(version.data(), version.size()));
}
