/*
 * Brings room names and typed searches to one comparable form, and finds the row of a fixed name
 * table for a given spelling. Both sides of each comparison pass through normalizeSearchText, so a
 * change to its folding alters searching and name lookup together. Lookup tries the aliases and
 * then the table, and its answer also serves as a picture index, so the order of the rows matters.
 * The normalised names are built at the first lookup and kept from then on.
 */
#include "lobby/room_search.h"

#include <array>
#include <vector>

#include "core/display_texts.h"

namespace app {
namespace {

struct CategoryRow {
  const char16_t* english;
  const char16_t* arabic;
};

// Row numbers are positions, not server country ids: Oman is row 42 here but country 14 in the
// lobby's painter. Inserting a row shifts the pictures and the alias numbers after it. The array
// size is fixed, so a row too few leaves null names at the end that normalisation would read.
const std::array<CategoryRow, kCategoryNameCount> kCategoryNames = {{
    {u"Featured Rooms", u"الغرف المميزة"},
    {u"Algeria", u"الجزائر"},
    {u"Argentina", u"الأرجنتين"},
    {u"Armenia", u"أرمينيا"},
    {u"Australia", u"استراليا"},
    {u"Austria", u"النمسا"},
    {u"Azerbaijan", u"أذربيجان"},
    {u"Bahrain", u"البحرين"},
    {u"Bangladesh", u"بنغلاديش"},
    {u"Belgium", u"بلجيكا"},
    {u"Brazil", u"البرازيل"},
    {u"Bulgaria", u"بلغاريا"},
    {u"Canada", u"كندا"},
    {u"China", u"الصين"},
    {u"Cyprus", u"قبرص"},
    {u"Czech Republic", u"الجمهورية التشيكية"},
    {u"Denmark", u"الدنمرك"},
    {u"Egypt", u"مصر"},
    {u"Finland", u"فنلندا"},
    {u"France", u"فرنسا"},
    {u"Germany", u"ألمانيا"},
    {u"Greece", u"اليونان"},
    {u"Hungary", u"هنغاريا"},
    {u"India", u"الهند"},
    {u"Indonesia", u"أندونيسيا"},
    {u"Iran", u"ايران"},
    {u"Iraq", u"العراق"},
    {u"Italy", u"ايطاليا"},
    {u"Japan", u"اليابان"},
    {u"Jordan", u"الأردن"},
    {u"South Korea", u"كوريا الجنوبية"},
    {u"Kuwait", u"الكويت"},
    {u"Lebanon", u"لبنان"},
    {u"Libya", u"ليبيا"},
    {u"Luxembourg", u"لوكسمبورغ"},
    {u"Malaysia", u"ماليزيا"},
    {u"Mauritania", u"موريتانيا"},
    {u"Mexico", u"المكسيك"},
    {u"Morocco", u"المغرب"},
    {u"Netherlands", u"هولندا"},
    {u"New Zealand", u"نيوزيلندا"},
    {u"Norway", u"النرويج"},
    {u"Oman", u"سلطنة عمان"},
    {u"Pakistan", u"باكستان"},
    {u"Education Rooms", u"الغرف الدينية والتعليمية"},
    {u"Palestine", u"فلسطين"},
    {u"Philippines", u"الفلبين"},
    {u"Qatar", u"قطر"},
    {u"Romania", u"رومانيا"},
    {u"Russia", u"روسيا"},
    {u"Saudi Arabia", u"السعودية"},
    {u"Singapore", u"سنغافورة"},
    {u"South Africa", u"جنوب أفريقيا"},
    {u"South Sudan", u"جنوب السودان"},
    {u"Spain", u"اسبانيا"},
    {u"Sudan", u"السودان"},
    {u"Sweden", u"السويد"},
    {u"Switzerland", u"سويسرا"},
    {u"Syria", u"سورية"},
    {u"Taiwan", u"تايوان"},
    {u"Thailand", u"تايلاند"},
    {u"Tunisia", u"تونس"},
    {u"Turkey", u"تركيا"},
    {u"Ukraine", u"أوكرانيا"},
    {u"United Arab Emirates", u"الامارات"},
    {u"United Kingdom", u"المملكة المتحدة"},
    {u"USA", u"الولايات المتحدة"},
    {u"Uzbekistan", u"أوزبكستان"},
    {u"Venezuela", u"فنزويلا"},
    {u"Yemen", u"اليمن"},
}};

struct AliasRow {
  const char16_t* name;
  // Row of kCategoryNames that the spelling stands for, for example 64 for "UAE".
  int index;
};

// Searched before the table, in this order.
const AliasRow kAliases[] = {
    {u"UAE", 64},
    {u"الامارات العربية المتحدة", 64},
    {u"United States", 66},
    {u"United States of America", 66},
    {u"US", 66},
    {u"سوريا", 58},
    {u"أوكرانيا", 63},
    {u"اكرانيا", 63},
    {u"المملكة العربية السعودية", 50},
    {u"Venezuela Republic", 68},
    {u"جمهورية التشيك", 15},
    {u"كوريا الجنوبيه", 30},
    {u"عمان", 42},
    {u"Educational Rooms", 44},
    {u"Religious Rooms", 44},
};

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool isDropped(char16_t c) {
  return c == 0x0640 || (c >= 0x064B && c <= 0x065F) || c == 0x0670 || c == 0x200B || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Normalised names, made once: alias rows, then per table row English and Arabic.
struct NormalisedNames {
  // Kept in the order of kAliases, so a position found here also picks the alias row.
  std::vector<std::u16string> aliases;
  std::vector<std::u16string> english, arabic;
  NormalisedNames() {
    for (const AliasRow& a : kAliases) aliases.push_back(normalizeSearchText(a.name));
    for (const CategoryRow& r : kCategoryNames) {
      english.push_back(normalizeSearchText(r.english));
      arabic.push_back(normalizeSearchText(r.arabic));
    }
  }
};

const NormalisedNames& normalisedNames() {
  // Built on the first call, and only once even if threads race to it.
  static const NormalisedNames names;
  return names;
}

}  // namespace

std::u16string normalizeSearchText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c == 0x0622 || c == 0x0623 || c == 0x0625) {
      // Madda and hamza forms become the bare alef, so a search typed without the hamza still
      // finds the name.
      out.push_back(0x0627);
    } else if (isDropped(c)) {
      continue;
    } else if (c >= u'A' && c <= u'Z') {
      out.push_back(char16_t(c - u'A' + u'a'));
    } else {
      out.push_back(c);
    }
  }
  // Trimming comes after the marks are dropped, so a blank hidden behind a trailing direction mark
  // goes too: "US " followed by U+200F gives "us".
  size_t begin = 0, end = out.size();
  while (begin < end && isBlank(out[begin])) ++begin;
  while (end > begin && isBlank(out[end - 1])) --end;
  return out.substr(begin, end - begin);
}

