// Release version texts and their order, and the digest texts that name download paths.
#include <gtest/gtest.h>

#include <string>

#include "update/update_digest.h"
#include "update/update_version.h"

namespace {

// Accepted texts have three or four dot-separated parts of one to five digits, each at most 65535.
// A missing fourth part reads as 0, so "1.0.100" becomes {1, 0, 100, 0}.
TEST(ReleaseVersion, ParsesOnlyStrictTexts) {
  struct Case {
    const char* text;
    bool ok;
    app::ReleaseVersion parts;
  };
  const Case cases[] = {
      {"1.0.100", true, {{1, 0, 100, 0}}},
      {"1.2.3.4", true, {{1, 2, 3, 4}}},
      {"0.0.0", true, {{0, 0, 0, 0}}},
      {"65535.65535.65535.65535", true, {{65535, 65535, 65535, 65535}}},
      {"00001.2.3", true, {{1, 2, 3, 0}}},  // five digits, leading zeros allowed
      {"", false, {}},
      {"1", false, {}},
      {"1.2", false, {}},
      {"1..2.3", false, {}},
      {".1.2.3", false, {}},
      {"1.2.3.", false, {}},
      {"1.2.3.4.5", false, {}},
      {"1.2.3.exe", false, {}},
      {"1.2.65536", false, {}},
      {"1.2.000001", false, {}},  // six digits even though the value is small
      {"1.2.99999", false, {}},
      {"1.2.-3", false, {}},
      {"1.2.3 ", false, {}},
      {" 1.2.3", false, {}},
      {"1,2,3", false, {}},
      {"v1.2.3", false, {}},
  };
  // Rejected texts are judged by the return value alone; what the parser leaves in v is compared
  // just for accepted ones.
  for (const Case& c : cases) {
    app::ReleaseVersion v;
    EXPECT_EQ(app::parseReleaseVersion(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v.parts, c.parts.parts) << c.text;
    }
  }
  // An embedded NUL is not a digit.
  app::ReleaseVersion v;
  // The explicit length 6 keeps the NUL in the string. Built from the bare literal it would end at
  // the NUL and become "1.2.3", which is accepted.
  EXPECT_FALSE(app::parseReleaseVersion(std::string("1.2.3\0", 6), v));
}

// Equal versions are not newer in either direction, so the running release does not count as an
// update to itself.
TEST(ReleaseVersion, OrderDecidedByFirstDifferingPart) {
  struct Case {
    const char* offered;
    const char* running;
    bool newer;
  };
  const Case cases[] = {
      {"1.0.100", "1.0.99", true},  // numeric, not textual
      {"1.0.99", "1.0.100", false}, {"1.0.0", "1.0.0", false},
      {"1.0.0.0", "1.0.0", false},  // a missing revision is 0
      {"1.0.0.1", "1.0.0", true},   {"2.0.0", "1.65535.65535.65535", true},
      {"1.9.9", "2.0.0", false},    {"1.2.3.4", "1.2.3.5", false},
  };
  for (const Case& c : cases) {
    app::ReleaseVersion a, b;
    // A failed parse stops the test here, because comparing a half-filled version would say
    // nothing about the order.
    ASSERT_TRUE(app::parseReleaseVersion(c.offered, a)) << c.offered;
    ASSERT_TRUE(app::parseReleaseVersion(c.running, b)) << c.running;
    EXPECT_EQ(app::isNewerVersion(a, b), c.newer) << c.offered << " vs " << c.running;
  }
}

TEST(UpdateDigest, LowerHexSha256Only) {
  const std::string good = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_TRUE(app::isLowerHexSha256(good));
  EXPECT_TRUE(app::isLowerHexSha256(std::string(64, '0')));
  // The last rows keep the length at 64 and spoil just the final character: 'g' follows 'f' and
  // '/' precedes '0' in ASCII, so an off-by-one range or a scan that stops early shows up.
  const std::string bad[] = {
      "",
      good.substr(1),
      good + "0",
      "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD",
      std::string(64, 'G'),
      "../payload.exe",
      good.substr(0, 63) + "g",
      good.substr(0, 63) + "/",
      good.substr(0, 63) + std::string(1, '\0'),
  };
  for (const std::string& b : bad) EXPECT_FALSE(app::isLowerHexSha256(b)) << b;
}

// The million-character input covers hashing over many blocks: 1000000 / 64 = 15625 full blocks,
// with the padding in one more. "abc" and the empty text fit in a single block.
TEST(UpdateDigest, Sha256HexMatchesStandardVectors) {
  EXPECT_EQ(app::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(app::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(app::sha256Hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
