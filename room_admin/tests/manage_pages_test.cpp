// The backups, ban lists and histories of the management window as plain rules.
#include "room_admin/manage_pages.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "core/display_texts.h"
#include "core/error_texts.h"
#include "resources/language.h"

namespace {

// Checks the request bodies, table rows and texts behind the backup, ban and history pages,
// without a window or a connection. Replies are written as JSON literals and turned into rows by
// the functions under test; request bodies are compared as whole strings in most cases, so the
// order of their members counts. Some functions take the language as an argument while others read
// the shared app::uiLanguage, which is why tests set it to 0 even where a language is also passed.
JsonValue parse(const char* text) {
  JsonValue v;
  EXPECT_TRUE(app::parseJson(text, v)) << text;
  return v;
}

// The second argument is the offset from UTC in minutes, here three hours east.
const app::ManageClock kClock = app::ManageClock::fixed(0, 180);

TEST(ManageBackups, BodiesRowsAndErrors) {
  app::uiLanguage = 0;
  EXPECT_EQ(app::backupListBody("s1"), R"({"sessionId":"s1","action":"list"})");
  // A description of nothing but spaces is replaced by the default text. The next case shows that
  // other descriptions are sent as typed, with their outer spaces kept.
  EXPECT_EQ(app::backupCreateBody("s1", u"   ", u"Untitled backup"),
            R"({"sessionId":"s1","action":"create","description":"Untitled backup"})");
  EXPECT_EQ(app::backupCreateBody("s1", u"  my backup  ", u"Untitled backup"),
            R"({"sessionId":"s1","action":"create","description":"  my backup  "})");
  EXPECT_EQ(app::backupRestoreBody("s1", "b-7"), R"({"sessionId":"s1","action":"restore","id":"b-7"})");

  // The 7 between the two backups is not an object and is skipped, so "weekly" becomes row 1. The
  // empty description takes the default text when shown.
  const std::vector<app::BackupRow> rows = app::backupRows(
      parse(R"({"backups":[{"description":"","master":"Nour","id":"b1","createdAt":"2026-12-01T10:00:00Z"},7,)"
            R"({"description":"weekly","id":"b2"}]})"),
      u"Untitled backup", kClock);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].description, u"Untitled backup");
  EXPECT_EQ(rows[0].master, u"Nour");
  EXPECT_EQ(rows[0].createdAt, app::isoToLocalText("2026-12-01T10:00:00Z", kClock));
  EXPECT_EQ(rows[1].id, "b2");
  EXPECT_TRUE(app::backupRows(parse(R"({"backups":{}})"), u"x", kClock).empty());

  JsonValue admins = parse(R"({"ok":false,"error":"backup-role-limit","roleIndex":2,"count":7})");
  // The role limit error builds its sentence from the reply: roleIndex 2 picks "Admins" and count
  // supplies the 7. The last argument chooses the language, 0 for English and 1 for Arabic.
  app::RestoreError e = app::restoreErrorText("backup-role-limit", &admins, 0);
  EXPECT_EQ(e.title, u"Error Restoring Backup");
  EXPECT_EQ(e.text, u"This backup contain 7 Admins thats larger than allowed for this room");
  e = app::restoreErrorText("backup-role-limit", &admins, 1);
  EXPECT_EQ(e.text, u"هذه النسخة تحتوي على 7 ادمن وهذا أكثر من المسموح لهذه الغرفة");
  // With roleIndex 0, 5 or missing there is no role to name, so the text falls back to a general
  // one and the title stays empty.
  for (const char* reply : {R"({"roleIndex":0,"count":1})", R"({"roleIndex":5,"count":1})", R"({})"}) {
    JsonValue r = parse(reply);
    e = app::restoreErrorText("backup-role-limit", &r, 0);
    EXPECT_EQ(e.title, u"") << reply;
    EXPECT_EQ(e.text, u"Restoring Error") << reply;
  }
  // Other codes use the shared error texts and need no reply, so null is accepted here.
  EXPECT_EQ(app::restoreErrorText("primary-master-only", nullptr, 0).text, app::errorText("primary-master-only"));
  EXPECT_EQ(app::createErrorText("backup-daily-limit"), u"Backup Error : Only 1 backup allowed per day");
}

// A ban on a user name is lifted through the user action path by username; device and address bans
// go to the ban path with a kind and a value. The device row also has an address, but its value
// "opaque-1" is what must be sent.
TEST(ManageBans, UnbanBlockAndTheButtonRule) {
  app::BanRow name{2, "mona", "", u"Mona"}, device{0, "opaque-1", "10.0.0.1", u"Mona"}, address{1, "ref-9", "", u"x"};
  app::ManageRequest r = app::unbanRequest("s1", name);
  EXPECT_EQ(r.path, "/api/v1/room/user/action");
  EXPECT_EQ(r.body, R"({"sessionId":"s1","action":"unban","username":"mona"})");
  r = app::unbanRequest("s1", device);
  EXPECT_EQ(r.path, "/api/v1/room/manage/ban");
  EXPECT_EQ(r.body, R"({"sessionId":"s1","action":"unban","kind":"pc","value":"opaque-1"})");
  EXPECT_EQ(app::unbanRequest("s1", address).body,
            R"({"sessionId":"s1","action":"unban","kind":"ip","value":"ref-9"})");

  app::ManageCaps caps;
  caps.canDeviceBan = caps.canMute = true;
  // The right to ban devices or to mute does not include lifting a ban, even with a row selected.
  // canAccounts does, but a selected row is still needed.
  EXPECT_FALSE(app::canUnbanSelected(true, caps));
  caps.canAccounts = true;
  EXPECT_TRUE(app::canUnbanSelected(true, caps));
  EXPECT_FALSE(app::canUnbanSelected(false, caps));

  app::uiLanguage = 0;
  // 24 characters take in the carriage return, so the check also fixes that the sentence ends
  // there and the rest starts on a new line.
  EXPECT_EQ(app::blockQuestion("ip", u"Mona").substr(0, 24), u"Mona Will be IP Blocked\r");
  EXPECT_EQ(app::blockQuestion("pc", u"Mona").substr(0, 20), u"Mona Will be banned\r");
  EXPECT_EQ(
      app::blockBody("s1", "ip", "10.0.0.1", "Mona", false),
      R"({"sessionId":"s1","action":"ban","kind":"ip","value":"10.0.0.1","username":"Mona","source":"ban-list"})");
  // The last argument tells the server which list the ban came from: false gives "ban-list", true
  // gives "login-history".
  EXPECT_NE(app::blockBody("s1", "pc", "c", "m", true).find(R"("source":"login-history")"), std::string::npos);
}

