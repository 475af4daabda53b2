// The protocol-buffer subset: varints, the strict field reader, the exact bytes of every request
// and the fields taken from the responses.
#include <gtest/gtest.h>

#include <string>

#include "media_server_client/signal_codec.h"

using namespace lk;

namespace {

// Takes ints, so that values above 0x7f can be listed without a cast at each one.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(char(v));
  return s;
}

// A bare varint without a tag. The tests use it to build tags and lengths by hand, which is how
// the damaged fields are made.
std::string varint(uint64_t v) {
  std::string s;
  appendVarint(s, v);
  return s;
}

// A complete field: tag, length and contents. Expected requests are nested from it, so the
// comparison covers the nesting and the field order byte by byte.
std::string bytesField(uint32_t n, const std::string& v) {
  std::string s;
  appendBytesField(s, n, v);
  return s;
}

std::string varintField(uint32_t n, uint64_t v) {
  std::string s;
  appendVarintField(s, n, v);
  return s;
}

// Every field of a message, or the count before the reader failed.
std::vector<Field> readAll(const std::string& m, bool* error = nullptr) {
  FieldReader r(m);
  std::vector<Field> out;
  Field f;
  while (r.next(f)) out.push_back(f);
  // The loop ends the same way at a clean end and at damage; just the error flag tells them apart.
  if (error) *error = r.error();
  return out;
}

}  // namespace

// Seven bits go into each byte, the lowest group first, with the high bit set while more follow.
// 300 is 2 x 128 + 44, so the bytes are 44 | 0x80 = 0xac and then 0x02. The largest value takes
// ten bytes, the last holding bit 63 alone.
TEST(SignalCodec, VarintEncoding) {
  struct Case {
    uint64_t value;
    std::string encoded;
  } cases[] = {
      {0, bytes({0})},
      {1, bytes({1})},
      {127, bytes({0x7f})},
      {128, bytes({0x80, 0x01})},
      {300, bytes({0xac, 0x02})},
      {UINT64_MAX, bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(varint(c.value), c.encoded) << c.value;
    // The same bytes are read back, so writer and reader are checked against the table and not
    // just against each other.
    FieldReader r(c.encoded);
    uint64_t back = 0;
    ASSERT_TRUE(r.readVarint(back)) << c.value;
    EXPECT_EQ(back, c.value);
  }
}

// Nine bytes carry 63 bits, which leaves room for one more bit in the tenth: 1 is the highest
// value allowed there, and 2 would be bit 64. Empty input is an error here, unlike a message that
// ends between fields.
TEST(SignalCodec, VarintRejectsOverflowAndTruncation) {
  struct Case {
    const char* what;
    std::string input;
  } cases[] = {
      {"tenth byte above 1", bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02})},
      {"eleventh continuation byte", bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 0x00})},
      {"runs out of bytes", bytes({0x80, 0x80})},
      {"empty", std::string()},
  };
  for (const auto& c : cases) {
    FieldReader r(c.input);
    uint64_t v;
    EXPECT_FALSE(r.readVarint(v)) << c.what;
    EXPECT_TRUE(r.error()) << c.what;
  }
}

TEST(SignalCodec, ReaderDecodesEveryWireType) {
  std::string m = varintField(1, 150) + bytesField(2, "abc");
  // A tag is the field number shifted left by 3, plus the wire type: 3 << 3 | 1 is 25, a fixed
  // 64-bit value. The bytes are little-endian, so the first one, 1, ends up lowest.
  m += varint(3 << 3 | 1) + bytes({1, 2, 3, 4, 5, 6, 7, 8});
  m += varint(4 << 3 | 5) + bytes({0xff, 0xff, 0xff, 0xff});
  FieldReader r(m);
  Field f;
  ASSERT_TRUE(r.next(f));
  EXPECT_EQ(f.number, 1u);
  EXPECT_EQ(f.wireType, 0u);
  EXPECT_EQ(f.value, 150u);
  ASSERT_TRUE(r.next(f));
  EXPECT_EQ(f.number, 2u);
  EXPECT_EQ(f.wireType, 2u);
  EXPECT_EQ(r.span(f), "abc");
  ASSERT_TRUE(r.next(f));
  EXPECT_EQ(f.value, 0x0807060504030201ull);
  ASSERT_TRUE(r.next(f));
  EXPECT_EQ(f.value, 0xffffffffull);  // zero-extended
  EXPECT_FALSE(r.next(f));
  EXPECT_FALSE(r.error());  // a clean end is no error
}

