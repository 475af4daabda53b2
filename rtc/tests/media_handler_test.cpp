/*
 * Checks how media handlers turn frames into RTP packets and react to RTCP feedback, with no
 * network or real clock. Frames go through send, which runs a handler's outgoing path and returns
 * the resulting packets; feedback goes in through runIncomingRtcp, and its effects are read from
 * Ctx. The RTP config is shared between the test and the handlers, so a test can read the next
 * sequence number from it before sending and work out which packets to expect.
 */
#include <gtest/gtest.h>

#include "rtc/media_handler.h"
#include "rtc/rtp.h"

using namespace rtc;

namespace {
// Records what handlers ask of the connection: raw packets and deferred callbacks are stored, not
// sent or run. The lambdas capture this, so a Ctx must stay in place and outlive the contexts it
// makes.
struct Ctx {
  std::vector<binary> raw;
  std::vector<std::function<void()>> deferred;
  MediaContext make(int64_t now = 0) {
    MediaContext c;
    c.sendRaw = [this](binary b) { raw.push_back(std::move(b)); };
    c.defer = [this](std::function<void()> f) { deferred.push_back(std::move(f)); };
    c.nowMs = now;
    c.ntpNow = 0x0102030405060708ull;
    return c;
  }
};
// Runs one frame through the chain. runOutgoing replaces the contents of m in place, so the vector
// goes in with a frame and comes back with packets, including any RTCP a chained handler adds.
std::vector<binary> send(MediaHandler& h, binary frame, Ctx& ctx, int64_t now = 0) {
  std::vector<binary> m{std::move(frame)};
  h.runOutgoing(m, ctx.make(now));
  return m;
}
}  // namespace

TEST(Vp8Packetizer, SplitsFramesIntoNearlyEqualParts) {
  struct Case {
    size_t size;
    std::vector<size_t> parts;
  };
  // A part holds at most 1100 bytes. 1101 bytes need two parts, split 551 and 550 rather than 1100
  // and 1; an empty frame still gives one packet.
  std::vector<Case> cases = {{1100, {1100}}, {1101, {551, 550}}, {3000, {1000, 1000, 1000}}, {0, {0}}};
  for (auto& c : cases) {
    auto cfg = std::make_shared<RtpPacketizationConfig>(7, "c", 96, 90000);
    Vp8RtpPacketizer p(cfg);
    Ctx ctx;
    auto pkts = send(p, binary(c.size, 0xAB), ctx);
    ASSERT_EQ(pkts.size(), c.parts.size()) << c.size;
    for (size_t i = 0; i < pkts.size(); ++i) {
      auto h = parseRtp(pkts[i].data(), pkts[i].size());
      ASSERT_TRUE(h);
      // The extra 4 bytes are the VP8 payload descriptor in front of each part.
      EXPECT_EQ(h->payloadSize, c.parts[i] + 4) << c.size;
      // 0x80 says that an extension byte follows; 0x10 marks the start of a partition, so only the
      // first packet of the frame has it.
      EXPECT_EQ(pkts[i][h->headerSize], i == 0 ? 0x90 : 0x80);
      // The extension byte announces a picture id, which fills the descriptor's last two bytes.
      EXPECT_EQ(pkts[i][h->headerSize + 1], 0x80);
      EXPECT_EQ(h->marker, i + 1 == pkts.size()) << "marker on the last packet only";
      EXPECT_EQ(h->ssrc, 7u);
      EXPECT_EQ(h->payloadType, 96);
    }
  }
}

TEST(Vp8Packetizer, PictureIdCountsPerFrameAndWrapsAt15Bits) {
  auto cfg = std::make_shared<RtpPacketizationConfig>(7, "c", 96, 90000);
  Vp8RtpPacketizer p(cfg);
  Ctx ctx;
  uint16_t seq0 = cfg->sequenceNumber;
  // Ids run from 0 to 32767, and the last two frames wrap to 0 and 1. Frame 1 is 2000 bytes, so
  // its two packets must carry the same id.
  for (int frame = 0; frame < 32770; ++frame) {
    auto pkts = send(p, binary(frame == 1 ? 2000 : 10, 1), ctx);
    uint16_t want = uint16_t(frame & 0x7FFF);
    for (auto& pk : pkts) {
      auto h = parseRtp(pk.data(), pk.size());
      uint16_t pid = uint16_t((pk[h->headerSize + 2] & 0x7F) << 8 | pk[h->headerSize + 3]);
      ASSERT_EQ(pid, want) << frame;
      ASSERT_TRUE(pk[h->headerSize + 2] & 0x80) << "15-bit picture id";
    }
  }
  // 32770 frames plus the second packet of frame 1 make 32771. The 16-bit subtraction holds even
  // when the sequence number wraps during the run.
  EXPECT_EQ(uint16_t(cfg->sequenceNumber - seq0), uint16_t(32771)) << "one sequence number per packet";
}

