/*
 * Formats country names, durations and clock times for display, and parses durations, colours,
 * timestamps and wrongly decoded text coming in. The one piece of state here is the map of server
 * country names, which setCountryNames replaces and countryName reads without a lock. countryName
 * follows settings.language, while the other language-dependent texts follow uiLanguage; 1 selects
 * Arabic in both.
 */
#include "core/display_texts.h"

#include <climits>
#include <cstdio>
#include <utility>

#include "base/decimal.h"
#include "base/hex.h"
#include "base/text.h"
#include "core/settings.h"
#include "resources/language.h"

namespace app {
namespace {

struct BuiltInCountry {
  const char16_t* english;
  const char16_t* arabic;
};

// The position is the id less one: id 1 is Syria and id 25 the United States. Reordering the rows
// would give existing ids other names.
const BuiltInCountry kBuiltInCountries[25] = {
    {u"Syria", u"سوريا"},
    {u"Jordan", u"الأردن"},
    {u"Turkey", u"تركيا"},
    {u"Saudi Arabia", u"السعودية"},
    {u"Palestine", u"فلسطين"},
    {u"Lebanon", u"لبنان"},
    {u"Italy", u"إيطاليا"},
    {u"France", u"فرنسا"},
    {u"Germany", u"ألمانيا"},
    {u"Iraq", u"العراق"},
    {u"Libya", u"ليبيا"},
    {u"Morocco", u"المغرب"},
    {u"Netherlands", u"هولندا"},
    {u"Oman", u"سلطنة عمان"},
    {u"Yemen", u"اليمن"},
    {u"Algeria", u"الجزائر"},
    {u"Egypt", u"مصر"},
    {u"Austria", u"النمسا"},
    {u"Brazil", u"البرازيل"},
    {u"Canada", u"كندا"},
    {u"Australia", u"أستراليا"},
    {u"Sweden", u"السويد"},
    {u"Switzerland", u"سويسرا"},
    {u"United Arab Emirates", u"الإمارات"},
    {u"United States", u"الولايات المتحدة"},
};

struct CountryRow {
  const char* code;
  const char16_t* arabic;
  const char16_t* english;
};

const CountryRow kCountries[] = {
#include "core/country_table.inc"
};

// Entry i is the character of byte 0x80 + i; lower bytes are ASCII and need no table.
const char16_t kCp1256High[128] = {
#include "core/cp1256_table.inc"
};

std::map<int, std::u16string>& serverCountryNames() {
  static std::map<int, std::u16string> names;
  return names;
}

std::u16string decimal(int64_t v) { return utf8ToUtf16(std::to_string(v)); }

// strtoul with base 16 over a 32-bit unsigned long: white space, sign, optional 0x, digits.
uint32_t readHex32(std::string_view s) {
  size_t p = 0;
  while (p < s.size() && (s[p] == ' ' || (s[p] >= '\t' && s[p] <= '\r'))) ++p;
  bool negative = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
  // The prefix is skipped only when a hex digit follows it. Otherwise the "0" is read as the
  // number and the "x" ends it.
  if (p + 2 < s.size() && s[p] == '0' && (s[p + 1] == 'x' || s[p + 1] == 'X') && hexDigitValue(s[p + 2]) >= 0) p += 2;
  uint64_t v = 0;
  bool overflow = false;
  for (; p < s.size() && hexDigitValue(s[p]) >= 0; ++p) {
    v = v * 16 + uint64_t(hexDigitValue(s[p]));
    // Holding v at the 32-bit maximum keeps the next multiplication within 64 bits, however many
    // digits follow.
    if (v > UINT32_MAX) {
      overflow = true;
      v = UINT32_MAX;
    }
  }
  // An overflow gives the maximum even behind a minus sign, as strtoul does; without overflow,
  // "-1" wraps to 0xFFFFFFFF.
  if (overflow) return UINT32_MAX;
  return negative ? uint32_t(0u - uint32_t(v)) : uint32_t(v);
}

bool allAscii(std::u16string_view s) {
  for (char16_t c : s)
    if (c >= 128) return false;
  return true;
}

}  // namespace

void setCountryNames(const std::map<int, std::u16string>& names) {
  auto& current = serverCountryNames();
  if (&names == &current) return;
  current = names;
}

std::u16string countryName(int id) {
  if (id >= 1 && id <= 25) {
    const BuiltInCountry& c = kBuiltInCountries[id - 1];
    return settings.language == 1 ? c.arabic : c.english;
  }
  const auto& names = serverCountryNames();
  auto it = names.find(id);
  if (it != names.end()) return it->second;
  if (id == 0) return u"Other";
  return u"Country " + decimal(id);
}

std::u16string countryNameByCode(std::string_view code) {
  // Only ASCII letters are raised, and the comparison is exact, so the table's codes have to be in
  // upper case.
  std::string upper(code);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  for (const CountryRow& r : kCountries)
    if (upper == r.code) return uiLanguage == 1 ? r.arabic : r.english;
  return {};
}

std::u16string formatUnitCount(int64_t count, std::u16string_view singular, std::u16string_view plural,
                               std::u16string_view english) {
  std::u16string out = decimal(count) + u" ";
  if (uiLanguage == 1) {
    out += count >= 3 && count <= 10 ? plural : singular;
  } else {
    out += english;
    if (count != 1) out += u's';
  }
  return out;
}

std::u16string durationWords(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  auto unit = [](int64_t n, const char16_t* one, const char16_t* many, const char16_t* en) {
    return formatUnitCount(n, one, many, en);
  };
  // Only the largest unit is shown and the rest is cut off, not rounded: 1209599 seconds, one
  // short of two weeks, reads "1 week".
  if (seconds >= 604800) return unit(seconds / 604800, u"أسبوع", u"أسابيع", u"week");
  if (seconds >= 86400) return unit(seconds / 86400, u"يوم", u"أيام", u"day");
  if (seconds >= 3600) {
    std::u16string out = unit(seconds / 3600, u"ساعة", u"ساعات", u"hour");
    // Hours alone carry a second unit: 5400 seconds become "1 hour and 30 minutes", but 3659 just
    // "1 hour", as no full minute is left over.
    int64_t minutes = (seconds % 3600) / 60;
    if (minutes > 0) {
      out += uiLanguage == 1 ? u" و " : u" and ";
      out += unit(minutes, u"دقيقة", u"دقيقة", u"minute");
    }
    return out;
  }
  if (seconds >= 60) return unit(seconds / 60, u"دقيقة", u"دقيقة", u"minute");
  return unit(seconds, u"ثانية", u"ثوانٍ", u"second");
}

int64_t parseDurationSeconds(std::string_view text) {
  int64_t days = 0;
  std::string_view rest = text;
  // A dot counts as the end of the days only when it comes before the first colon, so the dot of a
  // fraction behind the seconds is not mistaken for it. "1.02:03:04" is 86400 + 7384 = 93784
  // seconds.
  size_t dot = text.find('.'), colon = text.find(':');
  if (dot != std::string_view::npos && colon != std::string_view::npos && dot < colon) {
    std::string_view head = text.substr(0, dot);
    size_t pos = 0;
    bool overflow = false;
    if (auto d = scanDecimal(head, pos, &overflow)) {
      if (overflow) return -1;
      days = *d;
    }
    rest = text.substr(dot + 1);
  }
  int64_t parts[3] = {0, 0, 0};
  size_t pos = 0;
  // The fields are not held to clock ranges: "0:90:0" is 5400 seconds. Whatever follows the third
  // number is ignored.
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= rest.size() || rest[pos] != ':') return -1;
      ++pos;
    }
    bool overflow = false;
    auto v = scanDecimal(rest, pos, &overflow);
    if (!v || overflow) return -1;
    parts[i] = *v;
  }
  int64_t total = 0;
  // Computes ((days * 24 + hours) * 60 + minutes) * 60 + seconds with each step checked; the chain
  // stops at the first overflow.
  if (__builtin_mul_overflow(days, int64_t(24), &total) || __builtin_add_overflow(total, parts[0], &total) ||
      __builtin_mul_overflow(total, int64_t(60), &total) || __builtin_add_overflow(total, parts[1], &total) ||
      __builtin_mul_overflow(total, int64_t(60), &total) || __builtin_add_overflow(total, parts[2], &total))
    return -1;
  return total;
}

