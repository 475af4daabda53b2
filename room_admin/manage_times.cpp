/*
 * Converts between calendar fields, ISO text and a count of milliseconds since 1601, and builds
 * display texts from them. Text is first read into a CalendarTime by shape alone; calendarToMs1601
 * then acts as the range check before any arithmetic. Local times use the same count with the
 * zone's offset already added, so ms1601ToCalendar splits both kinds. The clock and zone come from
 * a ManageClock, and without a zone answer the texts fall back to UTC. The remaining functions map
 * admin action codes and log rows to text and keep no state.
 */
#include "room_admin/manage_times.h"

#include <chrono>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/text.h"
#include "core/display_texts.h"
#include "resources/language.h"

namespace app {
namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kDays1601To1970 = 134774;
constexpr int64_t kMs1601To1970 = kDays1601To1970 * kMsPerDay;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int m, int d) {
  // January and February count as months of the previous year, which puts the leap day at the very
  // end of a year and spares the month formula a leap test.
  y -= m <= 2;
  // Subtracting 399 first makes the division round down for negative years, so yoe stays within
  // 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 years, and 719468 the days from 0000-03-01 to 1970-01-01.
  // For 1970-01-01 the era is 4 and doe is 135080, so the result is 0.
  return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil, working on the same years that start in March. Day 0 gives era 4,
// year 369 of the era and day 306 of that year, which is 1970-01-01.
void civilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The leap days passed so far are taken out before dividing by 365; the last term keeps the
  // final day of an era in year 399 instead of 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1..12, as it indexes the table; calendarToMs1601 tests it before calling.
int daysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

std::u16string ascii(const char* s) {
  std::u16string out;
  // Going through unsigned char keeps a byte above 127 from being sign-extended into a wrong
  // UTF-16 unit.
  for (; *s; ++s) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s)));
  return out;
}