TEST(Packetizer, FramesWhoseBytesLookLikeRtcpAreStillPacketized) {
  // A VP8 key frame can start 0x90 0xC8, the first two bytes of an RTCP sender report.
  auto cfg = std::make_shared<RtpPacketizationConfig>(7, "c", 96, 90000);
  Vp8RtpPacketizer p(cfg);
  Ctx ctx;
  binary frame(300, 0x11);
  frame[0] = 0x90;
  frame[1] = 0xC8;
  auto pkts = send(p, frame, ctx);
  ASSERT_EQ(pkts.size(), 1u);
  auto h = parseRtp(pkts[0].data(), pkts[0].size());
  ASSERT_TRUE(h);
  EXPECT_EQ(h->payloadType, 96);
  EXPECT_EQ(h->ssrc, 7u);
  // The frame must sit unchanged at the end of the packet, behind the RTP header and the
  // descriptor.
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), pkts[0].end() - frame.size()));
}

TEST(AudioPacketizer, OnePacketPerFrameWithTheConfiguredTimestamp) {
  auto cfg = std::make_shared<RtpPacketizationConfig>(9, "c", 111, 48000);
  AudioRtpPacketizer p(cfg);
  Ctx ctx;
  // The caller advances the timestamp through the shared config; 960 ticks are 20 ms at 48 kHz.
  cfg->timestamp = cfg->startTimestamp + 960;
  auto pkts = send(p, binary(50, 2), ctx);
  ASSERT_EQ(pkts.size(), 1u);
  auto h = parseRtp(pkts[0].data(), pkts[0].size());
  EXPECT_EQ(h->timestamp, cfg->startTimestamp + 960);
  EXPECT_EQ(h->payloadSize, 50u);
  EXPECT_FALSE(h->marker);
}

TEST(SrReporter, ReportsAtMostOnceASecondWithCname) {
  auto cfg = std::make_shared<RtpPacketizationConfig>(9, "my-cname", 111, 48000);
  auto p = std::make_shared<AudioRtpPacketizer>(cfg);
  p->addToChain(std::make_shared<RtcpSrReporter>(cfg));
  Ctx ctx;
  int reports = 0;
  // The frames are sent at 0 to 2980 ms, so with a second or more between reports at most three
  // fit.
  for (int i = 0; i < 150; ++i) {  // 3 s of 20 ms frames
    auto out = send(*p, binary(40, 1), ctx, i * 20);
    for (auto& m : out) {
      if (!isRtcp(m.data(), m.size())) continue;
      reports++;
      auto r = rtcp::parse(m.data(), m.size());
      ASSERT_TRUE(r.valid);
      EXPECT_EQ(r.senderSsrc.value(), 9u);
      // The report already counts the frame sent in the same call, hence i + 1. Octets are payload
      // only: 40 per packet, without headers.
      EXPECT_EQ(r.senderInfo->packetCount, uint32_t(i + 1));
      EXPECT_EQ(r.senderInfo->octetCount, uint32_t(40 * (i + 1)));
      ASSERT_EQ(r.cnames.size(), 1u);
      EXPECT_EQ(r.cnames[0].second, "my-cname");
    }
  }
  EXPECT_EQ(reports, 3);
}