uint32_t parseColor(std::string_view text, uint32_t fallback) {
  // "#RRGGBB" has seven characters, so anything shorter takes the fallback.
  if (text.size() <= 6 || text[0] != '#') return fallback;
  uint32_t v = readHex32(text.substr(1));
  // Red and blue change places for the Windows order: "#102030" gives 0x00302010. With eight
  // digits the leading two are masked away.
  uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
  return r | g << 8 | b << 16;
}

std::optional<std::string> utf16ToCp1256(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c < 0x80) {
      out.push_back(char(c));
      continue;
    }
    int found = -1;
    for (int i = 0; i < 128; ++i)
      if (kCp1256High[i] == c) {
        found = i;
        break;
      }
    if (found < 0) return std::nullopt;
    out.push_back(char(0x80 + found));
  }
  return out;
}

std::u16string cp1256ToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    unsigned char b = static_cast<unsigned char>(ch);
    out.push_back(b < 0x80 ? char16_t(b) : kCp1256High[b - 0x80]);
  }
  return out;
}

// Each round turns the characters back into code page 1256 bytes and reads those as UTF-8. The
// letter U+0633 is D8 B3 in UTF-8; misread through the code page it shows as U+0637 U+00B3, and
// one round restores it. The second round handles text misread twice.
std::u16string utf8ToUtf16Repaired(std::string_view bytes) {
  std::u16string text = utf8ToUtf16(bytes);
  for (int round = 0; round < 2; ++round) {
    // ASCII is the same in both encodings, so another round would change nothing.
    if (allAscii(text)) break;
    auto narrowed = utf16ToCp1256(text);
    if (!narrowed) break;
    // The strict decoder is the test for damage: properly read Arabic seldom narrows to valid
    // UTF-8, and on failure the text of the previous round stands.
    auto again = utf8ToUtf16Strict(*narrowed);
    if (!again) break;
    text = std::move(*again);
  }
  return text;
}

std::optional<CivilTime> readIsoTimestamp(std::string_view text) {
  int values[6];
  const char separators[5] = {'-', '-', 'T', ':', ':'};
  size_t pos = 0;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != separators[i - 1]) return std::nullopt;
      ++pos;
    }
    auto v = scanDecimal(text, pos);
    if (!v) return std::nullopt;
    // Values are clamped to int rather than refused, and no calendar range is checked: month 13
    // passes through to the caller.
    values[i] = *v > INT_MAX ? INT_MAX : *v < INT_MIN ? INT_MIN : int(*v);
  }
  return CivilTime{values[0], values[1], values[2], values[3], values[4], values[5]};
}

std::u16string clockText(int hour, int minute) {
  // Two ints of up to 11 characters, the colon and the terminator need 24 bytes, so no int pair is
  // cut off.
  char buf[32];
  snprintf(buf, sizeof buf, "%02d:%02d", hour, minute);
  return utf8ToUtf16(buf);
}

}  // namespace app
