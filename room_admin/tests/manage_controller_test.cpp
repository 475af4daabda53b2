// The management controller's state machine against a scripted HTTP client, timer and window.
#include "room_admin/manage_controller.h"

#include <gtest/gtest.h>

#include <deque>

#include "resources/language.h"
#include "room_admin/tests/manage_fakes.h"
#include "room_state/tests/fake_room_port.h"

namespace {

using room_admin_test::FakeHttp;
using room_admin_test::okReply;
using room_admin_test::status;

// Holds the armed callback instead of waiting, so a test decides when time passes. A new start
// replaces the old callback, as re-arming does, and a stop drops it.
struct FakeTimer : app::ManageTimer {
  std::function<void()> pending;
  int startedMs = 0, starts = 0, stops = 0;
  void start(int ms, std::function<void()> fire) override {
    startedMs = ms;
    ++starts;
    pending = std::move(fire);
  }
  void stop() override {
    ++stops;
    pending = nullptr;
  }
  // The window timer fires (a stale timer message may still arrive after a stop).
  void fire(std::function<void()> f) {
    // After a stop the callback is empty, and calling an empty std::function would throw. Taking
    // it by value also keeps it alive if the callback itself starts or stops the timer.
    if (f) f();
  }
};

// Counts and stores what the controller shows. The answer to confirm() is set by the test, and the
// questions list tells a refusal before the question from a "no" given to it.
struct FakeView : app::ManageView {
  int applied = 0, hidden = 0;
  bool answer = true;
  std::vector<std::u16string> messages, questions, toasts;
  int firstReloads = 0;
  void snapshotApplied() override { ++applied; }
  void firstReloadApplied() override { ++firstReloads; }
  void showMessage(std::u16string t) override { messages.push_back(std::move(t)); }
  bool confirm(std::u16string t) override {
    questions.push_back(std::move(t));
    return answer;
  }
  void showToast(std::u16string t) override { toasts.push_back(std::move(t)); }
  void hideForExpiredSession() override { ++hidden; }
};

// The slash and plus in the id show that it is percent-encoded in a query but sent unchanged in a
// JSON body.
app::Session session() {
  app::Session s;
  s.sessionId = "sess/1+x";
  s.username = "boss";
  s.role = "master";
  return s;
}

// The controller sits in a unique_ptr so that a test can destroy it while the fakes live on and
// still hold its callbacks. load() sets a snapshot directly: it sends no request and does not add
// to view.applied.
struct ControllerTest : ::testing::Test {
  room_test::FakeRoomPort room{session()};
  FakeHttp http;
  FakeTimer timer;
  FakeView view;
  std::unique_ptr<app::ManageController> c =
      std::make_unique<app::ManageController>(room, http, timer, view, app::ManageClock::fixed(0, 0));
  void SetUp() override { app::uiLanguage = 0; }
  void load(std::string_view body) { c->setSnapshot(okReply(body).json); }
};

// Reloads may overlap, and the newest request wins, not the newest arrival. Here the reply to call
// 1 is applied and the reply to call 0 is dropped, so applied is 1 after two replies.
TEST_F(ControllerTest, ReloadPathAndOvertakenReplies) {
  load(R"({"loginHistoryCount":250})");
  c->reload();
  c->reload();
  ASSERT_EQ(http.calls.size(), 2u);
  EXPECT_EQ(http.calls[0].path, "/api/v1/room/manage?sessionId=sess%2F1%2Bx&loginPage=1&adminPage=1&logSearch=");
  // The second reply lands first; the first, arriving later, is ignored.
  http.reply(1, okReply(R"({"accounts":[{"username":"second"}]})"));
  http.reply(0, okReply(R"({"accounts":[{"username":"first"}]})"));
  ASSERT_EQ(c->accounts().size(), 1u);
  EXPECT_EQ(c->accounts()[0].username, "second");
  EXPECT_EQ(view.applied, 1);
  EXPECT_TRUE(c->firstReloadDone());
  EXPECT_EQ(view.firstReloads, 1);
  // Later reloads are not the first.
  c->reload();
  http.reply(2, okReply("{}"));
  EXPECT_EQ(view.applied, 2);
  EXPECT_EQ(view.firstReloads, 1);
}

// The three failures differ: no transport is silent, a server error shows one message, and a 401
// marks the session expired and hides the window. The single message after the 500 also shows that
// the first failure added none.
TEST_F(ControllerTest, ReloadFailures) {
  c->reload();
  net::Reply transport;  // transport failure: nothing shown, snapshot kept
  http.reply(0, transport);
  EXPECT_TRUE(view.messages.empty());
  c->reload();
  http.reply(1, status(500, R"({"ok":false,"error":"server-busy"})"));
  EXPECT_EQ(view.messages.size(), 1u);
  c->reload();
  http.reply(2, status(401));
  EXPECT_TRUE(c->sessionExpired());
  EXPECT_EQ(view.hidden, 1);
}

// Unlike reloads, actions do not overlap: the second is refused with false and never reaches the
// HTTP client. Had its callback run, done would be 11 instead of 1.
TEST_F(ControllerTest, SecondActionWhileOneIsPendingIsDropped) {
  int done = 0;
  EXPECT_TRUE(c->postManage(app::kManageLogsPath, "{}", [&] { ++done; }));
  EXPECT_FALSE(c->postManage(app::kManageBanPath, "{}", [&] { done += 10; }));
  EXPECT_EQ(http.calls.size(), 1u);
  EXPECT_TRUE(view.messages.empty());  // dropped without a message
  http.reply(0, okReply(R"({"ok":true})"));
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(c->postInFlight());
  // Errors, transport failures and 401 all clear the flag.
  EXPECT_TRUE(c->postManage(app::kManageBanPath, "{}"));
  // This is call 1, because the refused action made no request and a successful postManage does
  // not reload by itself. A transport failure is reported for an action, though a reload keeps
  // quiet about it.
  http.reply(1, net::Reply{});
  EXPECT_EQ(view.messages.size(), 1u);
  EXPECT_TRUE(c->postManage(app::kManageBanPath, "{}"));
  http.reply(2, status(401));
  EXPECT_FALSE(c->postInFlight());
  EXPECT_EQ(view.hidden, 1);
}

// Typing goes back to page 1 and restarts a 220 ms timer; the request leaves only when the timer
// fires. A reply that belongs to an earlier query must not replace the list once the text has
// changed.
TEST_F(ControllerTest, SearchDebounceAndStaleReplies) {
  load(R"({"loginHistoryCount":250,"capabilities":{"canLoginLog":true}})");
  c->selectPage(app::kExitHistoryPage);
  c->nextLogPage();
  EXPECT_EQ(c->loginPage(), 2);
  c->reload();  // a reply for the old query is still pending
  // Remembers the index of the old query's request so that it can be answered after the new one is
  // sent.
  const size_t pending = http.calls.size() - 1;
  c->searchTextChanged(u"نور");
  EXPECT_EQ(c->loginPage(), 1);
  EXPECT_EQ(timer.startedMs, 220);
  c->searchTextChanged(u"نورا");  // restarts the timer
  EXPECT_EQ(timer.starts, 2);
  const size_t before = http.calls.size();
  timer.fire(timer.pending);
  ASSERT_EQ(http.calls.size(), before + 1);
  // Compares only the tail of the path. The four letters are sent as UTF-8, two escaped bytes
  // each.
  EXPECT_EQ(http.calls.back().path.substr(http.calls.back().path.find("&logSearch=")),
            "&logSearch=%D9%86%D9%88%D8%B1%D8%A7");
  http.reply(pending, okReply(R"({"accounts":[{"username":"old"}]})"));
  EXPECT_TRUE(c->accounts().empty());  // the old query's reply was dropped
  // The same text again changes nothing; another page ignores the timer.
  c->searchTextChanged(u"نورا");
  EXPECT_EQ(timer.starts, 2);
  c->selectPage(0);
  c->searchTextChanged(u"x");
  const size_t n = http.calls.size();
  timer.fire(timer.pending);
  EXPECT_EQ(http.calls.size(), n);
  // Enter searches at once and disarms the timer.
  c->searchNow(u"sam");
  EXPECT_EQ(http.calls.size(), n + 1);
  EXPECT_EQ(timer.pending, nullptr);
}

// Three things outlive the controller here: a reload, an action and a timer callback. Each must
// notice that the controller is gone before touching it.
TEST_F(ControllerTest, TimerAndRepliesNeverReachADestroyedController) {
  c->selectPage(app::kExitHistoryPage);
  c->reload();
  c->postManage(app::kManageLogsPath, "{}", [] { FAIL() << "callback after destruction"; });
  c->searchTextChanged(u"abc");
  // Copied before the reset, since the stop in the destructor empties timer.pending.
  std::function<void()> stale = timer.pending;  // a timer message already queued
  const int stopsBefore = timer.stops;
  c.reset();
  EXPECT_GT(timer.stops, stopsBefore);
  timer.fire(stale);
  http.reply(0, okReply("{}"));
  http.reply(1, okReply(R"({"ok":true})"));
  // Still the reload and the action from above; the stale timer sent no search.
  EXPECT_EQ(http.calls.size(), 2u);
  EXPECT_EQ(view.applied, 0);
}

// With 250 entries there are three pages, so five steps forward send two requests and five back
// send two more. The 50 admin entries fit on one page, so neither admin step sends anything and
// the total stays at 4.
TEST_F(ControllerTest, PagingStopsAtTheEnds) {
  load(R"({"loginHistoryCount":250,"adminHistoryCount":50})");
  for (int i = 0; i < 5; ++i) c->nextLogPage();
  EXPECT_EQ(c->loginPage(), 3);
  EXPECT_EQ(http.calls.size(), 2u);
  for (int i = 0; i < 5; ++i) c->previousLogPage();
  EXPECT_EQ(c->loginPage(), 1);
  c->nextAdminPage();
  c->previousAdminPage();
  EXPECT_EQ(c->adminPage(), 1);
  EXPECT_EQ(http.calls.size(), 4u);
}

// deleteAccount repeats the button's checks itself, so a call with a bad index or a forbidden row
// does nothing.
TEST_F(ControllerTest, DeleteAppliesTheButtonRule) {
  load(R"({"capabilities":{"canAccounts":true,"canManageRoles":{"member":true}},
           "accounts":[{"username":"nour","roleCode":1},{"username":"Master","roleCode":1},
                       {"username":"BOSS","roleCode":1},{"username":"adm","roleCode":2},
                       {"username":"p","roleCode":1,"protected":true}]})");
  // Refused in turn: the name "Master", the user's own account in other case, a role the actor may
  // not manage, a protected account, and an index on either side of the list. None gets as far as
  // the question.
  for (int i : {1, 2, 3, 4, -1, 5}) EXPECT_FALSE(c->deleteAccount(i)) << i;
  EXPECT_TRUE(view.questions.empty());
  // A "no" stops the delete after the question and before any request.
  view.answer = false;
  EXPECT_FALSE(c->deleteAccount(0));
  EXPECT_TRUE(http.calls.empty());
  view.answer = true;
  EXPECT_TRUE(c->deleteAccount(0));
  ASSERT_EQ(http.calls.size(), 1u);
  EXPECT_EQ(http.calls[0].path, app::kManageAccountsPath);
  EXPECT_EQ(http.calls[0].body, R"({"sessionId":"sess/1+x","action":"delete","username":"nour"})");
  EXPECT_EQ(view.questions.back(), u"Delete Account : nour\r\nAre you sure?");
  http.reply(0, okReply(R"({"ok":true})"));
  EXPECT_EQ(view.toasts.size(), 1u);
  EXPECT_EQ(http.calls.size(), 2u);  // reloaded
}

