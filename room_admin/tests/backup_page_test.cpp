// The backup page's state machine: who may use it, one request at a time, the editor, the list,
// create and restore with their replies.
#include "room_admin/backup_page.h"

#include <gtest/gtest.h>

#include "resources/language.h"
#include "room_admin/tests/manage_fakes.h"
#include "room_state/tests/fake_room_port.h"

namespace {

using room_admin_test::FakeHttp;
using room_admin_test::okReply;
using room_admin_test::status;

// Records what the page asks of the window and plays back the selection and description that a
// test sets. Buttons and the editor are plain flags, so a test reads the last state set and not a
// history; messages, titles and toasts are kept in order.
struct FakeBackupView : app::BackupView {
  std::vector<app::BackupRow> rows;
  int selected = -1, rowSets = 0;
  bool create = false, restore = false, editor = false;
  std::u16string description;
  std::vector<std::u16string> messages, titles, toasts;
  void setBackupRows(const std::vector<app::BackupRow>& r) override {
    rows = r;
    ++rowSets;
    // Refilling the list drops the selection, so a test must select a row again after each
    // successful list reply.
    selected = -1;
  }
  int selectedBackupRow() const override { return selected; }
  void setBackupButtons(bool c, bool r) override { create = c, restore = r; }
  void showBackupEditor(bool show) override { editor = show; }
  std::u16string backupDescription() const override { return description; }
  void clearBackupDescription() override { description.clear(); }
  void showBackupMessage(std::u16string title, std::u16string text) override {
    titles.push_back(std::move(title));
    messages.push_back(std::move(text));
  }
  void showBackupToast(std::u16string text) override { toasts.push_back(std::move(text)); }
};

// The id "s1" reappears in each request body checked below. The role "master" alone does not open
// the page; setPrimaryMaster does that.
app::Session session() {
  app::Session s;
  s.sessionId = "s1";
  s.username = "owner";
  s.role = "master";
  return s;
}

// The first entry has an empty description to exercise the fallback title. The order matters too:
// row 0 must map to "b1" and row 1 to "b2".
constexpr std::string_view kList =
    R"({"backups":[{"description":"","master":"owner","id":"b1","createdAt":"2026-01-02T03:04:05Z"},)"
    R"({"description":"Before the party","master":"owner","id":"b2","createdAt":"2026-02-01T00:00:00Z"}]})";

// The page is declared last because it is built from the members above it; members are constructed
// in declaration order and destroyed in reverse, so the page goes first. The two callbacks only
// count.
struct BackupPageTest : ::testing::Test {
  room_test::FakeRoomPort room{session()};
  FakeHttp http;
  FakeBackupView view;
  int reloads = 0, expired = 0;
  app::BackupPage page{room, http, view, app::ManageClock::fixed(0, 0), [this] { ++reloads; }, [this] { ++expired; }};
  void SetUp() override {
    app::uiLanguage = 0;
    page.setPrimaryMaster(true);
  }
  // Sends the list request and answers it at once. In a fresh fixture this uses call 0, so the
  // first request a test makes afterwards is call 1.
  void listed() {
    page.apply();
    http.reply(http.calls.size() - 1, okReply(kList));
  }
};

// The rule is enforced in the page itself and not only by disabled buttons: create() refuses even
// when called directly.
TEST_F(BackupPageTest, OnlyThePrimaryMasterListsAndCreates) {
  page.setPrimaryMaster(false);
  // Plants a row so that the empty check below proves that apply() cleared the list.
  view.rows.push_back({});
  page.apply();
  EXPECT_TRUE(http.calls.empty());
  EXPECT_TRUE(view.rows.empty());
  EXPECT_FALSE(view.create || view.restore);
  page.openEditor();
  EXPECT_FALSE(view.editor);
  EXPECT_FALSE(page.create());
  EXPECT_TRUE(http.calls.empty());  // even through the hidden editor
}

// Restore needs both a filled list and a selected row, and the page learns of a selection only
// through selectionChanged().
TEST_F(BackupPageTest, ListFillsRowsAndIdsAndFailureKeepsThem) {
  listed();
  ASSERT_EQ(http.calls.size(), 1u);
  EXPECT_EQ(http.calls[0].path, "/api/v1/room/manage/backups");
  EXPECT_EQ(http.calls[0].body, R"({"sessionId":"s1","action":"list"})");
  ASSERT_EQ(view.rows.size(), 2u);
  EXPECT_EQ(view.rows[0].description, u"Untitled backup");
  EXPECT_EQ(page.ids(), (std::vector<std::string>{"b1", "b2"}));
  EXPECT_TRUE(view.create);
  EXPECT_FALSE(view.restore);  // nothing selected
  view.selected = 1;
  page.selectionChanged();
  EXPECT_TRUE(view.restore);

  page.apply();
  // A failed refresh shows one message and leaves the rows from the earlier reply in place.
  http.reply(1, status(500, R"({"ok":false,"error":"server-error"})"));
  EXPECT_EQ(view.rows.size(), 2u);
  EXPECT_EQ(view.messages.size(), 1u);
}

// While a create is pending both buttons are off, a second create is refused and the editor cannot
// be closed. The editor closes and loses its text only on success, so after an error the user can
// try again without retyping.
TEST_F(BackupPageTest, CreateIsOneRequestAtATimeAndKeepsTheEditorOnError) {
  listed();
  page.openEditor();
  EXPECT_TRUE(view.editor);
  view.description = u"  my backup  ";
  EXPECT_TRUE(page.create());
  EXPECT_EQ(http.calls.back().body, R"({"sessionId":"s1","action":"create","description":"  my backup  "})");
  EXPECT_TRUE(page.busy());
  EXPECT_FALSE(view.create || view.restore);
  EXPECT_FALSE(page.create());  // a second click while pending
  page.closeEditor(false);      // Escape while pending
  EXPECT_TRUE(view.editor);
  EXPECT_EQ(http.calls.size(), 2u);

  http.reply(1, status(429, R"({"ok":false,"error":"backup-daily-limit"})"));
  EXPECT_FALSE(page.busy());
  EXPECT_TRUE(view.editor);
  EXPECT_EQ(view.description, u"  my backup  ");
  EXPECT_EQ(view.messages.back(), u"Backup Error : Only 1 backup allowed per day");

  // A description of spaces only is replaced by the default title, whereas the one above was sent
  // with its outer spaces untouched.
  view.description = u"   ";
  ASSERT_TRUE(page.create());
  EXPECT_EQ(http.calls.back().body, R"({"sessionId":"s1","action":"create","description":"Untitled backup"})");
  // Call 2 is the second create, after the list (0) and the refused create (1). Its success sends
  // call 3, the list again.
  http.reply(2, okReply(R"({"ok":true})"));
  EXPECT_FALSE(view.editor);
  EXPECT_TRUE(view.description.empty());
  EXPECT_EQ(view.toasts.back(), u"Backup Complete");
  EXPECT_EQ(http.calls.back().body, R"({"sessionId":"s1","action":"list"})");  // only the list again
  EXPECT_EQ(reloads, 0);
}

// Restore sends the id found at the selected row, so row 1 gives "b2". A role limit reply builds
// its text from roleIndex and count; an index without a role name, such as 5, falls back to the
// general error.
TEST_F(BackupPageTest, RestoreAsksNothingAndReportsRoleLimits) {
  listed();
  EXPECT_FALSE(page.restore());  // no row
  EXPECT_EQ(http.calls.size(), 1u);
  view.selected = 1;
  ASSERT_TRUE(page.restore());
  EXPECT_EQ(http.calls.back().body, R"({"sessionId":"s1","action":"restore","id":"b2"})");
  http.reply(1, status(409, R"({"ok":false,"error":"backup-role-limit","roleIndex":2,"count":7})"));
  EXPECT_EQ(view.titles.back(), u"Error Restoring Backup");
  EXPECT_EQ(view.messages.back(), u"This backup contain 7 Admins thats larger than allowed for this room");

  view.selected = 0;
  ASSERT_TRUE(page.restore());
  http.reply(2, status(409, R"({"ok":false,"error":"backup-role-limit","roleIndex":5,"count":7})"));
  EXPECT_EQ(view.messages.back(), u"Restoring Error");

  // Works without selecting again, since a failed restore does not refill the list.
  ASSERT_TRUE(page.restore());
  http.reply(3, okReply(R"({"ok":true})"));
  EXPECT_EQ(view.toasts.back(), u"Restoring Complete");
  EXPECT_EQ(reloads, 1);  // the whole snapshot, since the accounts changed
}

// A 401 goes to the expired callback instead of a message and also ends the busy state; otherwise
// the next apply() could not send.
TEST_F(BackupPageTest, ExpiredSessionAndReleasedWindow) {
  page.apply();
  http.reply(0, status(401));
  EXPECT_EQ(expired, 1);
  EXPECT_TRUE(view.messages.empty());
  EXPECT_FALSE(page.busy());

  page.apply();
  page.expire();  // the window is released while the list is pending
  // No list has been shown so far in this test, so any row here would come from this late reply.
  http.reply(1, okReply(kList));
  EXPECT_TRUE(view.rows.empty());
}

}  // namespace