TEST(NackResponder, ResendsStoredPacketsAndForgetsBeyondItsWindow) {
  auto cfg = std::make_shared<RtpPacketizationConfig>(0x55, "c", 96, 90000);
  auto p = std::make_shared<RtpPacketizer>(cfg);
  auto nack = std::make_shared<RtcpNackResponder>(512);
  p->addToChain(nack);
  Ctx ctx;
  uint16_t first = cfg->sequenceNumber;
  for (int i = 0; i < 600; ++i) send(*p, binary(5, uint8_t(i)), ctx);
  // The first 88 of the 600 packets have been pushed out, so the oldest one kept is first + 88.
  // The request straddles that edge: first and first + 87 are gone, first + 88 and first + 599 are
  // resent in that order.
  uint16_t oldest = uint16_t(first + 600 - 512);
  binary req = rtcp::buildNack(1, 0x55, {first, uint16_t(oldest - 1), oldest, uint16_t(first + 599)});
  nack->runIncomingRtcp(req, ctx.make());
  ASSERT_EQ(ctx.raw.size(), 2u) << "only the last 512 packets are kept";
  EXPECT_EQ(parseRtp(ctx.raw[0].data(), ctx.raw[0].size())->sequence, oldest);
  EXPECT_EQ(parseRtp(ctx.raw[1].data(), ctx.raw[1].size())->sequence, uint16_t(first + 599));
  // A NACK for another SSRC is not ours.
  nack->runIncomingRtcp(rtcp::buildNack(1, 0x66, {oldest}), ctx.make());
  EXPECT_EQ(ctx.raw.size(), 2u);
}

TEST(PliHandler, FiresForItsOwnSsrcOnly) {
  int calls = 0;
  PliHandler h([&] { calls++; });
  Ctx ctx;
  MediaContext c = ctx.make();
  // The handler compares the SSRC a PLI names with this one.
  c.localSsrc = 0x77;
  h.runIncomingRtcp(rtcp::buildPli(1, 0x78), c);
  EXPECT_TRUE(ctx.deferred.empty());
  h.runIncomingRtcp(rtcp::buildPli(1, 0x77), c);
  // The callback is queued through defer, not called during RTCP handling, so calls changes only
  // once the test runs it.
  ASSERT_EQ(ctx.deferred.size(), 1u);
  ctx.deferred[0]();
  EXPECT_EQ(calls, 1);
}

// The chain acts on the parse it is handed (made once per packet by the connection), not on its own
// parse of the bytes: here the bytes are a receiver report, the parse names a NACK and a PLI.
TEST(MediaHandlerChain, RtcpHandlersActOnTheParseTheyAreHanded) {
  auto cfg = std::make_shared<RtpPacketizationConfig>(0x55, "c", 96, 90000);
  auto p = std::make_shared<RtpPacketizer>(cfg);
  auto nack = std::make_shared<RtcpNackResponder>(16);
  int plis = 0;
  p->addToChain(nack);
  p->addToChain(std::make_shared<PliHandler>([&] { plis++; }));
  Ctx ctx;
  uint16_t first = cfg->sequenceNumber;
  for (int i = 0; i < 3; ++i) send(*p, binary(5, uint8_t(i)), ctx);
  const binary bytes = rtcp::buildReceiverReport(1, {});
  rtcp::Parsed parsed;
  // Each entry pairs the media SSRC with one lost sequence number; here the second of the three
  // stored packets.
  parsed.nacks = {{0x55, uint16_t(first + 1)}};
  parsed.plis = {0x55};
  p->runIncomingRtcp(bytes, parsed, ctx.make());
  ASSERT_EQ(ctx.raw.size(), 1u);
  EXPECT_EQ(parseRtp(ctx.raw[0].data(), ctx.raw[0].size())->sequence, uint16_t(first + 1));
  ASSERT_EQ(ctx.deferred.size(), 1u);
  ctx.deferred[0]();
  EXPECT_EQ(plis, 1);
  // The bytes alone ask for nothing; a malformed packet runs no handler.
  p->runIncomingRtcp(bytes, ctx.make());
  binary broken = rtcp::buildNack(1, 0x55, {first});
  // Dropping a byte makes the packet shorter than its header declares. The packet it asks for is
  // still stored, so a handler that ran would add a second entry to ctx.raw.
  broken.pop_back();
  p->runIncomingRtcp(broken, ctx.make());
  EXPECT_EQ(ctx.raw.size(), 1u);
  EXPECT_EQ(ctx.deferred.size(), 1u);
}
