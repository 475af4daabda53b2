// Matching of typed room searches against decorated room names, and the lobby's fixed table of
// category names (countries and the special categories) with the aliases that map other spellings
// onto it. Pure functions over UTF-16 text; the table index is also the picture index of the
// lobby's category image list.
#pragma once

#include <string>
#include <string_view>

namespace app {

inline constexpr int kCategoryNameCount = 70;
// Picture of the category image list for numbered categories and countries without a row.
inline constexpr int kGenericCategoryIcon = 70;
// Row of the featured rooms.
inline constexpr int kFeaturedCategoryIcon = 0;

// Folds alef forms to alef, drops tatweel, harakat, superscript alef and the zero-width and
// direction marks, lowers A-Z only, then trims blanks (space, tab, CR, LF).
std::u16string normalizeSearchText(std::u16string_view text);

// Every blank-separated term of the normalised query occurs in the normalised text (no terms:
// true).
bool searchMatches(std::u16string_view text, std::u16string_view query);

// The table row whose normalised name (an alias first, then English, then Arabic) equals the
// normalised name; -1 when none. Never a substring match.
int categoryIndexOfName(std::u16string_view name);

// categoryIndexOfName of app::countryName(countryId).
int categoryIndexOfCountry(int countryId);

// The English (arabic false) or Arabic name of a table row; empty outside 0..69.
std::u16string_view categoryTableName(int index, bool arabic);

}  // namespace app