// Each tail follows one good field, so the expected result is that field plus an error. The
// lengths cover a modest 50 with 3 bytes left and one so large that adding it to a position would
// wrap around. 0x20000000 is 2^29, one above the highest field number.
TEST(SignalCodec, MalformedFieldsStopDecodingAfterEarlierFields) {
  const std::string good = varintField(1, 7);
  struct Case {
    const char* what;
    std::string tail;
  } cases[] = {
      {"wire type 3", varint(2 << 3 | 3)},
      {"wire type 4", varint(2 << 3 | 4)},
      {"wire type 6", varint(2 << 3 | 6)},
      {"wire type 7", varint(2 << 3 | 7)},
      {"field number 0", varint(0 << 3 | 0) + varint(1)},
      {"field number above 2^29-1", varint(uint64_t(0x20000000) << 3) + varint(1)},
      {"length past the end", varint(2 << 3 | 2) + varint(50) + "abc"},
      {"huge length", varint(2 << 3 | 2) + varint(UINT64_MAX)},
      {"short fixed64", varint(2 << 3 | 1) + "1234567"},
      {"short fixed32", varint(2 << 3 | 5) + "123"},
      {"truncated value varint", varint(2 << 3 | 0) + bytes({0x80})},
  };
  for (const auto& c : cases) {
    bool error = false;
    auto fields = readAll(good + c.tail, &error);
    ASSERT_EQ(fields.size(), 1u) << c.what;
    EXPECT_EQ(fields[0].value, 7u) << c.what;
    EXPECT_TRUE(error) << c.what;
    // Every later call fails as well.
    const std::string damaged = good + c.tail;
    FieldReader r(damaged);
    Field f;
    // Takes the good field. Both calls after it must fail, so that a caller who tries again cannot
    // resume in the middle of damaged bytes.
    r.next(f);
    EXPECT_FALSE(r.next(f)) << c.what;
    EXPECT_FALSE(r.next(f)) << c.what;
  }
}

// The a= of the SDP line is removed, since the JSON carries the bare candidate. Quotes are escaped
// to keep the JSON valid, and an empty mid becomes "0".
TEST(SignalCodec, CandidateText) {
  EXPECT_EQ(candidateToJson("a=candidate:1 1 UDP 2122252543 127.0.0.1 5000 typ host", "a1"),
            "{\"candidate\":\"candidate:1 1 UDP 2122252543 127.0.0.1 5000 typ host\",\"sdpMid\":\"a1\","
            "\"sdpMLineIndex\":0}");
  EXPECT_EQ(candidateToJson("candidate:x \"q\"", ""),
            "{\"candidate\":\"candidate:x \\\"q\\\"\",\"sdpMid\":\"0\",\"sdpMLineIndex\":0}");
}