// A ban needs canDeviceBan, a known kind and a value that is not empty; clearing needs a
// capability of its own.
TEST_F(ControllerTest, HistoryBanAndClear) {
  load(R"({"capabilities":{"canDeviceBan":true}})");
  EXPECT_FALSE(c->banFromHistory("pc", "", u"Nour"));
  EXPECT_FALSE(c->banFromHistory("xx", "v", u"Nour"));
  EXPECT_FALSE(c->clearLoginHistory());  // no canClearLoginHistory
  EXPECT_TRUE(c->banFromHistory("ip", "ref-1", u"Nour"));
  EXPECT_EQ(view.questions.back(), u"Nour Will be IP Blocked\r\nAre you sure?");
  EXPECT_EQ(
      http.calls.back().body,
      R"({"sessionId":"sess/1+x","action":"ban","kind":"ip","value":"ref-1","username":"Nour","source":"login-history"})");
  // Ends the pending ban; without this the clear below would be refused as a second action.
  http.reply(0, okReply(R"({"ok":true})"));
  load(R"({"capabilities":{"canClearLoginHistory":true},"loginHistoryCount":250})");
  c->nextLogPage();
  EXPECT_TRUE(c->clearLoginHistory());
  EXPECT_EQ(http.calls.back().path, app::kManageLogsPath);
  // Answers the latest call, whatever number the reloads before it have brought the count to.
  http.reply(http.calls.size() - 1, okReply(R"({"ok":true})"));
  EXPECT_EQ(view.toasts.back(), u"Room Log Cleared");
  EXPECT_EQ(c->loginPage(), 1);  // the cleared history shows its first page
  EXPECT_NE(http.calls.back().path.find("&loginPage=1&"), std::string::npos);
}

}  // namespace
