// Server times and the management window's time texts: ISO UTC parsing, local-time display,
// the room's expiry with the days left, a ban's remaining time and the admin-history action names.
// The clock and the time zone are injected so the texts can be tested at a pinned time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// A calendar time (UTC or local), as the texts show it.
struct CalendarTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  bool operator==(const CalendarTime&) const = default;
};

// Milliseconds since 1601-01-01 00:00 UTC of a valid calendar time (years 1601..30827);
// nullopt for an invalid date or time of day.
std::optional<int64_t> calendarToMs1601(const CalendarTime& t);
CalendarTime ms1601ToCalendar(int64_t ms);

// The current UTC time and the local time zone, injectable for tests.
struct ManageClock {
  std::function<int64_t()> nowUtcMs;                         // ms since 1601 UTC
  std::function<std::optional<int64_t>(int64_t)> toLocalMs;  // UTC ms -> local ms; nullopt: stay UTC
  // The system clock and the process's time zone.
  static ManageClock system();
  // A fixed time and a fixed offset east of UTC, in minutes.
  static ManageClock fixed(int64_t nowUtcMs, int offsetMinutes);
};

// "%d-%d-%dT%d:%d:%d" with all six numbers read; anything after the seconds is ignored.
std::optional<CalendarTime> parseIsoUtc(std::string_view text);
// Milliseconds since 1601 UTC of an ISO text with an optional fraction (up to three digits
// used); -1 when it does not parse or names an invalid date.
int64_t parseIsoTimeMs(std::string_view text);

// The local time "%04d-%02d-%02d %02d:%02d:%02d", or empty when the text is empty or invalid.
std::u16string isoToLocalText(std::string_view text, const ManageClock& clock);

// The room's expiry: the date text and the remaining days, against today's local date.
struct ExpiryTexts {
  std::u16string date;
  std::u16string remaining;
  bool operator==(const ExpiryTexts&) const = default;
};
ExpiryTexts expiryInfo(std::string_view expiry, const CalendarTime& today, const ManageClock& clock);
// Today's local date from the clock.
CalendarTime localToday(const ManageClock& clock);

// A ban's remaining time: "Permanent" without a valid end, "0" once passed, else "2d 5h",
// "3h 5m" or "7m" (at least 1m).
std::u16string remainingText(std::string_view until, const ManageClock& clock);

// Admin-history actions: the display text and the category (1 add, 2 delete, 3 edit,
// 4 settings, 5 unban, 6 clear login history, 7 ban or kick; -1 otherwise).
std::u16string adminActionText(std::string_view code);
int adminActionCategory(std::string_view code);

// The clipboard text of a log row from its column texts (each cut to 511 characters):
// "label : value" lines joined by CR LF.
std::u16string logRowClipboardText(const std::vector<std::u16string>& columns, bool adminHistory);

}  // namespace app
