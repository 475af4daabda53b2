// Helpers of the client: the signalling URL with its token encoding, the TURN credential expiry,
// random identifiers and the token scrubbing of log lines.
#include <gtest/gtest.h>

#include <set>

#include "media_server_client/lk_util.h"

using namespace lk;

namespace {

// Inverse of the user-name decoding: bytes reversed, then taken 6 bits at a time from the low end,
// 5 bits when the 6-bit group would have bits 1..4 all set.
std::string base62Encode(const std::string& text) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string bytes(text.rbegin(), text.rend());
  std::string out;
  // Holds the bits not yet written, lowest first, with their number in bits. At most 5 are left
  // when a byte is added, so 13 is the largest count.
  uint32_t acc = 0;
  unsigned bits = 0;
  size_t next = 0;
  for (;;) {
    while (bits < 6 && next < bytes.size()) {
      acc |= uint32_t(uint8_t(bytes[next++])) << bits;
      bits += 8;
    }
    if (bits == 0) break;
    // The last group goes out as one letter, its missing high bits being zero. The text must be
    // ASCII: its top bit is 0, which keeps this value at 31 or below and so inside the alphabet.
    if (next == bytes.size() && bits <= 6) {
      out.push_back(alphabet[acc & 0x3f]);
      break;
    }
    uint32_t v = acc & 0x3f;
    // There are 62 letters, so 62 and 63 have none. For 63 (111111) five bits are taken, giving
    // 31, the letter f, and the sixth bit starts the next group.
    unsigned used = (v & 0x1e) == 0x1e ? 5 : 6;
    v &= (1u << used) - 1;
    out.push_back(alphabet[v]);
    acc >>= used;
    bits -= used;
  }
  return out;
}

}  // namespace

// The base ends up with a single /rtc: trailing slashes go, an existing /rtc is not doubled, and
// any other path stays in front.
TEST(LkUtil, SignallingUrl) {
  struct Case {
    const char* base;
    const char* expectedPrefix;
  } cases[] = {
      {"ws://127.0.0.1:7880", "ws://127.0.0.1:7880/rtc?"},
      {"ws://127.0.0.1:7880///", "ws://127.0.0.1:7880/rtc?"},
      {"wss://h/rtc", "wss://h/rtc?"},
      {"wss://h/rtc/", "wss://h/rtc?"},
      {"wss://h/base/", "wss://h/base/rtc?"},
  };
  for (const auto& c : cases) {
    std::string url = signallingUrl(c.base, "t", true);
    EXPECT_EQ(url.rfind(c.expectedPrefix, 0), 0u) << c.base << " -> " << url;
  }
  EXPECT_EQ(signallingUrl("ws://h", "a b/c", false),
            "ws://h/rtc?access_token=a%20b%2Fc&protocol=15&sdk=cpp&version=0.1.0&os=windows&auto_subscribe=0"
            "&adaptive_stream=0");
  // Bytes are encoded one at a time, so the two-byte character at the end becomes two escapes. A
  // bare plus sign could be read as a space in a query.
  EXPECT_EQ(urlEncode("Az09-._~+=\xc3\xa9"), "Az09-._~%2B%3D%C3%A9");
}

// Exactly ten digits are accepted and returned as milliseconds; nine, eleven or a stray letter
// give 0.
TEST(LkUtil, TenDigitSeconds) {
  EXPECT_EQ(tenDigitSecondsMs("1700000000"), 1700000000000);
  EXPECT_EQ(tenDigitSecondsMs("170000000"), 0);
  EXPECT_EQ(tenDigitSecondsMs("17000000000"), 0);
  EXPECT_EQ(tenDigitSecondsMs("17000000x0"), 0);
}

// Two forms carry an expiry: seconds before a colon, and base62 text whose last bar-separated part
// is the seconds.
TEST(LkUtil, TurnCredentialExpiry) {
  EXPECT_EQ(turnCredentialExpiry("1700000000:alice"), 1700000000000);
  EXPECT_EQ(turnCredentialExpiry("170000000:alice"), 0);  // nine digits
  EXPECT_EQ(turnCredentialExpiry(":alice"), 0);
  EXPECT_EQ(turnCredentialExpiry(""), 0);
  EXPECT_EQ(turnCredentialExpiry(std::string(513, 'A')), 0);
  EXPECT_EQ(turnCredentialExpiry("abc$"), 0);

  const std::string good = base62Encode("RM_room|PA_abc123|1800000000");
  EXPECT_EQ(turnCredentialExpiry(good), 1800000000000) << good;
  // A further bar in the middle does no harm, as the seconds are taken after the last one.
  EXPECT_EQ(turnCredentialExpiry(base62Encode("room|PA_x|y|1900000000")), 1900000000000);
  EXPECT_EQ(turnCredentialExpiry(base62Encode("RM_room|XX_abc|1800000000")), 0);  // not PA_
  EXPECT_EQ(turnCredentialExpiry(base62Encode("RM_room|PA_abc")), 0);             // one bar
  EXPECT_EQ(turnCredentialExpiry(base62Encode("RM|PA_a|180000000")), 0);          // nine digits
}

TEST(LkUtil, RandomIdentifiers) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string h = randomHex(10);
    ASSERT_EQ(h.size(), 10u);
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(h);
    EXPECT_NE(randomNonZero(), 0u);
  }
  // Ten hex digits have 16^10 values, so a repeat among 100 draws is very unlikely; the bound
  // still tolerates a few.
  EXPECT_GT(seen.size(), 95u);
}

// The token ends at the next & or at the end of the text, so the rest of the line stays readable.
TEST(LkUtil, RedactToken) {
  EXPECT_EQ(redactToken("GET /rtc?access_token=eyJ.abc&protocol=15 HTTP/1.1"),
            "GET /rtc?access_token=***&protocol=15 HTTP/1.1");
  EXPECT_EQ(redactToken("x access_token=secret"), "x access_token=***");
  EXPECT_EQ(redactToken("nothing here"), "nothing here");
}
