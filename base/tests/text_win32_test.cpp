// The system converters and the portable ones agree, so portable models see what Windows shows.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "base/text_win32.h"

namespace {

// The row with an inner zero byte passes its length of 3, which catches a converter that stops at
// a terminator.
TEST(TextWin32, SystemConversionMatchesPortableOnValidText) {
  const std::string cases[] = {"", "abc", "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9",
                               "\xF0\x9F\x98\x80 mixed \xC3\xA9", std::string("a\0b", 3)};
  for (const auto& s : cases) {
    std::wstring w = app::utf8ToWide(s);
    EXPECT_EQ(app::fromWide(w), app::utf8ToUtf16(s));
    EXPECT_EQ(app::wideToUtf8(w), s);
    EXPECT_EQ(app::utf16ToUtf8(app::fromWide(w)), s);
  }
}

// How many replacement characters the system writes is left open: only both ends and the presence
// of one U+FFFD are checked.
TEST(TextWin32, InvalidInputIsRepairedNotDropped) {
  std::wstring w = app::utf8ToWide(
      "a\xFF"
      "b");
  ASSERT_GE(w.size(), 3u);
  EXPECT_EQ(w.front(), L'a');
  EXPECT_EQ(w.back(), L'b');
  EXPECT_NE(w.find(wchar_t(0xFFFD)), std::wstring::npos);
  EXPECT_EQ(app::wideToUtf8(std::wstring(1, wchar_t(0xD800))).empty(), false);
}

// The second check ties the system's mapping to the portable toLowerUtf16 for the same text.
TEST(TextWin32, LowerCaseIsLanguageNeutral) {
  EXPECT_EQ(app::toLower(L"ABC \u00C9\u0391\u0416\u0627"), L"abc \u00E9\u03B1\u0436\u0627");
  EXPECT_EQ(app::fromWide(app::toLower(L"Hello \u0100")), app::toLowerUtf16(u"Hello \u0100"));
}

}  // namespace