bool searchMatches(std::u16string_view text, std::u16string_view query) {
  const std::u16string t = normalizeSearchText(text);
  // Normalising an already normalised query changes nothing, so callers may pass either form.
  const std::u16string q = normalizeSearchText(query);
  size_t i = 0;
  while (i < q.size()) {
    while (i < q.size() && isBlank(q[i])) ++i;
    size_t j = i;
    while (j < q.size() && !isBlank(q[j])) ++j;
    // Terms are substrings and may come in any order: "fe ca" matches "Cafe". The first missing
    // term ends the search.
    if (j > i && t.find(std::u16string_view(q).substr(i, j - i)) == std::u16string::npos) return false;
    i = j;
  }
  return true;
}

// An empty name equals no entry and gives -1.
int categoryIndexOfName(std::u16string_view name) {
  const std::u16string n = normalizeSearchText(name);
  const NormalisedNames& names = normalisedNames();
  for (size_t i = 0; i < names.aliases.size(); ++i)
    if (names.aliases[i] == n) return kAliases[i].index;
  for (int i = 0; i < kCategoryNameCount; ++i)
    if (names.english[size_t(i)] == n || names.arabic[size_t(i)] == n) return i;
  return -1;
}

// The lookup goes by name, so a country whose name has no row gives -1.
int categoryIndexOfCountry(int countryId) { return categoryIndexOfName(countryName(countryId)); }

std::u16string_view categoryTableName(int index, bool arabic) {
  if (index < 0 || index >= kCategoryNameCount) return {};
  const CategoryRow& r = kCategoryNames[size_t(index)];
  // The view points at a string literal and stays valid after the call.
  return arabic ? r.arabic : r.english;
}

}  // namespace app