// The outer field number selects the request: 1 offer, 2 answer, 3 trickle, 4 add track. The last
// argument of the offer maps a mid to the cid of its track, one field 4 per pair.
TEST(SignalCodec, RequestsHaveTheirExactBytes) {
  EXPECT_EQ(encodeOffer("v=0", 1, {{"a1", "ivra-a-x"}}),
            bytesField(1, bytesField(1, "offer") + bytesField(2, "v=0") + varintField(3, 1) +
                              bytesField(4, bytesField(1, "a1") + bytesField(2, "ivra-a-x"))));
  // The id of the offer answered is written even when 0.
  EXPECT_EQ(encodeAnswer("v=0", 0), bytesField(2, bytesField(1, "answer") + bytesField(2, "v=0") + varintField(3, 0)));
  EXPECT_EQ(encodeTrickle("{}", 0), bytesField(3, bytesField(1, "{}") + varintField(2, 0)));
  EXPECT_EQ(encodeTrickle("{}", 1), bytesField(3, bytesField(1, "{}") + varintField(2, 1)));

  // The kind is left at its default, audio, which yields the name microphone and leaves out the
  // size fields 4 and 5.
  AddTrackRequest audio;
  audio.cid = "ivra-a-0123456789";
  EXPECT_EQ(encodeAddTrack(audio), bytesField(4, bytesField(1, audio.cid) + bytesField(2, "microphone") +
                                                     varintField(3, 0) + varintField(8, 2) + varintField(13, 1)));
  AddTrackRequest video;
  video.kind = Kind::Video;
  video.cid = "ivra-v-1";
  video.width = 320;
  video.height = 240;
  // The part both video forms share. The encryption field 14 comes right after it and before field
  // 8, so the order is not by number, and this comparison holds the encoder to that order.
  const std::string videoHead = bytesField(1, "ivra-v-1") + bytesField(2, "camera") + varintField(3, 1) +
                                varintField(4, 320) + varintField(5, 240);
  EXPECT_EQ(encodeAddTrack(video), bytesField(4, videoHead + varintField(8, 1) + varintField(13, 1)));
  video.encrypted = true;
  EXPECT_EQ(encodeAddTrack(video),
            bytesField(4, videoHead + varintField(14, 1) + varintField(8, 1) + varintField(13, 1)));

  EXPECT_EQ(encodeSubscriptionPermission({"u1", "u2"}),
            bytesField(11, bytesField(2, varintField(2, 1) + bytesField(4, "u1")) +
                               bytesField(2, varintField(2, 1) + bytesField(4, "u2"))));
  // An empty list still produces a request: the tag 11 << 3 | 2 = 90 and a length of 0.
  EXPECT_EQ(encodeSubscriptionPermission({}), bytes({11 << 3 | 2, 0}));
  // The legacy ping puts the time straight into envelope field 14; the newer one wraps it in a
  // message of its own in field 16.
  EXPECT_EQ(encodeLegacyPing(1700000000123), varintField(14, 1700000000123));
  EXPECT_EQ(encodePing(1700000000123), bytesField(16, varintField(1, 1700000000123)));
}

TEST(SignalCodec, JoinFieldsAndDefaults) {
  std::string self = bytesField(1, "PA_self") + bytesField(2, "alice") + bytesField(11, varintField(2, 1));
  // Field 4 repeats, once per track, and just the sid in its field 1 is taken; the second text
  // inside must not disturb that.
  std::string other = bytesField(1, "PA_bob") + bytesField(2, "bob") + varintField(3, 1) +
                      bytesField(4, bytesField(1, "TR_b1") + bytesField(2, "ignored")) +
                      bytesField(4, bytesField(1, "TR_b2"));
  std::string ice = bytesField(1, "stun:127.0.0.1:3478") + bytesField(1, "turn:127.0.0.1:3478") +
                    bytesField(2, "user") + bytesField(3, "pass");
  // The timeout is 2^32 + 20 on purpose: a field of 32 bits keeps the low half, which is 20.
  std::string join = bytesField(2, self) + bytesField(3, other) + bytesField(5, ice) + varintField(6, 0) +
                     varintField(10, (uint64_t(1) << 32) + 20) + varintField(11, 5);
  JoinResponse j = readJoin(join);
  ASSERT_TRUE(j.hasSelf);
  EXPECT_EQ(j.self.sid, "PA_self");
  EXPECT_EQ(j.self.identity, "alice");
  EXPECT_TRUE(j.self.hasPermission);
  EXPECT_TRUE(j.self.canPublish);
  ASSERT_EQ(j.others.size(), 1u);
  EXPECT_EQ(j.others[0].state, 1u);
  ASSERT_EQ(j.others[0].trackSids.size(), 2u);
  EXPECT_EQ(j.others[0].trackSids[1], "TR_b2");
  EXPECT_FALSE(j.others[0].hasPermission);
  ASSERT_EQ(j.iceServers.size(), 1u);
  EXPECT_EQ(j.iceServers[0].urls.size(), 2u);
  EXPECT_EQ(j.iceServers[0].credential, "pass");
  EXPECT_FALSE(j.subscriberPrimary);
  EXPECT_EQ(j.pingTimeoutSeconds, 20);  // low 32 bits
  EXPECT_EQ(j.pingIntervalSeconds, 5);
  EXPECT_EQ(readJoin(varintField(10, UINT64_MAX)).pingTimeoutSeconds, -1);  // a negative int32

  // An empty message is a valid join with defaults. The two presence flags let the caller tell a
  // missing ping value from one sent as 0.
  JoinResponse empty = readJoin("");
  EXPECT_FALSE(empty.subscriberPrimary);  // false is the value proto3 leaves out
  EXPECT_TRUE(readJoin(varintField(6, 1)).subscriberPrimary);
  EXPECT_FALSE(empty.hasPingInterval);
  EXPECT_FALSE(empty.hasPingTimeout);
}

