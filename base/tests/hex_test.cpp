/*
 * Checks the hex writers and the strict decoder against fixed cases, then against every byte
 * value. The table runs each text through isHex and decodeHex in both case modes, so the two must
 * agree on what is valid. The last test feeds the writer's output to the decoder and compares
 * hexDigitValue with a plain calculation for every char.
 */
#include "base/hex.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(Hex, LowerHexOfBytesAboveSeven) {
  const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff, 0x80};
  EXPECT_EQ(app::lowerHex(bytes, sizeof bytes), "000fa5ff80");
  EXPECT_EQ(app::lowerHex(std::string_view("\x7f\x80\xfe", 3)), "7f80fe");  // char may be signed
  EXPECT_EQ(app::lowerHex(Bytes{0xde, 0xad}), "dead");
  EXPECT_EQ(app::lowerHex(nullptr, 0), "");
}

TEST(Hex, ColonUpperHexIsTheFingerprintForm) {
  const unsigned char bytes[] = {0x0a, 0xbc, 0xff};
  EXPECT_EQ(app::colonUpperHex(bytes, sizeof bytes), "0A:BC:FF");
  EXPECT_EQ(app::colonUpperHex(bytes, 1), "0A");
  EXPECT_EQ(app::colonUpperHex(nullptr, 0), "");
}

TEST(Hex, DecodeIsStrict) {
  struct Case {
    std::string text;
    // The same two answers are expected from isHex and from decodeHex having a value. An empty
    // text is valid and decodes to an empty vector, which differs from the missing value of a
    // refused text.
    bool anyCase, lowerCase;  // decodes with HexCase::Any, with HexCase::Lower
    Bytes bytes;
  } cases[] = {
      {"", true, true, {}},
      {"00ff7a", true, true, {0x00, 0xff, 0x7a}},
      {"09afAF", true, false, {0x09, 0xaf, 0xaf}},
      {"ABCDEF", true, false, {0xab, 0xcd, 0xef}},
      {"abc", false, false, {}},  // odd length
      {"a", false, false, {}},
      {"0g", false, false, {}},  // the letter after f
      {"G0", false, false, {}},
      {" 0", false, false, {}},
      {"0x", false, false, {}},
      {"+1", false, false, {}},
      {"/0:0", false, false, {}},  // the characters on either side of the digits
      {"@0`0", false, false, {}},
      {std::string("0\0", 2), false, false, {}},
      {"\xc3\xa9", false, false, {}},  // bytes above 0x7f
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(app::isHex(c.text), c.anyCase);
    EXPECT_EQ(app::isHex(c.text, app::HexCase::Lower), c.lowerCase);
    auto any = app::decodeHex(c.text);
    ASSERT_EQ(any.has_value(), c.anyCase);
    if (any) {
      EXPECT_EQ(*any, c.bytes);
    }
    auto lower = app::decodeHex(c.text, app::HexCase::Lower);
    ASSERT_EQ(lower.has_value(), c.lowerCase);
    if (lower) {
      EXPECT_EQ(*lower, c.bytes);
    }
  }
}

TEST(Hex, EveryByteRoundTrips) {
  Bytes all(256);
  for (size_t i = 0; i < all.size(); ++i) all[i] = uint8_t(i);
  const std::string text = app::lowerHex(all);
  ASSERT_EQ(text.size(), 512u);
  EXPECT_EQ(app::decodeHex(text, app::HexCase::Lower), all);
  std::string upper = text;
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(app::decodeHex(upper), all);
  for (int c = 0; c < 256; ++c) {
    // From 128 on, ch is negative where char is signed, so this also covers a digit lookup that
    // must not index with a negative number.
    const char ch = char(c);
    const int expected = ch >= '0' && ch <= '9'   ? ch - '0'
                         : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                         : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                  : -1;
    EXPECT_EQ(app::hexDigitValue(ch), expected) << c;
  }
}

}  // namespace
