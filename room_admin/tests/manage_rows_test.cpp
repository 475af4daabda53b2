// History rows (who may be banned, the length text, the admin columns) and the ban-list requests.
#include "room_admin/manage_rows.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "resources/language.h"

namespace {

// Checks how history entries become table rows and how ban list rows become requests and
// questions. Each entry is parsed from a JSON literal, and a row keeps the shown columns apart
// from the data a later ban needs. The wording follows app::uiLanguage, which is shared by the
// process, so the tests set it before comparing text and the one that switches to Arabic sets it
// back.
JsonValue parse(const char* text) {
  JsonValue v;
  EXPECT_TRUE(app::parseJson(text, v)) << text;
  return v;
}

// The flag says whether the user is root. It opens MASTER to a ban but never a root entry, which
// is recognised by code 6 or by the role text "root".
TEST(ManageRows, ExitRowsThatMayBeBanned) {
  app::uiLanguage = 0;
  const app::ManageClock clock = app::ManageClock::fixed(0, 180);
  struct Case {
    const char* entry;
    bool ownRoot;
    bool bannable;
  } cases[] = {
      {R"({"username":"guest1","roleCode":0})", false, true},
      {R"({"username":"guest1","canBan":false})", false, false},
      {R"({"username":"guest1","canBan":"no"})", false, true},  // only a boolean counts
      {R"({"username":"boss","roleCode":6})", true, false},
      {R"({"username":"boss","role":"root"})", true, false},
      {R"({"username":"MASTER","roleCode":4})", false, false},
      {R"({"username":"MASTER","roleCode":4})", true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::exitLogRow(parse(c.entry), c.ownRoot, clock).data.bannable, c.bannable) << c.entry;

  // The device and address references are kept in data for a later ban, while the columns show the
  // name and the short label.
  const app::ExitLogRow row = app::exitLogRow(
      parse(R"({"infoId":"7","username":"nour","roleCode":2,"clientId":"dev-ref","ip":"addr-ref",)"
            R"("ipDisplay":"8446A433","location":"Cairo","at":"2030-01-02T10:00:00Z","durationSeconds":3599})"),
      false, clock);
  EXPECT_EQ(row.columns[0], u"7");
  EXPECT_EQ(row.columns[1], u"nour");
  EXPECT_EQ(row.columns[2], u"8446A433");
  EXPECT_EQ(row.columns[3], u"Cairo");
  EXPECT_EQ(row.columns[4], u"Administrator");
  EXPECT_EQ(row.columns[5], u"2030-01-02 13:00:00");  // local time, three hours east
  EXPECT_EQ(row.columns[6], u"");
  // 3599 seconds are one short of an hour and are rounded down to 59 minutes.
  EXPECT_EQ(row.columns[7], u"59 minutes");
  EXPECT_EQ(row.roleCode, 2);
  EXPECT_EQ(row.data.clientId, "dev-ref");
  EXPECT_EQ(row.data.addressRef, "addr-ref");
  // The references are never shown; a lower-case label is not shown either.
  const app::ExitLogRow lower = app::exitLogRow(parse(R"({"ipDisplay":"8446a433","duration":"soon"})"), false, clock);
  EXPECT_EQ(lower.columns[2], u"");
  EXPECT_EQ(lower.columns[7], u"soon");  // a length that does not parse is shown as it is
  // The number is too large for an integer and must be limited before it is divided into units.
  // Just the first digit is checked, so the rest of the text is left open.
  EXPECT_EQ(app::exitLogRow(parse(R"({"durationSeconds":1e300})"), false, clock).columns[7].substr(0, 1), u"1");
}

TEST(ManageRows, SessionLengthWords) {
  app::uiLanguage = 0;
  EXPECT_EQ(app::sessionLengthText(0), u"0 seconds");
  EXPECT_EQ(app::sessionLengthText(59), u"59 seconds");
  EXPECT_EQ(app::sessionLengthText(60), u"1 minute");
  EXPECT_EQ(app::sessionLengthText(3599), u"59 minutes");
  EXPECT_EQ(app::sessionLengthText(7200), u"2 hours");
  EXPECT_EQ(app::sessionLengthText(86400), u"1 day");
  app::uiLanguage = 1;
  EXPECT_EQ(app::sessionLengthText(300), u"5 دقائق");
  EXPECT_EQ(app::sessionLengthText(660), u"11 دقيقة");
  // The language is shared by the tests that run later in this process, so it must not stay
  // Arabic. The EXPECT checks above do not leave the test when they fail, so this line is still
  // reached.
  app::uiLanguage = 0;
}

TEST(ManageRows, AdminColumnsAndBanRequests) {
  app::uiLanguage = 0;
  const auto c = app::adminLogColumns(parse(R"({"actor":"rami","action":"ban-pc","target":"x","roleCode":1})"),
                                      app::ManageClock::fixed(0, 0));
  EXPECT_EQ(c[0], u"rami");
  EXPECT_EQ(c[2], u"x (Member)");
  // An empty target leaves the column empty although a role code is given.
  EXPECT_EQ(app::adminLogColumns(parse(R"({"target":"","roleCode":3})"), app::ManageClock::fixed(0, 0))[2], u"");

  app::BanRow user;
  user.kind = 2;
  user.value = "nour";
  // Kind 2 is a user name, so the request goes to the user action path and carries username. Kind
  // 1 below goes to the ban path as "ip", with the reference as its value.
  app::UnbanRequest r = app::unbanRequest("S1", user);
  EXPECT_EQ(r.path, "/api/v1/room/user/action");
  EXPECT_EQ(r.body, R"({"sessionId":"S1","action":"unban","username":"nour"})");
  app::BanRow address;
  address.kind = 1;
  address.value = "opaque-ref";
  r = app::unbanRequest("S1", address);
  EXPECT_EQ(r.path, "/api/v1/room/manage/ban");
  EXPECT_EQ(r.body, R"({"sessionId":"S1","action":"unban","kind":"ip","value":"opaque-ref"})");
  // The reference is what the server bans; the name goes along beside it and does not replace it.
  EXPECT_EQ(app::addressBlockBody("S1", "ref", "nour"),
            R"({"sessionId":"S1","action":"ban","kind":"ip","value":"ref","username":"nour","source":"ban-list"})");
  EXPECT_EQ(app::banQuestion(u"nour", "ip"), u"nour Will be IP Blocked\r\nAre you sure?");
}

}  // namespace
