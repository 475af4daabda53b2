// The own profile card: reading a load reply, the save body and its legacy size rule, the
// password checks, the capabilities and the room's reply cache.
#include "profile/profile_card.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "profile/profile_cache.h"

namespace {

JsonValue json(std::string_view text) {
  JsonValue v;
  // A parse failure marks the test failed and prints the text, but the value is still returned, so
  // the caller runs on with whatever the parser left.
  EXPECT_TRUE(app::parseJson(text, v)) << text;
  return v;
}

TEST(ProfileCard, ReadsALoadReply) {
  // The text mixes the reply's harder shapes: a numeric revision, both kinds of line break in
  // aboutMe, a fractional style and a social array of three.
  JsonValue root = json(R"({"ok":true,"profileRevision":17,"expiresAt":"2027-01-31T00:00:00Z",
    "profile":{"realName":"Rami","gender":"Male","birthdate":"1990","birthPlace":"Syria","livesIn":"Homs",
      "relationship":"Single","work":"Dev","aboutMe":"one_Cftwo\nthree","mood":"happy","style":37.9,
      "hideFromFriends":true,"giftWallet":{"gems":5},
      "social":[{"enabled":true,"value":"/rami"},{"enabled":false,"value":"/r"},{"enabled":true,"value":"watch?v=x"}]}})");
  app::LoadedProfile p;
  ASSERT_TRUE(app::readProfileReply(root, p));
  // The numeric 17 is held as text, the form in which the save body sends it back.
  EXPECT_EQ(p.revision, "17");
  EXPECT_EQ(p.expiry, u"31/01/2027");
  EXPECT_EQ(p.form.texts[0], u"Rami");
  EXPECT_EQ(p.form.texts[3], u"Syria");
  EXPECT_EQ(p.form.texts[6], u"Dev");
  // The "_Cf" mark and the plain "\n" both become CRLF for the edit control.
  EXPECT_EQ(p.form.aboutMe, u"one\r\ntwo\r\nthree");
  // The fraction is cut, not rounded: 37.9 gives 37.
  EXPECT_EQ(p.form.style, 37);
  EXPECT_TRUE(p.form.hideFromFriends);
  ASSERT_NE(p.wallet, nullptr);
  EXPECT_EQ(p.wallet->getInt("gems"), 5);
  EXPECT_TRUE(p.form.socialOn[0]);
  // The reply holds only the part after the site's address; the editor gets the full link, with
  // the site picked by the position in the array.
  EXPECT_EQ(p.form.socialText[0], u"https://www.facebook.com/rami");
  EXPECT_FALSE(p.form.socialOn[1]);
  EXPECT_EQ(p.form.socialText[2], u"https://www.youtube.com/watch?v=x");
  // A social array with fewer than five elements: the rest are disabled and empty.
  EXPECT_FALSE(p.form.socialOn[3]);
  EXPECT_EQ(p.form.socialText[4], u"");

  // "ok":true is not enough: the profile member must be there and must not be a plain string.
  EXPECT_FALSE(app::readProfileReply(json(R"({"ok":true,"profile":"x"})"), p));
  EXPECT_FALSE(app::readProfileReply(json(R"({"ok":true})"), p));
}

app::ProfileForm sampleForm() {
  app::ProfileForm f;
  // The blanks and line breaks at the ends of these values are there to be trimmed by
  // collectProfileSave().
  f.texts = {u" Rami ", u"Male", u"1990", u"Syria", u"Homs", u"Single", u"Dev\r\n"};
  f.aboutMe = u"\r\none\r\ntwo \t";
  f.mood = u" happy ";
  f.style = 12;
  f.socialOn = {true, false, true, false, false};
  // A short youtu.be link is saved in the same form as a long one, as "watch?v=v1".
  f.socialText = {u"https://www.facebook.com/rami", u"", u"https://youtu.be/v1", u"", u""};
  return f;
}

TEST(ProfileCard, SaveBody) {
  app::ProfileSave s = app::collectProfileSave(sampleForm(), true);
  EXPECT_EQ(app::profileSaveBody("S1", "17", s),
            R"({"sessionId":"S1","profileRevision":"17","profile":{"realName":"Rami","gender":"Male",)"
            R"("birthdate":"1990","birthPlace":"Syria","livesIn":"Homs","relationship":"Single","work":"Dev",)"
            R"("aboutMe":"one\ntwo","mood":"happy","style":12,"social":[{"enabled":true,"value":"/rami"},)"
            R"({"enabled":false,"value":""},{"enabled":true,"value":"watch?v=v1"},{"enabled":false,"value":""},)"
            R"({"enabled":false,"value":""}],"hideFromFriends":false}})");
  // Not premium: mood and style are not saved whatever the controls hold; no revision, no member.
  app::ProfileSave plain = app::collectProfileSave(sampleForm(), false);
  EXPECT_EQ(plain.mood, "");
  EXPECT_EQ(plain.style, 0);
  const std::string body = app::profileSaveBody("S1", "", plain);
  EXPECT_EQ(body.find("profileRevision"), std::string::npos);
  EXPECT_NE(body.find(R"("mood":"","style":0,)"), std::string::npos);
}

