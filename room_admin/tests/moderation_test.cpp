// The moderation requests and the user information's lines and texts.
#include <gtest/gtest.h>

#include "base/json.h"
#include "core/display_texts.h"
#include "resources/language.h"
#include "room_admin/moderation_commands.h"
#include "room_admin/user_info.h"

namespace {

TEST(ModerationCommands, UserCommandBodiesAndDurations) {
  // The strings are compared whole, so the order of the members counts as well as their values.
  EXPECT_EQ(
      app::userCommandBody("s1", "u2", "KICK"),
      R"({"sessionId":"s1","userId":"u2","action":"originalCommand","sourceMenu":"PPMenu","commandPrefix":"KICK"})");
  EXPECT_EQ(
      app::userCommandBody("s1", "u2", "BANID", 8),
      R"({"sessionId":"s1","userId":"u2","action":"originalCommand","sourceMenu":"PPMenu","commandPrefix":"BANID","commandOptionId":8})");
  // Option 0 means no option: the member is left out instead of being sent as 0.
  EXPECT_EQ(app::userCommandBody("s\"1", "u2", "GUIF", 0).find("commandOptionId"), std::string::npos);
  // The ban names the kind the user chose.
  EXPECT_EQ(app::userCommandBody("s1", "u2", "BANID", 3, "ip"),
            R"({"sessionId":"s1","userId":"u2","action":"originalCommand","sourceMenu":"PPMenu","commandPrefix":"BANID","banKind":"ip","commandOptionId":3})");
  // A quote in the session id must come out escaped, or it would end the JSON string early.
  EXPECT_NE(app::userCommandBody("s\"1", "u2", "GUIF").find(R"("sessionId":"s\"1")"), std::string::npos);

  // The option is the list index plus one, held within 1 to 8: no selection (-1) gives 1 like the
  // first row, and 9 gives 8 like row 7.
  const std::pair<int, int> options[] = {{-1, 1}, {0, 1}, {7, 8}, {9, 8}};
  for (auto [index, option] : options) EXPECT_EQ(app::durationOption(index), option) << index;
}

TEST(ModerationCommands, MuteAndBanChoices) {
  // The letters of the set flags follow SILENT in the order T, P, V, W, and dashes fill up to four
  // places, so a lone V moves to the front as V---. With no flag set there is no code at all.
  EXPECT_EQ(app::muteCode(true, true, false, false), "SILENTTP--");
  EXPECT_EQ(app::muteCode(true, true, true, true), "SILENTTPVW");
  EXPECT_EQ(app::muteCode(false, false, true, false), "SILENTV---");
  EXPECT_EQ(app::muteCode(false, false, true, true), "SILENTVW--");
  EXPECT_EQ(app::muteCode(false, false, false, false), "");

  // The server ban ignores its index 3 and yields option 0, which userCommandBody then leaves out.
  const app::BanChoice forever = app::banChoice(false, 7), server = app::banChoice(true, 3);
  EXPECT_EQ(forever.code, "BANID");
  EXPECT_EQ(forever.option, 8);
  EXPECT_EQ(app::banChoice(false, 0).option, 1);
  EXPECT_EQ(server.code, "RBNID");
  EXPECT_EQ(server.option, 0);  // no option member at all
  EXPECT_TRUE(app::showServerBan("root", true, true));
  EXPECT_FALSE(app::showServerBan("root", false, true));
  EXPECT_FALSE(app::showServerBan("master", true, true));
}

TEST(ModerationCommands, WarningsAndBroadcasts) {
  EXPECT_EQ(app::broadcastText(u"  hello\r\nworld  "), "hello\nworld");
  EXPECT_EQ(app::broadcastBody("s1", app::broadcastText(u"  hello\r\nworld  "), true, true),
            R"({"sessionId":"s1","text":"hello\nworld","popup":true,"onlyAdmins":true})");
  // A flag that is false is omitted, not written as false.
  EXPECT_EQ(app::broadcastBody("s1", "hi", false, true), R"({"sessionId":"s1","text":"hi","onlyAdmins":true})");
  EXPECT_EQ(app::broadcastBody("s1", "hi", false, false), R"({"sessionId":"s1","text":"hi"})");
  EXPECT_EQ(app::broadcastText(u" \r\n\t "), "");
  EXPECT_EQ(app::warningText(u" stop\r\nnow "), "stop\r\nnow");  // carriage returns inside stay
  EXPECT_EQ(app::warningBody("s1", "u2", "stop"), R"({"sessionId":"s1","userId":"u2","action":"warn","text":"stop"})");
}

JsonValue parse(const char* text) {
  JsonValue v;
  // A failed parse is reported with its text but does not stop the test; the value is returned
  // either way.
  EXPECT_TRUE(app::parseJson(text, v)) << text;
  return v;
}

TEST(UserInfo, LinesFromTheReply) {
  app::uiLanguage = 0;
  std::vector<app::InfoLine> lines;
  // A reply without a userInfo object gives no lines, and the result says so.
  EXPECT_FALSE(app::userInfoLines(parse(R"({"ok":true})"), u"Mona", false, 0, lines));

  // Each bad field has its own fallback: the empty username gives way to the name passed in, the
  // unknown country to a fixed text, and -5 seconds counts as 0.
  ASSERT_TRUE(app::userInfoLines(
      parse(R"({"userInfo":{"username":"","networkId":"c022f555","country":"zz","durationSeconds":-5,"id":"10UP"}})"),
      u"Mona", false, 0, lines));
  ASSERT_EQ(lines.size(), 4u);  // a member never sees the id
  EXPECT_EQ(lines[0], (app::InfoLine{u"Name", u"Mona"}));
  EXPECT_EQ(lines[1].second, u"");  // lower case is not a network id
  EXPECT_EQ(lines[2].second, u"Unavailable");
  EXPECT_EQ(lines[3].second, app::durationWords(0));

  // The same vector is passed again and must end with five lines, not nine, so each call replaces
  // the old content. The username in the reply wins over the passed x, and 1:02:03 is 3600 + 120 +
  // 3 = 3723 seconds.
  ASSERT_TRUE(app::userInfoLines(
      parse(R"({"userInfo":{"username":"Nour","networkId":"C022F555","duration":"1:02:03","id":"10UP"}})"), u"x", true,
      1, lines));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], (app::InfoLine{u"الاسم", u"Nour"}));
  EXPECT_EQ(lines[1].second, u"C022F555");
  EXPECT_EQ(lines[2].second, u"غير متاحة");
  EXPECT_EQ(lines[3].second, app::durationWords(3723));
  EXPECT_EQ(lines[4], (app::InfoLine{u"ID", u"10UP"}));