TEST(SignalCodec, OtherResponses) {
  // The readers return views: each message stays alive while its result is used.
  const std::string offer = bytesField(1, "offer") + bytesField(2, "v=0\r\n") + varintField(3, 7);
  // The id is what an answer has to carry back, so it is read along with the text.
  auto d = readSessionDescription(offer);
  EXPECT_EQ(d.type, "offer");
  EXPECT_EQ(d.sdp, "v=0\r\n");
  EXPECT_EQ(d.id, 7u);

  const std::string trickle = bytesField(1, "{\"candidate\":\"c\"}") + varintField(2, 1);
  auto t = readTrickle(trickle);
  EXPECT_EQ(t.candidateJson, "{\"candidate\":\"c\"}");
  EXPECT_EQ(t.target, 1u);

  // Two records with one field each: a repeated field gives one entry per occurrence, in order,
  // and nothing carries over from the first to the second.
  const std::string updateMsg = bytesField(1, bytesField(1, "PA_1")) + bytesField(1, bytesField(2, "x"));
  auto update = readParticipantUpdate(updateMsg);
  ASSERT_EQ(update.size(), 2u);
  EXPECT_EQ(update[1].identity, "x");

  const std::string published = bytesField(1, "ivra-a-1") + bytesField(2, bytesField(1, "TR_x"));
  // The cid in field 1 is what matches the answer to a pending request; the track details in field
  // 2 are passed over.
  EXPECT_EQ(readTrackPublishedCid(published), "ivra-a-1");

  // The reason is field 2 and the action field 3, so the 1 in the first field must not show up in
  // either.
  auto leave = readLeave(varintField(1, 1) + varintField(2, 2) + varintField(3, 0));
  EXPECT_EQ(leave.reason, 2u);
  EXPECT_EQ(leave.action, 0u);

  const std::string rrMsg = varintField(1, 4) + varintField(2, 3) + bytesField(3, "no") + bytesField(5, "x");
  // The number of the echo field, 5 here, is kept and tells which request was refused. Its content
  // "x" is the byte 0x78, a tag for field 15 with wire type 0 and no value behind it, so it cannot
  // be parsed. The refusal itself is still returned.
  auto rr = readRequestResponse(rrMsg);
  EXPECT_EQ(rr.reason, 3u);
  EXPECT_EQ(rr.message, "no");
  EXPECT_EQ(rr.requestField, kRequestResponseAddTrack);
  EXPECT_EQ(rr.addTrackCid, "") << "an echo that does not parse names no track";
  // The echoed add-track request names its track; another request's echo names none.
  const std::string echoed = bytesField(1, "ivra-v-1") + bytesField(2, "camera") + varintField(3, 1);
  EXPECT_EQ(readRequestResponse(varintField(2, 2) + bytesField(5, echoed)).addTrackCid, "ivra-v-1");
  EXPECT_EQ(readRequestResponse(varintField(2, 2) + bytesField(5, "")).addTrackCid, "");
  // Field 4 echoes a different request, so its inner field 1 is not taken for a cid even though it
  // has the same shape.
  EXPECT_EQ(readRequestResponse(varintField(2, 2) + bytesField(4, bytesField(1, "c"))).addTrackCid, "");
}

TEST(SignalCodec, ParticipantPermissionPresenceIsRemembered) {
  // The permission is present but leaves out the publish flag. That reads as a denial, whereas a
  // record with no permission at all makes no statement.
  const std::string subscribeOnly = bytesField(11, varintField(1, 1));
  auto p = readParticipant(subscribeOnly);
  EXPECT_TRUE(p.hasPermission);
  EXPECT_FALSE(p.canPublish);
  // A damaged record keeps what came before the damage.
  const std::string damaged = bytesField(1, "PA_1") + varint(2 << 3 | 3);
  auto q = readParticipant(damaged);
  // The damage sits after the sid, so that survives and the identity stays empty; there is no
  // error flag in this result to check.
  EXPECT_EQ(q.sid, "PA_1");
  EXPECT_TRUE(q.identity.empty());
}