// The length is given in its largest whole unit and the rest is dropped: 3599 seconds are 59
// minutes, not an hour. A negative length gives back the text passed in. In Arabic the noun's form
// depends on the number, so 5 and 11 minutes use different words.
TEST(ManageHistories, SessionLengths) {
  struct Case {
    int64_t seconds;
    int language;
    std::u16string text;
  };
  const Case cases[] = {
      {59, 0, u"59 seconds"}, {60, 0, u"1 minute"},   {3599, 0, u"59 minutes"}, {86400, 0, u"1 day"},
      {0, 0, u"0 seconds"},   {7200, 0, u"2 hours"},  {300, 1, u"5 دقائق"},     {660, 1, u"11 دقيقة"},
      {3600, 1, u"1 ساعة"},   {-1, 0, u"as it came"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::sessionLengthText(c.seconds, u"as it came", c.language), c.text) << c.seconds;
}

TEST(ManageHistories, ExitAndAdminRows) {
  app::uiLanguage = 0;
  app::ExitLogRow row = app::exitLogRow(
      parse(R"({"infoId":"41","username":"Mona","role":"member","roleCode":1,"clientId":"c1","ip":"r1",)"
            R"("ipDisplay":"8446A433","country":"","location":"Cairo","duration":"1.02:00:00"})"),
      "master", kClock, 0);
  ASSERT_EQ(row.columns.size(), 8u);
  EXPECT_EQ(row.columns[0], u"41");
  EXPECT_EQ(row.columns[2], u"8446A433");
  EXPECT_EQ(row.columns[3], u"Cairo");
  // "1.02:00:00" is one day and two hours, of which the largest unit is shown.
  EXPECT_EQ(row.columns[7], u"1 day");
  EXPECT_TRUE(row.mayBan);
  EXPECT_EQ(row.clientId, "c1");
  EXPECT_EQ(row.address, "r1");

  struct Case {
    const char* entry;
    const char* ownRole;
    bool mayBan;
  };
  // Nobody may ban a root entry, not even root, and MASTER can be banned by root alone. canBan
  // blocks a ban when it is the boolean false; the string "no" is ignored.
  const Case cases[] = {
      {R"({"username":"r","role":"root","roleCode":6})", "root", false},
      {R"({"username":"MASTER","roleCode":4})", "master", false},
      {R"({"username":"MASTER","roleCode":4})", "root", true},
      {R"({"username":"m","roleCode":1,"canBan":false})", "root", false},
      {R"({"username":"m","roleCode":1,"canBan":"no"})", "master", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::exitLogRow(parse(c.entry), c.ownRole, kClock, 0).mayBan, c.mayBan) << c.entry;

  // Neither duration field can be read as a time, so the original text is shown in place of a
  // computed length.
  row =
      app::exitLogRow(parse(R"({"ipDisplay":"8446a433","duration":"soon","durationSeconds":"x"})"), "root", kClock, 0);
  EXPECT_EQ(row.columns[2], u"");
  EXPECT_EQ(row.columns[7], u"soon");
  // 1e300 is far beyond a 64-bit integer. The check asks for some text without fixing which number
  // a clamped value gives.
  row = app::exitLogRow(parse(R"({"durationSeconds":1e300})"), "root", kClock, 0);
  EXPECT_FALSE(row.columns[7].empty());

  app::AdminLogRow admin =
      app::adminLogRow(parse(R"({"action":"kick","actor":"Nour","target":"Mona","roleCode":2})"), kClock);
  ASSERT_EQ(admin.columns.size(), 4u);
  // The target's role is added in brackets. With an empty target the column stays empty, so no
  // role stands there without a name.
  EXPECT_EQ(admin.columns[2], u"Mona (" + app::roleDisplayName(2) + u")");
  EXPECT_EQ(admin.columns[1], app::adminActionText("kick"));
  EXPECT_EQ(app::adminLogRow(parse(R"({"target":"","roleCode":2})"), kClock).columns[2], u"");

  // Pages count from 1: there is no previous page on the first and no next page on the last.
  EXPECT_FALSE(app::previousPageEnabled(1));
  EXPECT_FALSE(app::nextPageEnabled(1, 1));
  EXPECT_TRUE(app::previousPageEnabled(2));
  EXPECT_TRUE(app::nextPageEnabled(2, 3));
}

}  // namespace