  struct Case {
    const char* reply;
    std::u16string duration;
    bool idLine;
  };
  // A duration that can't be read is shown as it came, while a number too large for 64 bits is
  // capped. The viewer may see ids in all three, so a missing ID line comes from the id itself
  // being absent or lower case.
  const Case cases[] = {
      {R"({"userInfo":{"duration":"soon","id":"10up"}})", u"soon", false},
      {R"({"userInfo":{"duration":"99999999999:0:0"}})", u"99999999999:0:0", false},
      {R"({"userInfo":{"durationSeconds":1e30,"id":"ABCD"}})", app::durationWords(INT64_MAX), true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(app::userInfoLines(parse(c.reply), u"x", true, 0, lines)) << c.reply;
    // The ID line comes last, so the duration stays at index 3 with or without it.
    EXPECT_EQ(lines[3].second, c.duration) << c.reply;
    EXPECT_EQ(lines.size() == 5, c.idLine) << c.reply;
  }
}

TEST(UserInfo, DisplayAndCopyTexts) {
  EXPECT_EQ(app::stripBidiControls(u"\u200Ea\u202Bb\u2069c\u200Fd\u202E"), u"abcd");
  // The length must match exactly, and the last argument limits letters to hex digits: G fails
  // with it, while the U and P of 10UP pass without it.
  EXPECT_TRUE(app::isUpperCode("C022F555", 8, true));
  EXPECT_FALSE(app::isUpperCode("C022G555", 8, true));
  EXPECT_TRUE(app::isUpperCode("10UP", 4, false));
  EXPECT_FALSE(app::isUpperCode("10UPX", 4, false));

  const std::vector<app::InfoLine> lines = {{u"Name", u"\u200Fمنى"}, {u"Country", u"Egypt"}};
  EXPECT_EQ(app::userInfoCopyText(lines), u"Name : منى\r\nCountry : Egypt");
  // The copied text loses the direction mark stored in the name. The display text instead wraps
  // each line left to right and embeds each value in its own direction, hence the two closing
  // U+202C.
  EXPECT_EQ(app::userInfoDisplayText(lines),
            u"\u202AName : \u202Bمنى\u202C\u202C\r\n\u202ACountry : \u202AEgypt\u202C\u202C");
  EXPECT_EQ(app::userInfoCopyText({}), u"");
}

}  // namespace
