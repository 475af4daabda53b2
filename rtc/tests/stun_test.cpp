/*
 * Builds STUN messages with Builder, reads them back with parse() and compares the attributes. The
 * structure is judged by parse(), while checkIntegrity() and checkFingerprint() are separate steps
 * on a parsed message, so altered contents can still parse and then fail the checks.
 * sampleRequest() supplies the valid message that several tests copy and damage at fixed byte
 * offsets.
 */
#include <gtest/gtest.h>

#include "rtc/stun.h"

using namespace rtc;
using namespace rtc::stun;

// The order of the adds matters: USERNAME comes first, so its header is at bytes 20 to 23 and its
// value starts at byte 24. The tests below patch those offsets.
static binary sampleRequest(std::string_view key) {
  TransactionId tid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  Builder b(kBinding, kRequest, tid);
  b.add(kUsername, "evtj:h6vY");
  b.addU32(kPriority, 0x6e0001ff);
  b.addU64(kIceControlled, 0x932ff9b151263b36ull);
  // A flag attribute: it has no value, so being present is the whole message and the length is 0.
  b.add(kUseCandidate, nullptr, 0);
  return b.finish(key, true);
}

TEST(Stun, BuildParseRoundTripWithIntegrityAndFingerprint) {
  binary m = sampleRequest("VOkJxbRl1RmTxUk/WvJxBt");
  auto p = parse(m.data(), m.size());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->method, kBinding);
  EXPECT_EQ(p->cls, kRequest);
  EXPECT_EQ(p->string(kUsername).value(), "evtj:h6vY");
  EXPECT_EQ(p->u32(kPriority).value(), 0x6e0001ffu);
  EXPECT_EQ(p->u64(kIceControlled).value(), 0x932ff9b151263b36ull);
  EXPECT_TRUE(p->has(kUseCandidate));
  EXPECT_TRUE(checkIntegrity(*p, "VOkJxbRl1RmTxUk/WvJxBt"));
  EXPECT_FALSE(checkIntegrity(*p, "wrong"));
  EXPECT_TRUE(checkFingerprint(*p));
}

TEST(Stun, TamperedBytesFailTheChecks) {
  binary m = sampleRequest("pw");
  // Byte 25 is the second character of the value, the 'v' of "evtj". No length changes, so parse()
  // still succeeds and just the checks fail.
  m[25] ^= 1;  // inside USERNAME
  auto p = parse(m.data(), m.size());
  ASSERT_TRUE(p);
  EXPECT_FALSE(checkIntegrity(*p, "pw"));
  EXPECT_FALSE(checkFingerprint(*p));
}

TEST(Stun, XorAddressesRoundTripBothFamilies) {
  // One address of each family: IPv4 is XORed with the magic cookie alone, IPv6 with cookie and
  // transaction id, so the parser needs the id of the same message.
  for (const char* ip : {"192.0.2.1", "2001:db8:1234:5678:11:2233:4455:6677"}) {
    Address a = *Address::parseIp(ip, 32853);
    Builder b(kBinding, kSuccess, randomTransactionId());
    b.addXorAddress(kXorMappedAddress, a);
    binary m = b.finish("", false);
    auto p = parse(m.data(), m.size());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->xorAddress(kXorMappedAddress).value(), a) << ip;
  }
}

// Each case breaks one thing in a copy of a valid message, so a rejection can be traced to that
// rule.
TEST(Stun, MalformedMessagesAreRejected) {
  binary good = sampleRequest("pw");
  struct Case {
    const char* name;
    binary bytes;
  };
  std::vector<Case> cases;
  // 19 bytes are one short of the fixed 20-byte header.
  cases.push_back({"short", binary(good.begin(), good.begin() + 19)});
  binary cookie = good;
  cookie[4] ^= 0xFF;
  cases.push_back({"cookie", cookie});
  binary len = good;
  // Adding 4 keeps the length a multiple of four, so it is the missing bytes that must be noticed,
  // not the alignment.
  wr16(len.data() + 2, uint16_t(rd16(len.data() + 2) + 4));
  cases.push_back({"length past end", len});
  binary attrLen = good;
  // Bytes 22 and 23 hold the length of the first attribute; 0xFFF0 claims 65520 bytes, far past
  // the end.
  wr16(attrLen.data() + 22, 0xFFF0);
  cases.push_back({"attribute past end", attrLen});
  binary trailing = good;
  trailing.insert(trailing.end(), {0, 0, 0, 0});
  // The four zero bytes form an empty attribute of type 0. The header length is refreshed to cover
  // them, which leaves their place behind FINGERPRINT as the error.
  wr16(trailing.data() + 2, uint16_t(trailing.size() - 20));
  cases.push_back({"attribute after fingerprint", trailing});
  binary top = good;
  // A STUN message starts with two zero bits, which tell it apart from other traffic on the same
  // port.
  top[0] |= 0x80;
  cases.push_back({"top bits", top});
  for (auto& c : cases) EXPECT_FALSE(parse(c.bytes.data(), c.bytes.size())) << c.name;
}

TEST(Stun, ErrorCodeAndLongTermKey) {
  Builder b(kAllocate, kError, randomTransactionId());
  b.addErrorCode(401, "Unauthorized");
  b.add(kRealm, "realm");
  binary m = b.finish("", true);
  auto p = parse(m.data(), m.size());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->cls, kError);
  EXPECT_EQ(p->method, kAllocate);
  EXPECT_EQ(p->errorCode(), 401);
  // The long-term key is an MD5 digest, hence 16 bytes whatever the lengths of the inputs.
  EXPECT_EQ(longTermKey("user", "realm", "pass").size(), 16u);
}