TEST(ProfileCard, LegacySizeRule) {
  app::ProfileSave s;
  // "CMPFI" + 7 x "^;" + U+2013 U+00AB ":" + "+" x 5 + "~" x 4 + "^;-^;" + U+00BB "0" U+00BB
  const size_t empty = 5 + 14 + 3 + 5 + 4 + 5 + 3;
  EXPECT_EQ(app::legacyProfileLength(s), empty);
  s.aboutMe = "a\nb";  // the line break counts as "_Cf"
  // "a" and "b" add one unit each and the break adds three, so 5.
  EXPECT_EQ(app::legacyProfileLength(s), empty + 5);
  s.aboutMe.clear();
  s.style = 100;
  // "100" has three digits where "0" had one, so the length grows by 2.
  EXPECT_EQ(app::legacyProfileLength(s), empty + 2);
  s.style = 0;
  // The limit is 700, so 700 - 39 = 661 letters fill it exactly.
  s.texts[0] = std::string(app::kLegacyProfileMax - empty, 'x');
  EXPECT_EQ(app::legacyProfileLength(s), 700u);
  // This letter takes two bytes in UTF-8, so a count of bytes would add 1322 instead of 661.
  s.texts[0] = app::utf16ToUtf8(std::u16string(app::kLegacyProfileMax - empty, u'\x0645'));  // UTF-16 units, not bytes
  EXPECT_EQ(app::legacyProfileLength(s), 700u);
  s.texts[0] += "x";
  EXPECT_EQ(app::legacyProfileLength(s), 701u);
}

TEST(ProfileCard, PasswordChecksInOrder) {
  struct Case {
    const char16_t *current, *code, *fresh, *confirm;
    const char* error;
  } cases[] = {
      {u"", u"", u"", u"", "invalid-current-password"},
      {u"old", u"", u"", u"", "name-code-required"},
      {u"old", u"C", u"12345", u"12345", "new-password-too-short"},
      {u"old", u"C", u"123456", u"123457", "password-confirmation-mismatch"},
      {u"old", u"C", u"123456", u"123456", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(app::checkPasswordChange(c.current, c.code, c.fresh, c.confirm), c.error);
  // U+00E9 must go out as the two UTF-8 bytes C3 A9. The code is the last argument and also the
  // last member.
  EXPECT_EQ(app::passwordChangeBody("S", u"old", u"n\u00e9w123", u"n\u00e9w123", u"C1"),
            "{\"sessionId\":\"S\",\"currentPassword\":\"old\",\"newPassword\":\"n\xC3\xA9w123\","
            "\"confirmPassword\":\"n\xC3\xA9w123\",\"nameCode\":\"C1\"}");
}

TEST(ProfileCard, RequestsAndCapabilities) {
  // The session id also serves as the user id for the own profile, and its space is
  // percent-encoded in both places.
  EXPECT_EQ(app::ownProfilePath("a b"), "/api/v1/room/user/profile?sessionId=a%20b&userId=a%20b");
  EXPECT_EQ(app::profileHeaders("S", "T"), "X-Ivra-Session-Id: S\r\nX-Ivra-Private-Token: T\r\n");
  JsonValue c = json(R"({"canMute":true,"canAdminLog":true,"canManageRoles":{"admin":true},"canEditSettings":true})");
  std::array<bool, app::kPermissionCount> f = app::readCapabilities(&c);
  std::array<bool, app::kPermissionCount> want{};
  // Four members of the reply set five flags, so names and flags do not pair one to one.
  want[1] = want[7] = want[10] = want[13] = want[14] = true;
  EXPECT_EQ(f, want);
  // Without a capabilities object every flag stays off.
  EXPECT_EQ(app::readCapabilities(nullptr), (std::array<bool, app::kPermissionCount>{}));
}

TEST(ProfileCache, AgeAndHoldOff) {
  app::ProfileCache cache;
  EXPECT_TRUE(cache.prefetchDue(0));
  auto reply = std::make_shared<net::Reply>();
  cache.store(reply, 1000);
  // A reply is fresh for less than 30000 ms: stored at 1000, it still counts at 30999 (age 29999)
  // and no longer at 31000.
  EXPECT_EQ(cache.fresh(30999), reply);
  EXPECT_EQ(cache.fresh(31000), nullptr);
  EXPECT_FALSE(cache.prefetchDue(1000));
  // A cache hit handed to the reply handler does not make the reply younger.
  cache.store(cache.fresh(20000), 20000);
  EXPECT_EQ(cache.storedAt(), 1000u);
  EXPECT_EQ(cache.fresh(31000), nullptr);
  // A new reply from the server does.
  auto second = std::make_shared<net::Reply>();
  cache.store(second, 40000);
  EXPECT_EQ(cache.fresh(60000), second);
  // A save drops it and holds the prefetch off for 30 s.
  cache.drop(50000, true);
  EXPECT_EQ(cache.fresh(50001), nullptr);
  // The hold-off ends at 50000 + 30000 = 80000, and that moment itself is already due.
  EXPECT_FALSE(cache.prefetchDue(79999));
  EXPECT_TRUE(cache.prefetchDue(80000));
}

}  // namespace
