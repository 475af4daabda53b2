/*
 * Pins the exact output of the functions that turn ids, codes, seconds and raw text into what the
 * user reads, and of the parsers beside them. Two pieces of program-wide state matter: the
 * language, which Ui sets for one scope, and the server's country names, which the test that sets
 * them must empty again. A test that depends on the language creates its Ui before the first call
 * it checks.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "core/display_texts.h"
#include "core/settings.h"
#include "resources/language.h"

namespace {

// Sets both language globals for one scope. The destructor puts back 0, not the earlier values, so
// two of these must not overlap: once an inner one ended, the rest of the outer scope would run in
// language 0.
struct Ui {
  explicit Ui(int language) {
    app::uiLanguage = language;
    app::settings.language = language;
  }
  ~Ui() {
    app::uiLanguage = 0;
    app::settings.language = 0;
  }
};

TEST(DisplayTexts, CountryNamesById) {
  // Id 4 is also built in and 99 is not, so one call covers the whole lookup order: built-in name,
  // then the server's, then "Country" with the number.
  app::setCountryNames({{4, u"KSA (server)"}, {99, u"Atlantis"}, {30, u"Qatar"}});
  {
    Ui ui(0);
    EXPECT_EQ(app::countryName(0), u"Other");
    EXPECT_EQ(app::countryName(4), u"Saudi Arabia");  // built-in names win over the server's
    EXPECT_EQ(app::countryName(24), u"United Arab Emirates");
    EXPECT_EQ(app::countryName(25), u"United States");
    EXPECT_EQ(app::countryName(99), u"Atlantis");
    EXPECT_EQ(app::countryName(98), u"Country 98");
    EXPECT_EQ(app::countryName(-1), u"Country -1");
  }
  {
    Ui ui(1);
    EXPECT_EQ(app::countryName(1), u"سوريا");
    EXPECT_EQ(app::countryName(14), u"سلطنة عمان");
    // Id 0 and the numbered fallback stay English in the Arabic interface too.
    EXPECT_EQ(app::countryName(0), u"Other");
    EXPECT_EQ(app::countryName(77), u"Country 77");
  }
  // The names outlive the test, so they are emptied here. Id 99 falling back to its number shows
  // that the call replaces the old map instead of adding to it.
  app::setCountryNames({});
  EXPECT_EQ(app::countryName(99), u"Country 99");
}

TEST(DisplayTexts, CountryNamesByCode) {
  // Upper and lower case are equal in a code, and an unknown, empty or three-letter one gives an
  // empty text. KM and MR keep their English names in Arabic. Names by code are not those by id:
  // AE reads "UAE" here, id 24 "United Arab Emirates".
  struct Case {
    const char* code;
    std::u16string english, arabic;
  } cases[] = {
      {"sy", u"Syria", u"سوريا"},
      {"SA", u"Saudi Arabia", u"السعودية"},
      {"IL", u"Palestine", u"فلسطين"},
      {"PS", u"Palestine", u"فلسطين"},
      {"AE", u"UAE", u"الامارات العربية المتحدة"},
      {"Co", u"Colombia", u"كولومبيا"},
      {"KM", u"Comoros", u"Comoros"},
      {"MR", u"Mauritania", u"Mauritania"},
      {"GB", u"United Kingdom", u"المملكة المتحدة"},
      {"EH", u"Western Sahara", u"الصحراء الغربية"},
      {"ZW", u"Zimbabwe", u"زيمبابوي"},
      {"AF", u"Afghanistan", u"أفغانستان"},
      {"XX", u"", u""},
      {"", u"", u""},
      {"SYR", u"", u""},
  };
  for (const auto& c : cases) {
    {
      Ui ui(0);
      EXPECT_EQ(app::countryNameByCode(c.code), c.english) << c.code;
    }
    Ui ui(1);
    EXPECT_EQ(app::countryNameByCode(c.code), c.arabic) << c.code;
  }
}

TEST(DisplayTexts, DurationsInEnglish) {
  Ui ui(0);
  // Only hours bring a second unit along: 3660 gives hour and minute, but 90000 (86400 + 3600) is
  // just "1 day" and 61 just "1 minute". Remainders are cut, not rounded, so 7199 stays at 59
  // minutes. Negative input counts as 0.
  struct Case {
    int64_t seconds;
    std::u16string text;
  } cases[] = {
      {-5, u"0 seconds"},
      {0, u"0 seconds"},
      {1, u"1 second"},
      {59, u"59 seconds"},
      {61, u"1 minute"},
      {3600, u"1 hour"},
      {3660, u"1 hour and 1 minute"},
      {7199, u"1 hour and 59 minutes"},
      {90000, u"1 day"},
      {1209600, u"2 weeks"},
      {INT64_MAX, u"15250284452471 weeks"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::durationWords(c.seconds), c.text) << c.seconds;
}

TEST(DisplayTexts, DurationsInArabicUsePluralsFromThreeToTen) {
  Ui ui(1);
  EXPECT_EQ(app::durationWords(3 * 86400), u"3 أيام");
  EXPECT_EQ(app::formatUnitCount(10, u"يوم", u"أيام", u"day"), u"10 أيام");
  EXPECT_EQ(app::durationWords(2 * 3600), u"2 ساعة");
  // Minutes keep the singular word even at 5, unlike seconds, days and weeks, which switch to the
  // plural.
  EXPECT_EQ(app::durationWords(5 * 60), u"5 دقيقة");
  EXPECT_EQ(app::durationWords(3600 + 120), u"1 ساعة و 2 دقيقة");
  EXPECT_EQ(app::durationWords(4), u"4 ثوانٍ");
  EXPECT_EQ(app::durationWords(3 * 604800), u"3 أسابيع");
  EXPECT_EQ(app::formatUnitCount(11, u"يوم", u"أيام", u"day"), u"11 يوم");
  EXPECT_EQ(app::formatUnitCount(2, u"يوم", u"أيام", u"day"), u"2 يوم");
}

TEST(DisplayTexts, DurationTexts) {
  // The form is [days.]hours:minutes:seconds, so "1.02:03:04" is 86400 + 7200 + 180 + 4 = 93784.
  // Failure is -1, yet a negative hour is accepted, so a result below 0 is not always a failure.
  // Blanks may precede a number but not follow it.
  struct Case {
    const char* text;
    int64_t seconds;
  } cases[] = {
      {"1.02:03:04", 93784},
      {"02:03:04", 7384},
      {"0:0:0", 0},
      {"02:03", -1},
      {"3.", -1},
      {"3.5", -1},
      {"", -1},
      {"a:b:c", -1},
      {" 1: 2: 3", 3723},
      {"1 :2:3", -1},
      {"1:2:3junk", 3723},
      {"x.1:2:3", 3723},  // no day digits give 0 days
      {"1:2.5:3", -1},    // the first "." comes after the first ":"
      {"-1:0:0", -3600},
      {"2562047788015215:30:8", -1},  // one second beyond the 64-bit range
      {"99999999999999999999999:0:0", -1},
      {"0:0:99999999999999999999999", -1},
      {"99999999999999999999.0:0:0", -1},
      {"2562047788015215:30:7", INT64_MAX},
      {"106751991167301.0:0:0", -1},
      {"0:0:9223372036854775807", INT64_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(app::parseDurationSeconds(c.text), c.seconds) << c.text;
}

TEST(DisplayTexts, Colours) {
  const uint32_t fallback = 0x00123456;
  // The text is red, green, blue, while the result holds red in the lowest byte: FF 80 00 becomes
  // 0x000080FF.
  EXPECT_EQ(app::parseColor("#FF8000", fallback), 0x000080FFu);
  EXPECT_EQ(app::parseColor("#0000ff", fallback), 0x00FF0000u);
  EXPECT_EQ(app::parseColor("#F80", fallback), fallback);
  EXPECT_EQ(app::parseColor("FF8000", fallback), fallback);
  EXPECT_EQ(app::parseColor("FF80001", fallback), fallback);
  EXPECT_EQ(app::parseColor("", fallback), fallback);
  EXPECT_EQ(app::parseColor("#12345G", fallback), 0x00452301u);  // leading digits only: 0x12345
  EXPECT_EQ(app::parseColor("#zzzzzz", fallback), 0u);           // no digits read as 0
  // Only the low 24 bits of the number count, so the leading AA is dropped and BB CC DD is swapped
  // to DDCCBB.
  EXPECT_EQ(app::parseColor("#AABBCCDD", fallback), 0x00DDCCBBu);
  EXPECT_EQ(app::parseColor("#FFFFFFFFFF", fallback), 0x00FFFFFFu);  // saturates like strtoul
}

TEST(DisplayTexts, CodePageRepair) {
  const std::u16string arabic = u"مرحبا بكم في الغرفة";
  const std::string utf8 = app::utf16ToUtf8(arabic);
  // Genuine text stays as it is.
  EXPECT_EQ(app::utf8ToUtf16Repaired(utf8), arabic);
  EXPECT_EQ(app::utf8ToUtf16Repaired("plain ascii"), u"plain ascii");
  EXPECT_EQ(app::utf8ToUtf16Repaired(""), u"");

  // UTF-8 bytes once read as code page 1256 and stored as UTF-8 again come back.
  std::string once = app::utf16ToUtf8(app::cp1256ToUtf16(utf8));
  // Guards the test itself: if the damage step changed nothing, the repair check below would prove
  // nothing.
  ASSERT_NE(once, utf8);
  EXPECT_EQ(app::utf8ToUtf16Repaired(once), arabic);
  // Twice damaged text is repaired in two rounds; three times is beyond the limit.
  std::string twice = app::utf16ToUtf8(app::cp1256ToUtf16(once));
  EXPECT_EQ(app::utf8ToUtf16Repaired(twice), arabic);
  std::string thrice = app::utf16ToUtf8(app::cp1256ToUtf16(twice));
  // Two rounds undo two of the three layers, which leaves the text as it was after the first
  // damage.
  EXPECT_EQ(app::utf8ToUtf16Repaired(thrice), app::utf8ToUtf16(once));

  // Text with a character outside the code page, or invalid UTF-8, is left alone.
  EXPECT_EQ(app::utf8ToUtf16Repaired("\xF0\x9F\x98\x80"), u"\U0001F600");
  // These letters do exist in the code page, but their bytes E9 74 E9 are not valid UTF-8, so no
  // repair takes place.
  EXPECT_EQ(app::utf8ToUtf16Repaired("\xC3\xA9t\xC3\xA9"), u"été");
}

TEST(DisplayTexts, CodePageTableIsABijection) {
  // Getting every byte back proves that no two bytes share a character.
  for (int b = 0; b < 256; ++b) {
    std::string one(1, char(b));
    std::u16string wide = app::cp1256ToUtf16(one);
    ASSERT_EQ(wide.size(), 1u);
    auto back = app::utf16ToCp1256(wide);
    ASSERT_TRUE(back) << b;
    EXPECT_EQ(*back, one) << b;
  }
  EXPECT_FALSE(app::utf16ToCp1256(u"\u4E2D"));
  EXPECT_FALSE(app::utf16ToCp1256(u"\uFFFD"));
  // Fixed values are needed as well, since a table with two entries swapped would still pass the
  // round trip.
  EXPECT_EQ(app::cp1256ToUtf16("\xC7\xE1"), u"ال");
}

TEST(DisplayTexts, IsoTimestampsAndClock) {
  auto t = app::readIsoTimestamp("2024-03-05T07:08:09.123Z");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->year, 2024);
  EXPECT_EQ(t->month, 3);
  EXPECT_EQ(t->day, 5);
  EXPECT_EQ(t->hour, 7);
  EXPECT_EQ(t->minute, 8);
  EXPECT_EQ(t->second, 9);
  // Date, "T" and all three time fields are required.
  EXPECT_FALSE(app::readIsoTimestamp("2024-03-05"));
  EXPECT_FALSE(app::readIsoTimestamp("2024-03-05 07:08:09"));
  EXPECT_FALSE(app::readIsoTimestamp("2024-03-05T07:08"));
  EXPECT_FALSE(app::readIsoTimestamp(""));
  EXPECT_TRUE(app::readIsoTimestamp("99999999999-1-1T0:0:0"));  // out of range: the caller rejects it
  EXPECT_EQ(app::clockText(7, 5), u"07:05");
  EXPECT_EQ(app::clockText(23, 59), u"23:59");
}

}  // namespace
