// Reading the legal notices entry and the text the notice memo shows.
#include <gtest/gtest.h>

#include "lobby/legal_notices.h"

namespace {

TEST(LegalNotices, Parse) {
  auto n = app::parseLegalNotices(R"([{"title":"OpenSSL","text":"Apache\nLicense"},{"title":"Opus"},7])");
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[0].title, u"OpenSSL");
  EXPECT_EQ(n[0].text, u"Apache\nLicense");
  EXPECT_EQ(n[1].title, u"Opus");
  EXPECT_TRUE(n[1].text.empty());
  // The bare 7 still yields an entry, with an empty title, so positions match the array.
  EXPECT_TRUE(n[2].title.empty());
  // Covers broken JSON, values that are no array, and text after the array.
  for (const char* bad : {"", "[]", "{}", "[", "\"x\"", "[1] 2"})
    EXPECT_TRUE(app::parseLegalNotices(bad).empty()) << bad;
}

TEST(LegalNotices, MemoLineBreaks) {
  EXPECT_EQ(app::memoText(u"one\ntwo"), u"one\r\ntwo");
  // Each line feed gains a carriage return whatever precedes it, so notices must use plain line
  // feeds.
  EXPECT_EQ(app::memoText(u"one\r\ntwo"), u"one\r\r\ntwo");
  EXPECT_EQ(app::memoText(u"\n\n"), u"\r\n\r\n");
  EXPECT_EQ(app::memoText(u"plain"), u"plain");
}

}  // namespace
