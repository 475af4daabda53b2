// Stored and shown forms of the five social links, the URLs the viewer opens and the editor's
// text helpers.
#include "profile/social_links.h"

#include <gtest/gtest.h>

namespace {

TEST(SocialLinks, StoredAndShownForms) {
  struct Case {
    int service;
    const char* typed;
    const char* stored;
    const char* shown;
  } cases[] = {
      {0, "https://www.facebook.com/john", "/john", "https://www.facebook.com/john"},
      {0, "  m.facebook.com/john\r\n", "/john", "https://www.facebook.com/john"},
      {0, "https://fb.watch/abc", "FBWX/abc", "https://fb.watch/abc"},
      {1, "John", "/John", "https://www.instagram.com/John"},
      {1, "/John", "/John", "https://www.instagram.com/John"},
      {2, "https://youtu.be/abc123", "watch?v=abc123", "https://www.youtube.com/watch?v=abc123"},
      {2, "https://m.youtube.com/@chan", "/@chan", "https://www.youtube.com/@chan"},
      {3, "https://twitter.com/jack", "/jack", "https://www.x.com/jack"},
      {3, "https://mobile.twitter.com/jack", "/jack", "https://www.x.com/jack"},
      {3, "www.x.com/jack", "/jack", "https://www.x.com/jack"},
      {4, "https://www.tiktok.com/@dance", "/@dance", "https://www.tiktok.com/@dance"},
      // The host is lowered, the path keeps its case.
      {0, "HTTPS://WWW.FaceBook.COM/JohnDoe", "/JohnDoe", "https://www.facebook.com/JohnDoe"},
      // A short link typed without its scheme matches no prefix: a slash before the whole text.
      {2, "youtu.be/abc123", "/youtu.be/abc123", "https://www.youtube.com/youtu.be/abc123"},
      {0, "fb.watch/abc", "/fb.watch/abc", "https://www.facebook.com/fb.watch/abc"},
      // Every occurrence is replaced: a domain again later in the text goes there too.
      {0, "https://www.facebook.com/john?ref=facebook.com", "/john?ref=", "https://www.facebook.com/john?ref="},
      {2, "https://youtu.be/abc?list=https://youtu.be/x", "watch?v=abc?list=watch?v=x",
       "https://www.youtube.com/watch?v=abc?list=watch?v=x"},
      {3, "https://twitter.com/jack/status/1?s=x.com", "/jack/status/1?s=", "https://www.x.com/jack/status/1?s="},
      {1, " \t ", "", ""},
      // Out-of-range services use the first and last rule.
      {-1, "facebook.com/a", "/a", "https://www.facebook.com/a"},
      {9, "tiktok.com/@a", "/@a", "https://www.tiktok.com/@a"},
  };
  for (const Case& c : cases) {
    const std::string stored = app::storeSocialLink(c.service, c.typed);
    EXPECT_EQ(stored, c.stored) << c.service << " " << c.typed;
    EXPECT_EQ(app::displaySocialLink(c.service, stored), c.shown) << c.typed;
  }
}

TEST(SocialLinks, OpenedUrlsStayOnTheServicesHosts) {
  struct Case {
    int service;
    const char* stored;
    const char* url;
  } cases[] = {
      {0, "/john", "https://www.facebook.com/john"},
      {0, "FBWX/abc", "https://fb.watch/abc"},
      {1, "John", "https://www.instagram.com/_u/John"},
      {2, "watch?v=abc", "https://www.youtube.com/watch?v=abc"},
      {2, "youtu.be/abc", "https://youtu.be/abc"},
      {3, "https://twitter.com/jack", "https://twitter.com/jack"},
      {4, "  /@dance ", "https://www.tiktok.com/@dance"},
      {0, "", ""},
      // Another service's host, a foreign host, other schemes and unsafe bytes open nothing.
      {0, "https://www.youtube.com/watch?v=abc", ""},
      {2, "https://evil.example/youtube.com", ""},
      {2, "https://www.youtube.com.evil.example/x", ""},
      {1, "javascript:alert(1)", "https://www.instagram.com/_u/javascript:alert(1)"},  // a path there
      {1, "httpx://instagram.com/a", ""},
      {4, "/a b", ""},
      {4, "/a\"b", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(app::normalizeSocialLink(c.service, c.stored), c.url) << c.stored;
}

TEST(ProfileText, Helpers) {
  std::string s = "aXbXc";
  app::replaceAll(s, "X", "XX");  // continues after the inserted text
  EXPECT_EQ(s, "aXXbXXc");
  app::replaceAll(s, "", "z");
  EXPECT_EQ(s, "aXXbXXc");
  std::u16string w = u"aa";
  app::replaceAllWide(w, u"a", u"aa");
  EXPECT_EQ(w, u"aaaa");
  EXPECT_EQ(app::trimWide(u" \t\r\nx y\n "), u"x y");
  EXPECT_EQ(app::trimWide(u" \r\n"), u"");

  EXPECT_EQ(app::aboutMeForEdit("one_Cftwo"), u"one\r\ntwo");
  EXPECT_EQ(app::aboutMeForEdit("one\r\ntwo\nthree"), u"one\r\ntwo\r\nthree");
  EXPECT_EQ(app::profileTextToWide("a\rb_Cfc"), u"ab\r\nc");

  EXPECT_EQ(app::formatExpiryDate("2027-03-09"), u"09/03/2027");
  EXPECT_EQ(app::formatExpiryDate("2027-03-09T10:00:00Z"), u"09/03/2027");
  EXPECT_EQ(app::formatExpiryDate("2027-03-9"), u"-");
  EXPECT_EQ(app::formatExpiryDate("2027/03/09"), u"-");
  EXPECT_EQ(app::formatExpiryDate(""), u"-");
}

}  // namespace
