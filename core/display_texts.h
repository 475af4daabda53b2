// Small texts for the user made from server or system data: country names, durations in words,
// duration texts, "#RRGGBB" colours, clock times and the repair of text whose UTF-8 was read
// through the Arabic code page. Portable; the clock and version faces are in
// display_texts_win32.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// Replaces the server's country names (lobby categories) with a copy.
void setCountryNames(const std::map<int, std::u16string>& names);
// Built-in names for ids 1..25 (in the settings' language), else the server's name, else
// "Country <id>" ("Other" for 0).
std::u16string countryName(int id);
// The name of a two-letter code in the UI language; empty when unknown.
std::u16string countryNameByCode(std::string_view code);

// "<count> <word>": Arabic plural for 3..10, English "s" unless the count is 1.
std::u16string formatUnitCount(int64_t count, std::u16string_view singular, std::u16string_view plural,
                               std::u16string_view english);
// Weeks, days, hours (with minutes), minutes or seconds, in the UI language.
std::u16string durationWords(int64_t seconds);

// "[days.]hours:minutes:seconds" in seconds; -1 when it does not parse or does not fit 64 bits.
int64_t parseDurationSeconds(std::string_view text);

// A Windows colour (0x00BBGGRR) from "#" and hex digits for red, green, blue; else fallback.
uint32_t parseColor(std::string_view text, uint32_t fallback);

// UTF-8 to UTF-16, then up to two rounds of undoing a reading through code page 1256.
std::u16string utf8ToUtf16Repaired(std::string_view bytes);

// Code page 1256 both ways, without best-fit mapping: nullopt when a character has no byte.
std::optional<std::string> utf16ToCp1256(std::u16string_view text);
std::u16string cp1256ToUtf16(std::string_view bytes);

// The six numbers of "%d-%d-%dT%d:%d:%d" (anything after the seconds ignored).
struct CivilTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
std::optional<CivilTime> readIsoTimestamp(std::string_view text);
// "%02d:%02d".
std::u16string clockText(int hour, int minute);

}  // namespace app
