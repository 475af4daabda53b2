/*
 * Compares the portable text functions with Windows itself and checks the wide-string and
 * local-time wrappers. The time tests read the real clock, so they allow for it moving on between
 * two calls; the conversion test also depends on the time zone of its environment.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "base/text.h"
#include "base/text_win32.h"
#include "core/display_texts.h"
#include "core/display_texts_win32.h"

namespace {

TEST(DisplayTextsWin32, CodePageTableMatchesTheSystem) {
  for (int b = 0; b < 256; ++b) {
    char byte = char(b);
    wchar_t wide[2] = {};
    ASSERT_EQ(MultiByteToWideChar(1256, 0, &byte, 1, wide, 2), 1) << b;
    EXPECT_EQ(char16_t(wide[0]), app::cp1256ToUtf16(std::string(1, byte))[0]) << b;
  }
  // Characters the code page lacks are refused by both.
  for (wchar_t c : {L'\x4E2D', L'\xFFFD', L'\x00E4', L'\x0410', L'\x06F1'}) {
    char out[4] = {};
    BOOL usedDefault = FALSE;
    // Without WC_NO_BEST_FIT_CHARS the system could swap in a similar letter, such as a for
    // U+00E4, and report success. usedDefault tells a real mapping from the "?" substitute.
    int n = WideCharToMultiByte(1256, WC_NO_BEST_FIT_CHARS, &c, 1, out, 4, "?", &usedDefault);
    bool systemMaps = n == 1 && !usedDefault;
    EXPECT_EQ(systemMaps, app::utf16ToCp1256(std::u16string(1, char16_t(c))).has_value()) << int(c);
  }
}

TEST(DisplayTextsWin32, RepairOverWideStrings) {
  const std::wstring arabic = L"أهلا وسهلا";
  std::string utf8 = app::wideToUtf8(arabic);
  std::string damaged = app::utf16ToUtf8(app::cp1256ToUtf16(utf8));
  EXPECT_EQ(app::utf8ToWideRepaired(damaged), arabic);
  EXPECT_EQ(app::utf8ToWideRepaired(utf8), arabic);
}

// The test runs with the fixed zone TZ=IVR-3 (three hours east of UTC, no daylight saving).
TEST(DisplayTextsWin32, UtcStampsInTheLocalZone) {
  TIME_ZONE_INFORMATION tz{};
  GetTimeZoneInformation(&tz);
  // Bias is UTC minus local time in minutes, so -180 means three hours east. In another zone all
  // the expected times below would be wrong, hence the stop.
  ASSERT_EQ(tz.Bias, -180) << "the test needs the fixed zone of its environment";
  // Only the time is returned: 22:30 plus three hours reads 01:30, without a sign of the next day.
  // A stamp without "Z" is still taken as UTC.
  struct Case {
    const char* stamp;
    const wchar_t* local;
  } cases[] = {
      {"2024-03-05T07:08:09Z", L"10:08"},
      {"2024-03-05T22:30:00.000Z", L"01:30"},
      {"2023-12-31T23:59:59", L"02:59"},
      {"2024-7-1T0:0:0", L"03:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::isoUtcToLocalTime(c.stamp), c.local) << c.stamp;

  // Anything that does not read as a valid time gives the current local time.
  for (const char* bad : {"2024-03-05", "", "2024-13-01T00:00:00", "2024-02-30T00:00:00", "2024-03-05T25:00:00",
                          "99999-01-01T00:00:00", "2024-03-05T07:08"}) {
    // The minute may change during the call, so the result may match the clock read before or
    // after it.
    std::wstring before = app::localTimeText();
    std::wstring got = app::isoUtcToLocalTime(bad);
    std::wstring after = app::localTimeText();
    EXPECT_TRUE(got == before || got == after) << bad;
  }
}

TEST(DisplayTextsWin32, LocalClockAndVersion) {
  std::wstring now = app::localTimeText();
  ASSERT_EQ(now.size(), 5u);
  EXPECT_EQ(now[2], L':');
  SYSTEMTIME t{};
  GetLocalTime(&t);
  int hour = (now[0] - L'0') * 10 + (now[1] - L'0');
  // The hour may turn between the two clock reads; the remainder lets 23 be followed by 0.
  EXPECT_TRUE(hour == t.wHour || (hour + 1) % 24 == t.wHour);
  EXPECT_EQ(app::appVersion(), L"7.8.9");  // from this test program's version resource
}

}  // namespace
