// Management times and texts at a pinned clock and time zone.
#include "room_admin/manage_times.h"

#include <gtest/gtest.h>

#include "resources/language.h"

namespace {

// Builds the expected values in milliseconds since 1601, the count in which "1601-01-01T00:00:00Z"
// is 0. The result is dereferenced unchecked, so pass only real calendar dates; the tables give
// impossible dates as text instead.
int64_t utcMs(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return *app::calendarToMs1601({y, mo, d, h, mi, s, 0});
}

// Fractions are scaled to milliseconds, not read as plain integers: ".5" adds 500, ".25" adds 250
// and ".123456" is cut to 123. The row ending in +02:00 expects hour 3 unchanged, so the suffix
// does not shift the time.
TEST(ManageTimes, IsoParsingFractionsAndInvalidDates) {
  struct Case {
    const char* text;
    // -1 means the text was rejected. It cannot be 0, which is the valid time at the start of
    // 1601.
    int64_t ms;
  } cases[] = {
      {"2025-01-02T03:04:05.5Z", utcMs(2025, 1, 2, 3, 4, 5) + 500},
      {"2025-01-02T03:04:05.500", utcMs(2025, 1, 2, 3, 4, 5) + 500},
      {"2025-01-02T03:04:05.25", utcMs(2025, 1, 2, 3, 4, 5) + 250},
      {"2025-01-02T03:04:05.123456+02:00", utcMs(2025, 1, 2, 3, 4, 5) + 123},
      {"2025-01-02T03:04:05Z", utcMs(2025, 1, 2, 3, 4, 5)},
      {"1601-01-01T00:00:00Z", 0},
      {"2025-02-29T00:00:00Z", -1},
      {"2024-02-29T00:00:00Z", utcMs(2024, 2, 29)},
      {"2025-01-02T24:00:00Z", -1},
      {"2025-1-2T3:4:5", utcMs(2025, 1, 2, 3, 4, 5)},
      {"2025-01-02 03:04:05", -1},
      {"99999999999-01-02T03:04:05Z", -1},
      {"2025-01-02", -1},
      {"", -1},
      {"garbage", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(app::parseIsoTimeMs(c.text), c.ms) << c.text;
  // Calendar round trip over a leap day and a century.
  for (int64_t ms : {utcMs(2024, 2, 29, 23, 59, 59), utcMs(1900, 3, 1), utcMs(2100, 12, 31, 12)})
    EXPECT_EQ(app::calendarToMs1601(app::ms1601ToCalendar(ms)), ms);
}

TEST(ManageTimes, LocalTextFollowsTheInjectedZone) {
  // The second argument is the zone in minutes east of UTC: 180 moves 22:30 to 01:30 on the next
  // day, and -60 below moves 00:10 back across a year boundary.
  const app::ManageClock plus3 = app::ManageClock::fixed(0, 180);
  EXPECT_EQ(app::isoToLocalText("2026-01-01T22:30:00.000Z", plus3), u"2026-01-02 01:30:00");
  EXPECT_EQ(app::isoToLocalText("2026-01-01T00:10:00Z", app::ManageClock::fixed(0, -60)), u"2025-12-31 23:10:00");
  // Text without a readable time gives an empty string, not the epoch's date.
  EXPECT_EQ(app::isoToLocalText("", plus3), u"");
  EXPECT_EQ(app::isoToLocalText("yesterday", plus3), u"");
  // A zone that cannot convert leaves the UTC values.
  app::ManageClock broken = plus3;
  // Only the copy's conversion is replaced. Parsing still succeeds, so the fallback is the UTC
  // text and not the empty string that unreadable input gives.
  broken.toLocalMs = [](int64_t) { return std::optional<int64_t>(); };
  EXPECT_EQ(app::isoToLocalText("2026-01-01T22:30:00Z", broken), u"2026-01-01 22:30:00");
}

TEST(ManageTimes, ExpiryDateAndRemainingDays) {
  // The language is a global shared by the tests, so each test that expects English words sets it
  // first.
  app::uiLanguage = 0;
  const app::CalendarTime today{2026, 11, 10};
  // The clock and today are passed separately and must name the same day. Zone 0 keeps local dates
  // equal to UTC dates.
  const app::ManageClock utc = app::ManageClock::fixed(utcMs(2026, 11, 10, 9), 0);
  struct Case {
    // Takes a plain date, an ISO time or a Unix count since 1970. 1794484800 seconds is 20769 days
    // and 12 hours, noon UTC on 2026-11-12, hence two days after today; the same moment in
    // milliseconds must give the same row.
    const char* expiry;
    const char16_t* date;
    const char16_t* remaining;
  } cases[] = {
      {"2026-11-12", u"2026-11-12", u"2 Days"},
      {"2026-11-10", u"2026-11-10", u"Today"},
      {"2026-11-09", u"2026-11-09", u"Expired"},
      {"2026-11-13T10:00:00Z", u"2026-11-13", u"3 Days"},
      {"1794484800", u"2026-11-12", u"2 Days"},     // seconds
      {"1794484800000", u"2026-11-12", u"2 Days"},  // milliseconds
      // Empty, zero, negative, out of range and invalid calendar dates: no date at all.
      {"", u"Not specified", u"Not specified"},
      {"-1794484800", u"Not specified", u"Not specified"},
      {"0", u"Not specified", u"Not specified"},
      {"999999999999999", u"Not specified", u"Not specified"},
      {"2026-13-01", u"Not specified", u"Not specified"},
      {"2026-02-30T00:00:00Z", u"Not specified", u"Not specified"},
      // Any other text is the date as it came (UTF-8 read with the mis-decoding repaired), with no
      // days: it is never replaced by an invented date.
      {"invalid", u"invalid", u"Not specified"},
      {"2026/11/12", u"2026/11/12", u"Not specified"},
      {"\xD8\xA8\xD9\x84\xD8\xA7 \xD9\x85\xD9\x88\xD8\xB9\xD8\xAF", u"\u0628\u0644\u0627 \u0645\u0648\u0639\u062F",
       u"Not specified"},
  };
  for (const Case& c : cases) {
    app::ExpiryTexts e = app::expiryInfo(c.expiry, today, utc);
    EXPECT_EQ(e.date, c.date) << c.expiry;
    EXPECT_EQ(e.remaining, c.remaining) << c.expiry;
  }
  // The date is the local one: noon UTC is still the 10th at UTC+2 but the 11th at UTC+13.
  EXPECT_EQ(app::expiryInfo("2030-11-10T12:00:00.000Z", today, app::ManageClock::fixed(0, 120)).date, u"2030-11-10");
  EXPECT_EQ(app::expiryInfo("2030-11-10T12:00:00.000Z", today, app::ManageClock::fixed(0, 780)).date, u"2030-11-11");
  // 23:00 UTC plus 120 minutes is 01:00 on the 11th, so today comes from the shifted time, not the
  // UTC date.
  EXPECT_EQ(app::localToday(app::ManageClock::fixed(utcMs(2026, 11, 10, 23), 120)), (app::CalendarTime{2026, 11, 11}));
}

TEST(ManageTimes, RemainingBanTime) {
  app::uiLanguage = 0;
  const int64_t now = utcMs(2026, 5, 1, 12);
  const app::ManageClock clock = app::ManageClock::fixed(now, 300);  // the zone plays no part
  struct Case {
    // Units are rounded down and at most two are shown: 7 min 59 s gives "7m", and days drop the
    // minutes. Under a minute still shows "1m", so "0" is left for an end that is now or past. An
    // end that cannot be read counts as no end.
    const char* until;
    const char16_t* text;
  } cases[] = {
      {"2026-05-01T12:00:30Z", u"1m"},
      {"2026-05-01T12:07:59Z", u"7m"},
      {"2026-05-01T15:05:00Z", u"3h 5m"},
      {"2026-05-03T17:00:00Z", u"2d 5h"},
      {"2026-05-01T12:00:00Z", u"0"},
      {"2026-04-01T00:00:00Z", u"0"},
      {"", u"Permanent"},
      {"soon", u"Permanent"},
      {"2026-02-31T00:00:00Z", u"Permanent"},
  };
  for (const Case& c : cases) EXPECT_EQ(app::remainingText(c.until, clock), c.text) << c.until;
}

TEST(ManageTimes, AdminActionsTextsAndCategories) {
  app::uiLanguage = 0;
  struct Case {
    const char* code;
    const char16_t* text;
    // -1 is for codes outside the numbered categories. Text and category are independent: "mute"
    // has a text but no category, while "clear-login-history" has category 6 but shows its raw
    // code, as unknown codes do.
    int category;
  } cases[] = {
      {"add-account", u"Add account", 1},
      {"delete-account", u"Delete account", 2},
      {"edit-account", u"Edit account", 3},
      {"settings", u"Change room settings", 4},
      {"save-settings", u"Change room settings", 4},
      {"unban-pc", u"Unban machine", 5},
      {"unban", u"Unban user", 5},
      {"clear-login-history", u"clear-login-history", 6},
      {"ban-pc", u"Ban machine", 7},
      {"ban-ip", u"Block IP address", 7},
      {"kick-master-session", u"Kick user", 7},
      {"kick", u"Kick user", 7},
      {"mute", u"Mute user", -1},
      {"update-title", u"Update room", -1},
      {"something-new", u"something-new", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::adminActionText(c.code), c.text) << c.code;
    EXPECT_EQ(app::adminActionCategory(c.code), c.category) << c.code;
  }
}

TEST(ManageTimes, LogRowClipboardText) {
  app::uiLanguage = 0;
  // The copied lines do not follow the column order: columns 1, 3, 2, 5, 6 and 7 are used, so
  // Location comes before IP. Columns 0 and 4 are not copied.
  std::vector<std::u16string> exitRow = {
      u"", u"Nour", u"8446A433", u"Egypt", u"", u"2026-01-01 10:00:00", u"2026-01-01 11:00:00", u"1h"};
  EXPECT_EQ(app::logRowClipboardText(exitRow, false),
            u"UserName : Nour\r\nLocation : Egypt\r\nIP : 8446A433\r\nLogin Date : 2026-01-01 10:00:00\r\n"
            u"Logout Date : 2026-01-01 11:00:00\r\nDuration : 1h");
  // The 600-character target must come out as its first 511, with the Date line after it intact.
  std::vector<std::u16string> adminRow = {u"boss", u"Ban user", std::u16string(600, u'x'), u"2026-01-01"};
  std::u16string text = app::logRowClipboardText(adminRow, true);
  EXPECT_EQ(text, u"Admin Name : boss\r\nAction : Ban user\r\nApplied on : " + std::u16string(511, u'x') +
                      u"\r\nDate : 2026-01-01");
  app::uiLanguage = 1;
  // Ten UTF-16 units are exactly the first Arabic label, so the check does not depend on the
  // separator or the values.
  EXPECT_EQ(app::logRowClipboardText({u"a", u"b"}, true).substr(0, 10), u"اسم المشرف");
  // Put back at once so that the check below, and later tests, see English labels.
  app::uiLanguage = 0;
  // Missing columns give empty values, never a read past the row.
  EXPECT_EQ(app::logRowClipboardText({}, true), u"Admin Name : \r\nAction : \r\nApplied on : \r\nDate : ");
}

}  // namespace
