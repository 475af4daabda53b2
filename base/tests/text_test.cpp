/*
 * Pins down the text helpers: Base64 in both directions, percent encoding, UTF-8 length, trimming,
 * lower case, UTF-8 and UTF-16 conversion, and random ids. Most tests run a table of inputs and
 * expected outputs through one loop. Conversion from UTF-8 comes in two kinds, one that replaces
 * bad bytes and one that returns no value, and both are fed the same kinds of broken sequence. The
 * tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/text.h"

namespace {

// The last row passes its length because the literal begins with a zero byte and would otherwise
// be empty. Its 24 bits, 00 FF FE, split into 0, 15, 63 and 62, which are the digits A, P, / and
// +.
TEST(Text, Base64Table) {
  struct Case {
    std::string in, out;
  } cases[] = {{"abc", "YWJj"},
               {"ab", "YWI="},
               {"a", "YQ=="},
               {"", ""},
               {"any carnal pleas", "YW55IGNhcm5hbCBwbGVhcw=="},
               {std::string("\0\xff\xfe", 3), "AP/+"}};
  for (const auto& c : cases) EXPECT_EQ(app::base64Encode(c.in), c.out);
}

// Encoding works on bytes, so a two-byte letter gives two escapes. A slash is escaped as well, and
// a space becomes %20, not a plus sign.
TEST(Text, PercentEncodeTable) {
  struct Case {
    std::string in, out;
  } cases[] = {{"a b/c", "a%20b%2Fc"},           {"\xD8\xA7", "%D8%A7"},        {"AZaz09-._~", "AZaz09-._~"},
               {"%+&=?#", "%25%2B%26%3D%3F%23"}, {std::string("\0", 1), "%00"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(net::percentEncode(c.in), c.out);
}

TEST(Text, Utf8LengthTrimAndAsciiLower) {
  // The length counts code points, not bytes: six bytes make three letters here, and the four
  // bytes below make one.
  EXPECT_EQ(app::utf8Length("\xD8\xA7\xD8\xA8\xD8\xAA"), 3u);
  EXPECT_EQ(app::utf8Length("\xF0\x9F\x98\x80"), 1u);
  EXPECT_EQ(app::utf8Length(""), 0u);
  EXPECT_EQ(app::utf8Length("ab"), 2u);

  EXPECT_EQ(app::trim(" \t\r\n"), "");
  EXPECT_EQ(app::trim("  a  b \r\n"), "a  b");
  EXPECT_EQ(app::trim("\xC2\xA0x"), "\xC2\xA0x");  // only the four ASCII blanks are trimmed
  EXPECT_EQ(app::trim(""), "");

  // Bytes above 0x7F pass unchanged, so the capital letter C3 89 is not lowered and no multi-byte
  // sequence is broken.
  EXPECT_EQ(app::toLowerAscii("AbC-\xC3\x89\xD8\xA7Z"), "abc-\xC3\x89\xD8\xA7z");
}

TEST(Text, Utf8Utf16RoundTripAndRepair) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"A\xC3\xA9\xD8\xA7", u"A\u00e9\u0627"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(app::utf16ToUtf8(c.utf16), c.utf8);
  }
  // Invalid input: each bad byte becomes U+FFFD.
  struct Bad {
    // The first literal is split after \xFF because a hex escape would otherwise take the b as one
    // more digit.
    std::string utf8;
    std::u16string utf16;
  } bad[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xE2\x82", u"\uFFFD\uFFFD"},                      // truncated
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const auto& c : bad) EXPECT_EQ(app::utf8ToUtf16(c.utf8), c.utf16);
  // A lone surrogate, high or low, becomes one U+FFFD (EF BF BD), and the unit after it is kept.
  EXPECT_EQ(app::utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(app::utf16ToUtf8(std::u16string{char16_t(0xDC00), u'a'}),
            "\xEF\xBF\xBD"
            "a");
}

TEST(Text, StrictDecodingRefusesWhatRepairWouldReplace) {
  EXPECT_EQ(app::utf8ToUtf16Strict("A\xC3\xA9\xF0\x9F\x98\x80"), std::u16string(u"A\u00e9\U0001F600"));
  for (std::string bad :
       {"a\xFF", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xE2\x82", "\xF4\x90\x80\x80", "\x80", "\xD8"})
    EXPECT_FALSE(app::utf8ToUtf16Strict(bad).has_value()) << bad;
  // 0x7FF, 0xFFFF and 0x10FFFF are the largest values that take two, three and four bytes, so the
  // result has 1 + 2 + 3 + 4 = 10 bytes.
  std::string s;
  for (uint32_t cp : {0x41u, 0x7FFu, 0xFFFFu, 0x10FFFFu}) app::appendUtf8(s, cp);
  EXPECT_EQ(s, "A\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF");
}

TEST(Text, UnicodeLowerCase) {
  EXPECT_EQ(app::toLowerUtf16(u"ABC \u00C9\u0391\u0416\u0627Z"), u"abc \u00E9\u03B1\u0436\u0627z");
  // Capitals and small letters alternate here, so U+0101 must stay as it is while its neighbours
  // on both sides move up by one.
  EXPECT_EQ(app::toLowerUtf16(u"\u0100\u0101\u0102"), u"\u0101\u0101\u0103");  // stride-2 run
  EXPECT_EQ(app::toLowerUtf16(u"\uFF21"), u"\uFF41");                          // full-width A
  EXPECT_EQ(app::toLowerUtf16(u"already lower \U0001F600"), u"already lower \U0001F600");
}

TEST(Text, RandomHexIds) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string id = app::randomHexId();
    ASSERT_EQ(id.size(), 32u);
    for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
    seen.insert(id);
  }
  // The set drops repeats, so 50 entries mean that all the ids differ.
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace

// Unused bits before the padding must be zero, which leaves one accepted text per value. In "Zg=="
// the g is 32 (100000) and its low four bits are clear; in "Zh==" the h is 33 and the last bit is
// set, so it is refused.
TEST(Base64, DecodesCanonicalTextAndRefusesEveryOther) {
  struct Case {
    const char* text;
    bool ok;
    const char* bytes;
  } cases[] = {
      {"", true, ""},        {"Zg==", true, "f"},        {"Zm8=", true, "fo"},
      {"Zm9v", true, "foo"}, {"Zm9vYg==", true, "foob"}, {"Zm9vYmFy", true, "foobar"},
      {"Zg=", false, ""},    {"Zh==", false, ""},        {"Zm9=", false, ""},
      {"Z===", false, ""},   {"Zg==Zg==", false, ""},    {"Zm9v\n", false, ""},
      {"Zm 9", false, ""},   {"Zm9-", false, ""},
  };
  for (const Case& c : cases) {
    auto out = app::base64Decode(c.text);
    EXPECT_EQ(out.has_value(), c.ok) << c.text;
    if (out && c.ok) {
      EXPECT_EQ(*out, c.bytes) << c.text;
    }
  }
  // Holds every byte value once, the zero byte included, so the comparison has to go by length and
  // not by a terminator.
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  EXPECT_EQ(
      app::base64Decode("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+"
                        "P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+"
                        "AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/"
                        "wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w=="),
      all);
}