// Zero-padded decimal of at least width digits (as "%0*d"; a sign for negative values).
void appendPadded(std::u16string& out, int value, int width) {
  if (value < 0) {
    out.push_back(u'-');
    // INT_MIN has no positive counterpart in an int, so it is clamped to INT_MAX.
    value = value == INT_MIN ? INT_MAX : -value;
    // The sign uses up one place of the width: -5 at width 4 becomes "-005".
    --width;
  }
  char16_t digits[12];
  int n = 0;
  // Digits are collected lowest first and written out backwards; the loop runs at least once so
  // that 0 yields a digit.
  do {
    digits[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (int i = n; i < width; ++i) out.push_back(u'0');
  while (n > 0) out.push_back(digits[--n]);
}

void appendYmd(std::u16string& out, const CalendarTime& t) {
  appendPadded(out, t.year, 4);
  out.push_back(u'-');
  appendPadded(out, t.month, 2);
  out.push_back(u'-');
  appendPadded(out, t.day, 2);
}

std::u16string ymdText(const CalendarTime& t) {
  std::u16string out;
  out.reserve(10);
  appendYmd(out, t);
  return out;
}

std::u16string dateTimeText(const CalendarTime& t) {
  // Sized once for "YYYY-MM-DD hh:mm:ss": every ban row carries one.
  std::u16string out;
  out.reserve(19);
  appendYmd(out, t);
  out.push_back(u' ');
  appendPadded(out, t.hour, 2);
  out.push_back(u':');
  appendPadded(out, t.minute, 2);
  out.push_back(u':');
  appendPadded(out, t.second, 2);
  return out;
}

// A signed decimal integer and nothing else (the epoch form of an expiry).
bool isEpochNumber(std::string_view s) {
  size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
  // An empty text or a lone "-" has no digits and is not a number.
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Returns the local wall-clock time encoded as if it were UTC, so that ms1601ToCalendar can split
// it without knowing the zone.
std::optional<int64_t> systemToLocal(int64_t utcMs) {
  const int64_t unixMs = utcMs - kMs1601To1970;
  int64_t secs = unixMs / 1000;
  int64_t rem = unixMs % 1000;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 ms becomes second -1
  // with 999 ms.
  if (rem < 0) {
    rem += 1000;
    secs -= 1;
  }
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
#ifdef _WIN32
  if (localtime_s(&tm, &t) != 0) return std::nullopt;
#else
  if (!localtime_r(&t, &tm)) return std::nullopt;
#endif
  // A leap second reported as 60 is lowered to 59, because calendarToMs1601 rejects anything above
  // that.
  CalendarTime c{tm.tm_year + 1900,    tm.tm_mon + 1, tm.tm_mday,
                 tm.tm_hour,           tm.tm_min,     tm.tm_sec > 59 ? 59 : tm.tm_sec,
                 static_cast<int>(rem)};
  return calendarToMs1601(c);
}

}  // namespace

std::optional<int64_t> calendarToMs1601(const CalendarTime& t) {
  // The year and month are tested before the day, since daysInMonth relies on a valid month. Year
  // 1601 as the lower bound keeps every accepted result at zero or above.
  if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > daysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
      t.second < 0 || t.second > 59 || t.millisecond < 0 || t.millisecond > 999)
    return std::nullopt;
  const int64_t days = daysFromCivil(t.year, t.month, t.day) + kDays1601To1970;
  return days * kMsPerDay + ((t.hour * 60 + t.minute) * 60 + t.second) * int64_t{1000} + t.millisecond;
}

CalendarTime ms1601ToCalendar(int64_t ms) {
  int64_t days = ms / kMsPerDay;
  int64_t rem = ms % kMsPerDay;
  // Rounds down for times before 1601: -1 ms is the last millisecond of 1600-12-31, not a negative
  // time of day.
  if (rem < 0) {
    rem += kMsPerDay;
    days -= 1;
  }
  CalendarTime c;
  civilFromDays(days - kDays1601To1970, c.year, c.month, c.day);
  c.hour = static_cast<int>(rem / 3600000);
  c.minute = static_cast<int>(rem / 60000 % 60);
  c.second = static_cast<int>(rem / 1000 % 60);
  c.millisecond = static_cast<int>(rem % 1000);
  return c;
}

ManageClock ManageClock::system() {
  ManageClock c;
  c.nowUtcMs = [] {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + kMs1601To1970;
  };
  c.toLocalMs = systemToLocal;
  return c;
}

ManageClock ManageClock::fixed(int64_t nowUtcMs, int offsetMinutes) {
  ManageClock c;
  c.nowUtcMs = [nowUtcMs] { return nowUtcMs; };
  // An offset of 180 minutes adds 10800000 ms. Both lambdas capture by value, so the clock depends
  // on nothing outside itself.
  c.toLocalMs = [offsetMinutes](int64_t utc) -> std::optional<int64_t> { return utc + offsetMinutes * int64_t{60000}; };
  return c;
}

namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One "%d" as scanf reads it: leading white space, an optional sign, at least one digit
// (clamped to the int range instead of overflowing).
bool readInt(std::string_view s, size_t& i, int& out) {
  while (i < s.size() && isSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  int64_t v = 0;
  // Once past the int range v stops growing, which keeps it far from overflowing 64 bits, but the
  // remaining digits are still consumed so that i ends at the separator.
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    if (v <= INT32_MAX) v = v * 10 + (s[i] - '0');
  if (negative) v = -v;
  out = static_cast<int>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
  return true;
}

}  // namespace

// Checks the shape and not the ranges: month 13 parses here and is refused later by
// calendarToMs1601. A date without "T" fails, which lets expiryInfo treat it separately.
std::optional<CalendarTime> parseIsoUtc(std::string_view text) {
  // "%d-%d-%dT%d:%d:%d": six numbers with exactly these separators; the rest is ignored.
  CalendarTime t;
  int* fields[] = {&t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second};
  static const char kSeparators[] = "--T::";
  size_t i = 0;
  for (int f = 0; f < 6; ++f) {
    if (f > 0) {
      if (i >= text.size() || text[i] != kSeparators[f - 1]) return std::nullopt;
      ++i;
    }
    if (!readInt(text, i, *fields[f])) return std::nullopt;
  }
  return t;
}

int64_t parseIsoTimeMs(std::string_view text) {
  std::optional<CalendarTime> t = parseIsoUtc(text);
  // -1 cannot be mistaken for a time, because valid times start at 0.
  if (!t) return -1;
  const size_t dot = text.find('.');
  if (dot != std::string_view::npos) {
    int ms = 0, digits = 0;
    for (size_t i = dot + 1; i < text.size() && digits < 3 && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
      ms = ms * 10 + (text[i] - '0');
    // Pads a short fraction to milliseconds: ".5" becomes 500, while ".1234" was already cut to
    // 123.
    for (; digits < 3; ++digits) ms *= 10;
    t->millisecond = ms;
  }
  return calendarToMs1601(*t).value_or(-1);
}

std::u16string isoToLocalText(std::string_view text, const ManageClock& clock) {
  std::optional<CalendarTime> t = parseIsoUtc(text);
  if (!t) return {};
  std::optional<int64_t> utc = calendarToMs1601(*t);
  if (utc && clock.toLocalMs) {
    if (std::optional<int64_t> local = clock.toLocalMs(*utc)) return dateTimeText(ms1601ToCalendar(*local));
  }
  // Reached when the date is out of range or no local time is available; the fields are then shown
  // as they were read.
  return dateTimeText(*t);
}

CalendarTime localToday(const ManageClock& clock) {
  const int64_t now = clock.nowUtcMs ? clock.nowUtcMs() : 0;
  std::optional<int64_t> local = clock.toLocalMs ? clock.toLocalMs(now) : std::nullopt;
  // The date is taken after the shift to local time: at 22:30 UTC with an offset of 180 minutes,
  // today is already the next UTC date.
  CalendarTime t = ms1601ToCalendar(local.value_or(now));
  t.hour = t.minute = t.second = t.millisecond = 0;
  return t;
}

// Accepts an epoch number, an ISO UTC time or a bare date. The first two are moved to the local
// zone before their date is taken; a bare date is used as it stands.
ExpiryTexts expiryInfo(std::string_view expiry, const CalendarTime& today, const ManageClock& clock) {
  const ExpiryTexts none{tr(u"Not specified"), tr(u"Not specified")};
  if (expiry.empty()) return none;
  CalendarTime date;
  if (isEpochNumber(expiry)) {
    // Seconds or milliseconds since 1970; zero, negative or past year 9999 is no date.
    const double x = std::strtod(std::string(expiry).c_str(), nullptr);
    if (!(x > 0) || x > 2.53402300799e14) return none;
    // Values below 1e11 are taken as seconds: 1700000000 is multiplied by 1000, while
    // 1700000000000 is already in milliseconds.
    const double ms = x < 1e11 ? x * 1000 : x;
    const int64_t utc = static_cast<int64_t>(ms) + kMs1601To1970;
    std::optional<int64_t> local = clock.toLocalMs ? clock.toLocalMs(utc) : std::nullopt;
    date = ms1601ToCalendar(local.value_or(utc));
  } else if (std::optional<CalendarTime> full = parseIsoUtc(expiry)) {
    std::optional<int64_t> utc = calendarToMs1601(*full);
    if (!utc) return none;
    std::optional<int64_t> local = clock.toLocalMs ? clock.toLocalMs(*utc) : std::nullopt;
    date = ms1601ToCalendar(local.value_or(*utc));
  } else {
    // A date alone; any other text is shown as it came, without a count of days.
    CalendarTime d;
    // The copy into a std::string supplies the terminating null that sscanf needs and a
    // string_view does not promise.
    if (expiry.size() != 10 || std::sscanf(std::string(expiry).c_str(), "%d-%d-%d", &d.year, &d.month, &d.day) != 3)
      return {utf8ToUtf16Repaired(expiry), none.remaining};
    if (!calendarToMs1601(d)) return none;
    date = d;
  }
  CalendarTime dayOnly{date.year, date.month, date.day};
  CalendarTime todayOnly{today.year, today.month, today.day};
  std::optional<int64_t> expiryMs = calendarToMs1601(dayOnly);
  std::optional<int64_t> todayMs = calendarToMs1601(todayOnly);
  if (!expiryMs || !todayMs) return none;
  // Both values are midnights, so the division is exact and counts calendar days: from 2024-02-28
  // to 2024-03-01 is 2. The expiry day itself counts as today, not as expired.
  const int64_t diff = *expiryMs / kMsPerDay - *todayMs / kMsPerDay;
  ExpiryTexts out;
  out.date = ymdText(date);
  if (diff < 0) {
    out.remaining = tr(u"Expired");
  } else if (diff == 0) {
    out.remaining = tr(u"Today");
  } else {
    std::u16string days = resourceString("UnitMain_rsDays");
    if (days.empty()) days = tr(u"Days");
    out.remaining = ascii(std::to_string(diff).c_str()) + u" " + days;
  }
  return out;
}

std::u16string remainingText(std::string_view until, const ManageClock& clock) {
  std::optional<CalendarTime> t = parseIsoUtc(until);
  std::optional<int64_t> end = t ? calendarToMs1601(*t) : std::nullopt;
  if (!end) return tr(u"Permanent");
  const int64_t s = (*end - (clock.nowUtcMs ? clock.nowUtcMs() : 0)) / 1000;
  if (s <= 0) return u"0";
  // Shows the two largest units at most: 93784 seconds is 1 day, 2 hours and some minutes, giving
  // "1d 2h". With 45 seconds left m is 0 and the text is "1m".
  const long long d = s / 86400, h = s % 86400 / 3600, m = s % 3600 / 60;
  char buf[64];
  if (d > 0)
    std::snprintf(buf, sizeof buf, "%lldd %lldh", d, h);
  else if (h > 0)
    std::snprintf(buf, sizeof buf, "%lldh %lldm", h, m);
  else
    std::snprintf(buf, sizeof buf, "%lldm", m == 0 ? 1LL : m);
  return ascii(buf);
}

std::u16string adminActionText(std::string_view code) {
  static const struct {
    const char* code;
    const char16_t* text;
  } kActions[] = {
      {"kick", u"Kick user"},
      {"kick-master-session", u"Kick user"},
      {"mute", u"Mute user"},
      {"unmute", u"Unmute user"},
      {"ban", u"Ban user"},
      {"ban-server", u"Ban user"},
      {"ban-pc", u"Ban machine"},
      {"ban-ip", u"Block IP address"},
      {"unban", u"Unban user"},
      {"unban-pc", u"Unban machine"},
      {"unban-ip", u"Unban IP address"},
      {"delete-account", u"Delete account"},
      {"add-account", u"Add account"},
      {"edit-account", u"Edit account"},
      {"settings", u"Change room settings"},
      {"save-settings", u"Change room settings"},
      {"set-role", u"Change role"},
      {"role", u"Change role"},
      {"clear-public-text", u"Clear public text"},
      {"broadcast-message", u"Broadcast message"},
      {"create-room", u"Create room"},
      {"set-master-code", u"Change master code"},
      {"reset-master-credentials", u"Reset master credentials"},
      {"change-master-password", u"Change master password"},
      {"initialize-master-credentials", u"Initialize master credentials"},
  };
  for (const auto& a : kActions)
    if (code == a.code) return tr(a.text);
  // Exact codes have been tried by now. On a code shorter than the prefix, substr returns what
  // there is, so the comparison just fails.
  if (code.substr(0, 7) == "update-") return tr(u"Update room");
  return utf8ToUtf16Repaired(code);
}

int adminActionCategory(std::string_view code) {
  if (code == "add-account") return 1;
  if (code == "delete-account") return 2;
  if (code == "edit-account") return 3;
  if (code == "settings" || code == "save-settings") return 4;
  if (code.substr(0, 5) == "unban") return 5;
  if (code == "clear-login-history") return 6;
  // The prefix also covers "ban-server", "ban-pc" and "ban-ip"; the unban codes start differently
  // and have returned 5 above.
  if (code.substr(0, 3) == "ban" || code == "kick" || code == "kick-master-session") return 7;
  return -1;
}

std::u16string logRowClipboardText(const std::vector<std::u16string>& columns, bool adminHistory) {
  struct Line {
    const char16_t* english;
    const char16_t* arabic;
    size_t column;
  };
  // The numbers are column indexes of the log row, and the order here is the order of the copied
  // lines, so location (3) comes before IP (2).
  static const Line kExit[] = {
      {u"UserName", u"UserName", 1},     {u"Location", u"Location", 3},       {u"IP", u"IP", 2},
      {u"Login Date", u"Login Date", 5}, {u"Logout Date", u"Logout Date", 6}, {u"Duration", u"Duration", 7}};
  static const Line kAdmin[] = {{u"Admin Name", u"اسم المشرف", 0},
                                {u"Action", u"الإجراء", 1},
                                {u"Applied on", u"المستخدم", 2},
                                {u"Date", u"التاريخ", 3}};
  std::u16string out;
  auto add = [&](const Line& line, bool arabicLabels) {
    // The break goes in front of every line but the first, so the text does not end with one.
    if (!out.empty()) out += u"\r\n";
    out += arabicLabels ? line.arabic : line.english;
    out += u" : ";
    // A row with too few columns keeps the label and leaves its value empty.
    if (line.column < columns.size()) out += columns[line.column].substr(0, 511);
  };
  if (adminHistory) {
    for (const Line& l : kAdmin) add(l, uiLanguage == 1);
  } else {
    for (const Line& l : kExit) add(l, false);
  }
  return out;
}

}  // namespace app
