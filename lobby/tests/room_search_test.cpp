// Search normalisation, term matching and the category-name lookups.
#include <gtest/gtest.h>

#include <map>

#include "core/display_texts.h"
#include "core/settings.h"
#include "lobby/room_search.h"

namespace {

TEST(SearchText, Normalisation) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"مـلـتـقـى الأَحـبـة 22", u"ملتقى الاحبة 22"},  // tatweel and fatha dropped, hamza alef folded
      {u"آمال إيمان أحمد", u"امال ايمان احمد"},
      {u"\u200Fabc\u200E\u202Bd\u202E\u2066e\u2069\u200B", u"abcde"},
      {u"a\u200Cb\u200Dc", u"a\u200Cb\u200Dc"},  // joiners stay
      {u"\u0645\u064B\u0652\u065F\u0670", u"\u0645"},
      {u"ى ة ؤ ئ ٱ", u"ى ة ؤ ئ ٱ"},  // no further folding
      {u"  \t\r\nHello World \n", u"hello world"},
      {u"\u0640 \u0640\t", u""},  // marks and blanks only
      {u"ÉCOLE", u"École"},       // only A-Z lowered
      {u"ÀZ", u"Àz"},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(app::normalizeSearchText(c.in), c.out);
}

// A query is a set of blank-separated terms that may stand in any order and inside words: "igh al"
// is found in "Night Talk". "ghtta" is not, because the blank in the text is kept. A query left
// without terms, by blanks or tatweel alone, matches.
TEST(SearchText, Matching) {
  const std::u16string room = u"مـلـتـقـى الأحـبـة 22";
  struct Case {
    std::u16string text, query;
    bool match;
  } cases[] = {
      {u"مـلـتـقـى الأَحـبـة 22", u"22 ملتقى احبة", true},
      {room, u"22 مفقود", false},
      {u"A & B", u"A & B", true},
      {u"A & B", u"&", true},
      {u"Night Talk", u"  ", true},
      {u"Night Talk", u"\u0640\u0640", true},
      {u"Night Talk", u"TALK night", true},
      {u"Night Talk", u"ghtta", false},
      {u"Night Talk", u"igh al", true},
      {u"Night Talk", u"night\tchat", false},
      {u"Music 45 RK45", u"45", true},
  };
  for (const Case& c : cases) EXPECT_EQ(app::searchMatches(c.text, c.query), c.match);
}

// Names must match as a whole after normalisation: "  china " gives 13 but "Chin" gives -1.
// Several aliases may share one row.
TEST(CategoryNames, LookupsAndAliases) {
  struct Case {
    std::u16string name;
    int index;
  } cases[] = {
      {u"UAE", 64},
      {u"United Arab Emirates", 64},
      {u"الامارات", 64},
      {u"الامارات العربية المتحدة", 64},
      {u"سوريا", 58},
      {u"سورية", 58},
      {u"Syria", 58},
      {u"Oman", 42},
      {u"عمان", 42},
      {u"سلطنة عمان", 42},
      {u"us", 66},
      {u"United States of America", 66},
      {u"USA", 66},
      {u"  china ", 13},
      {u"الصين", 13},
      {u"أوكرانيا", 63},
      {u"اكرانيا", 63},
      {u"Featured Rooms", 0},
      {u"Religious Rooms", 44},
      {u"Yemen", 69},
      {u"Algeria", 1},
      {u"Egypt Rooms", -1},
      {u"Syria Arab Republic", -1},
      {u"Chin", -1},
      {u"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(app::categoryIndexOfName(c.name), c.index);
}

// Rows run from 0 to 69; an index on either side of that gives an empty name.
TEST(CategoryNames, TableEnds) {
  EXPECT_EQ(app::categoryTableName(0, false), u"Featured Rooms");
  EXPECT_EQ(app::categoryTableName(69, true), u"اليمن");
  EXPECT_TRUE(app::categoryTableName(70, false).empty());
  EXPECT_TRUE(app::categoryTableName(-1, true).empty());
  // Every row finds itself by either name.
  for (int i = 0; i < app::kCategoryNameCount; ++i) {
    // The round trip also fails if two rows share a name, since the lookup can return only one
    // index.
    EXPECT_EQ(app::categoryIndexOfName(app::categoryTableName(i, false)), i) << i;
    EXPECT_EQ(app::categoryIndexOfName(app::categoryTableName(i, true)), i) << i;
  }
}

// Works on the global language and country names, so both are put back at the end for the tests
// that follow.
TEST(CategoryNames, ByCountryId) {
  app::settings.language = 0;
  // One name is in the category table and one is not, which separates a server name that resolves
  // from one that gives -1.
  app::setCountryNames({{40, u"China"}, {41, u"Atlantis"}});
  EXPECT_EQ(app::categoryIndexOfCountry(1), 58);   // built-in Syria
  EXPECT_EQ(app::categoryIndexOfCountry(25), 66);  // built-in United States
  EXPECT_EQ(app::categoryIndexOfCountry(40), 13);  // the server's name
  EXPECT_EQ(app::categoryIndexOfCountry(41), -1);
  EXPECT_EQ(app::categoryIndexOfCountry(0), -1);  // "Other"
  app::settings.language = 1;
  EXPECT_EQ(app::categoryIndexOfCountry(14), 42);  // Oman by its Arabic built-in name
  app::settings.language = 0;
  app::setCountryNames({});
}

}  // namespace
