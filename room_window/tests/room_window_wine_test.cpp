// The room window under Wine against the stand-in server: entry from a real login, the long-poll
// with its deltas, a join delivered by the held poll, the silent re-login after an expired
// session, a kick, and leaving once (twice in a row, during a message box, and when the deletion
// can no longer be posted), and the caption bar texts standing out from its face in both languages.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "base/text_win32.h"
#include "core/display_texts_win32.h"
#include "core/net_client.h"
#include "core/settings.h"
#include "core/tests/devserver_client.h"
#include "graphics/bitmap.h"
#include "login/login_protocol.h"
#include "login/login_protocol_win32.h"
#include "resources/asset_pack.h"
#include "resources/language.h"
#include "room_window/room_win32.h"
#include "room_window/tests/room_wine_support.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/modal.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/scroll_ctl.h"
#include "toolkit/tests/test_controls_win32.h"

namespace {

using vcltest::pumpFor;

constexpr char kRoom[] = "lobby-cafe";

using room_test::control;

app::Session login(const std::string& name) { return room_test::loginThroughClient(kRoom, name, u"Cafe"); }

int requestCount(const std::string& path) { return int(devserver::requestsFor(path).items().size()); }

// The room's polls as the stand-in saw them, for a failure's message: each one's address after the
// path, its answer's status, and when it came and was answered, in ms before the server's now.
std::string pollTrace() {
  const devserver::Answer a = devserver::call("GET", "/__control/requests?path=/api/v1/room/state");
  const double now = a.json.getNumber("now");
  std::string out = "polls (ms before now):";
  if (const JsonValue* polls = a.json.find("requests"))
    for (const JsonValue& p : polls->items()) {
      const std::string url = p.getString("url");
      const JsonValue* answered = p.find("answeredAt");
      out += "\n  " + url.substr(std::min(url.find('?'), url.size())) + " came " +
             std::to_string(int64_t(now - p.getNumber("at"))) + ", status " + std::to_string(p.getInt("status")) +
             (answered && answered->isNumber() ? " answered " + std::to_string(int64_t(now - answered->number()))
                                               : std::string(" not answered"));
    }
  return out;
}

// The contrast ratio of two colours (0x00RRGGBB) as the web content accessibility guidelines
// define it: (lighter + 0.05) / (darker + 0.05) of their relative luminances.
double contrastRatio(uint32_t a, uint32_t b) {
  auto luminance = [](uint32_t c) {
    auto channel = [](uint32_t v) {
      const double s = double(v) / 255.0;
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((c >> 16) & 0xFF) + 0.7152 * channel((c >> 8) & 0xFF) + 0.0722 * channel(c & 0xFF);
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How far the text painted inside a control stands out from the face around it: the face is read
// at the control's top-left corner, the text is the painted pixel that differs most from it.
double paintedTextContrast(const vcltest::Png& png, const vcl::Ctl* control) {
  if (!control) return 0;
  const vcl::Ctl::Point o = control->formOffset();
  if (o.x < 0 || o.y < 0 || o.x + control->width() > png.width || o.y + control->height() > png.height) return 0;
  const uint32_t face = png.at(o.x + 1, o.y + 1);
  double best = 1;
  for (int y = o.y; y < o.y + control->height(); ++y)
    for (int x = o.x; x < o.x + control->width(); ++x) best = std::max(best, contrastRatio(face, png.at(x, y)));
  return best;
}

struct RoomTest : ::testing::Test {
  app::RoomWin* room = nullptr;
  int closed = 0;

  static void SetUpTestSuite() {
    room_test::startTestProgram();
    room_test::resetTestSettings();
    // A dozen simulated members keep the room alive.
    JsonValue state = devserver::call("GET", std::string("/__control/room?roomKey=") + kRoom).json;
    const JsonValue* members = state.find("members");
    if (!members || members->items().size() < 12)
      control("/__control/room/populate", R"({"roomKey":"lobby-cafe","count":12})");
  }

  void SetUp() override {
    app::uiLanguage = 0;
    devserver::reset();
  }

  void TearDown() override {
    if (room && closed == 0) room->leave();
    pumpFor(300, [&] { return closed > 0; });
    room = nullptr;
    pumpFor(50);
  }

  void enter(const std::string& name) {
    app::Session session = login(name);
    ASSERT_FALSE(session.sessionId.empty());
    room = app::enterRoom(std::move(session), [this] { ++closed; });
    ASSERT_NE(room, nullptr);
    ASSERT_TRUE(pumpFor(10000, [&] { return room->model.haveSnapshot; }));
  }

  bool listed(const std::string& username) {
    return std::any_of(room->model.users.begin(), room->model.users.end(),
                       [&](const app::RoomUser& u) { return u.username == username; });
  }
};

TEST_F(RoomTest, EntryShowsTheRoomAndItsUsersThenLongPolls) {
  enter("wine-entry");
  EXPECT_TRUE(IsWindowVisible(room->form->hwnd));
  EXPECT_TRUE(listed("wine-entry"));
  EXPECT_GE(room->model.users.size(), 13u);
  EXPECT_EQ(room->userList->itemCount, int(room->model.users.size()));
  wchar_t title[256] = {};
  GetWindowTextW(room->form->hwnd, title, 256);
  EXPECT_EQ(std::wstring(title).rfind(L"Ivra - ", 0), 0u) << title;
  EXPECT_EQ(room->btnCount ? room->btnCount->Caption : u"-",
            app::utf8ToUtf16(std::to_string(room->model.users.size())));

  // The first poll asks for a snapshot; the next ones carry the cursor, the tag and the wait.
  ASSERT_TRUE(pumpFor(5000, [&] { return requestCount("/api/v1/room/state") >= 2; }));
  JsonValue polls = devserver::requestsFor("/api/v1/room/state");
  const JsonValue& first = polls.items()[0];
  const JsonValue& second = polls.items()[1];
  const std::string firstUrl = first.getString("url"), secondUrl = second.getString("url");
  EXPECT_EQ(firstUrl.find("after="), std::string::npos) << firstUrl;
  EXPECT_NE(secondUrl.find("&after="), std::string::npos) << secondUrl;
  EXPECT_NE(secondUrl.find("&stateTag="), std::string::npos) << secondUrl;
  EXPECT_NE(secondUrl.find("&waitMs=15000"), std::string::npos) << secondUrl;
  // The private token goes out exactly once: the request layer adds it, the poll does not again.
  int tokenHeaders = 0;
  const JsonValue* headers = second.find("headers");
  if (headers)
    for (const JsonValue& pair : headers->items())
      if (pair.items().size() == 2 && app::toLowerAscii(pair.items()[0].text()) == "x-ivra-private-token") ++tokenHeaders;
  EXPECT_EQ(tokenHeaders, 1);
  EXPECT_EQ(devserver::loggedHeader(second, "X-Ivra-Private-Wheel"), "1");
}

// A part a subsystem registers: counts its windows and the room snapshots it is handed.
struct CountingPart : app::RoomFeatures {
  static inline int alive = 0, themes = 0;
  CountingPart() { ++alive; }
  ~CountingPart() override { --alive; }
  void applyDesktopTheme(const JsonValue&) override { ++themes; }
};

TEST_F(RoomTest, RegisteredFeaturePartsLiveAsLongAsTheirWindowAndGetItsHooks) {
  static bool registered = false;
  static app::RoomWin* madeFor = nullptr;
  if (!registered) {
    app::registerRoomFeature([](app::RoomWin& r) -> std::unique_ptr<app::RoomFeatures> {
      madeFor = &r;
      return std::make_unique<CountingPart>();
    });
    registered = true;
  }
  CountingPart::themes = 0;
  enter("wine-features");
  EXPECT_EQ(madeFor, room);
  EXPECT_EQ(CountingPart::alive, 1);
  EXPECT_EQ(room->features.size(), 1u);
  EXPECT_GE(CountingPart::themes, 1);  // the first snapshot's room object
  room->leave();
  ASSERT_TRUE(pumpFor(3000, [&] { return closed > 0; }));
  EXPECT_EQ(CountingPart::alive, 0);
}

TEST_F(RoomTest, AJoinArrivesThroughTheHeldPollAndALeaveRemovesTheRow) {
  enter("wine-watcher");
  // Let the window settle into a held poll.
  pumpFor(600);
  const ULONGLONG before = GetTickCount64();
  control("/__control/room/join", R"({"roomKey":"lobby-cafe","username":"Late Arrival","avatar":9,"status":2})");
  ASSERT_TRUE(pumpFor(5000, [&] { return listed("Late Arrival"); }))
      << "the join was asked " << GetTickCount64() - before << " ms ago; " << pollTrace();
  const ULONGLONG took = GetTickCount64() - before;
  // Without the held poll the next request would go out only with the 1.5 s timer.
  EXPECT_LT(took, 1000u) << pollTrace();
  const app::RoomUser* late = nullptr;
  for (const app::RoomUser& u : room->model.users)
    if (u.username == "Late Arrival") late = &u;
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->avatar, 9);
  EXPECT_EQ(late->status, 2);

  control("/__control/room/member", R"({"roomKey":"lobby-cafe","user":"Late Arrival","status":5,"avatar":12})");
  ASSERT_TRUE(pumpFor(5000, [&] {
    for (const app::RoomUser& u : room->model.users)
      if (u.username == "Late Arrival") return u.status == 5 && u.avatar == 12;
    return false;
  })) << pollTrace();

  control("/__control/room/leave", R"({"roomKey":"lobby-cafe","user":"Late Arrival"})");
  ASSERT_TRUE(pumpFor(5000, [&] { return !listed("Late Arrival"); })) << pollTrace();
  EXPECT_FALSE(room->loop.ended);
}

TEST(RoomWindowClock, RowTimesAreInTheLocalClock) {
  app::RoomWin room;
  ASSERT_TRUE(room.model.timeText);
  EXPECT_EQ(room.model.timeText("2026-06-01T12:34:56Z"), u"15:34");  // the test runs three hours east of UTC
  EXPECT_EQ(room.model.timeText("2026-12-31T22:05:00.250Z"), u"01:05");
  // No stamp, or one that does not read: the current local time, never an empty text.
  for (std::string_view stamp : {"", "yesterday"}) {
    const std::u16string shown = room.model.timeText(stamp);
    EXPECT_TRUE(shown == app::fromWide(app::localTimeText())) << app::utf16ToUtf8(shown);
  }
}

TEST_F(RoomTest, TheOwnAvatarButtonShowsEveryRoomAvatar) {
  enter("wine-avatar");
  ASSERT_NE(room->btnStatus, nullptr);
  // 50 is beyond the login picker's pictures but one the server gives.
  control("/__control/room/member", R"({"roomKey":"lobby-cafe","user":"wine-avatar","avatar":50})");
  ASSERT_TRUE(pumpFor(10000, [&] { return room->session.avatar == 50; }));
  pumpFor(100);
  ASSERT_NE(room->btnStatus->images, nullptr);
  ASSERT_LT(room->btnStatus->ImageIdx, room->btnStatus->images->count());
  EXPECT_EQ(room->btnStatus->images->pictures[size_t(room->btnStatus->ImageIdx)], vcl::getPackBitmap("U50"));
  // A number past the avatars never picks the status glyphs that follow them in the list.
  room->session.avatar = 60;
  room->updateStatusButton();
  EXPECT_EQ(room->btnStatus->ImageIdx, app::kMaxRoomAvatar);
}

TEST_F(RoomTest, TheCaptionBarTextsReadOnItsFaceInBothLanguages) {
  control("/__control/room/settings", R"({"roomKey":"lobby-cafe","title":"Cafe - good company and good talk"})");
  for (int language : {0, 1}) {
    SCOPED_TRACE(language == 1 ? "Arabic" : "English");
    app::uiLanguage = language;
    closed = 0;
    enter(language == 1 ? "wine-caption-ar" : "wine-caption-en");
    ASSERT_FALSE(room->model.room.title.empty());
    room->form->invalidate();
    pumpFor(200);
    const std::wstring path =
        vcltest::artifactDir() + (language == 1 ? L"room_caption_ar.png" : L"room_caption_en.png");
    ASSERT_TRUE(room->form->snapshot(app::fromWide(path)));
    vcltest::Png png;
    ASSERT_TRUE(png.load(path));
    const std::pair<const char*, const vcl::Ctl*> texts[] = {
        {"room name", room->btnRoomName}, {"title", room->lblTitle}, {"user count", room->btnCount}};
    for (const auto& [what, control] : texts) {
      ASSERT_NE(control, nullptr) << what;
      EXPECT_GE(paintedTextContrast(png, control), 4.5) << what;
    }
    room->leave();
    ASSERT_TRUE(pumpFor(3000, [&] { return closed > 0; }));
    room = nullptr;
  }
}

TEST_F(RoomTest, AnExpiredSessionLogsInAgainSilently) {
  enter("wine-relogin");
  const std::string oldId = room->session.sessionId;
  control("/__control/room/expire", "{\"roomKey\":\"lobby-cafe\",\"sessionId\":" + app::jsonQuote(oldId) + "}");
  ASSERT_TRUE(pumpFor(15000, [&] { return room->session.sessionId != oldId && room->model.haveSnapshot; }))
      << pollTrace();
  EXPECT_FALSE(room->loop.ended);
  EXPECT_FALSE(room->loop.reloginPending);
  EXPECT_FALSE(room->loop.reconnecting);
  EXPECT_TRUE(listed("wine-relogin"));
  // The re-login sent this window's own login with its resume token.
  JsonValue logins = devserver::requestsFor("/api/v1/room/login");
  ASSERT_FALSE(logins.items().empty());
  const JsonValue& last = logins.items().back();
  JsonValue body;
  const JsonValue* b = last.find("body");
  if (b && b->isString())
    app::parseJson(b->text(), body);
  else if (b)
    body = *b;
  EXPECT_EQ(body.getString("username"), "wine-relogin");
  EXPECT_EQ(body.getString("roomKey"), kRoom);
  EXPECT_EQ(body.getString("clientId"), app::settings.clientId);
  EXPECT_FALSE(body.getString("resumeToken").empty());
  EXPECT_EQ(closed, 0);
}

TEST_F(RoomTest, ARequestOfTheReplacedSessionAnswered401ChangesNothing) {
  enter("wine-oldpost");
  const std::string oldId = room->session.sessionId;
  // The status request of the old session is answered only after the silent re-login is done.
  devserver::fault(R"({"path":"/api/v1/room/status","method":"POST","times":1,"delayMs":3000,"status":401,)"
                   R"("body":{"ok":false,"error":"session-expired"}})");
  room->sendStatus(2);
  pumpFor(100);
  control("/__control/room/expire", "{\"roomKey\":\"lobby-cafe\",\"sessionId\":" + app::jsonQuote(oldId) + "}");
  ASSERT_TRUE(pumpFor(2800, [&] { return room->session.sessionId != oldId && room->model.haveSnapshot; }));
  const int logins = requestCount("/api/v1/room/login");
  bool stripShown = false;
  room->onChangesApplied = [&] { stripShown = stripShown || room->loop.reconnecting; };
  pumpFor(3500);  // the delayed answer arrives
  room->onChangesApplied = nullptr;
  EXPECT_FALSE(stripShown);
  EXPECT_FALSE(room->loop.reconnecting);
  EXPECT_FALSE(room->loop.reloginPending);
  EXPECT_FALSE(room->pnlReconnect && room->pnlReconnect->Visible);
  EXPECT_EQ(requestCount("/api/v1/room/login"), logins);
  EXPECT_EQ(closed, 0);
}

TEST_F(RoomTest, TransientFailuresShowTheReconnectStripUntilTheServerAnswers) {
  // The first good answer after the faults is a held poll: keep the hold short. The stand-in's
  // own hold comes back however the test ends, and no fault is left for the next test.
  control("/__control/room/config", R"({"pollWaitMs":1500})");
  struct Restore {
    ~Restore() {
      devserver::call("DELETE", "/__control/faults", "");
      control("/__control/room/config", R"({"pollWaitMs":12000})");
    }
  } restore;
  enter("wine-outage");
  control("/__control/faults",
          R"({"path":"/api/v1/room/state","times":3,"status":503,"body":{"ok":false,"error":"unavailable"}})");
  // Up to 25 s: under Wine on a loaded machine a 503 the stand-in had sent was once not taken up
  // within 8 s; the client's own bound is WinHTTP's receive time-out (20 s), a transient failure
  // all the same.
  ASSERT_TRUE(pumpFor(25000, [&] { return room->loop.reconnecting; }));
  EXPECT_TRUE(room->pnlReconnect && room->pnlReconnect->Visible);
  EXPECT_FALSE(room->loop.ended);
  ASSERT_TRUE(pumpFor(15000, [&] { return !room->loop.reconnecting; }))
      << "failures " << room->loop.failureCount << " polls " << requestCount("/api/v1/room/state") << " in flight "
      << room->loop.pollInFlight << " relogin " << room->loop.reloginPending << "; " << pollTrace();
  EXPECT_EQ(room->loop.failureCount, 0);
  EXPECT_FALSE(room->pnlReconnect->Visible);
}

// Work that must run inside a message box's own loop: a thread timer reaches it there.
std::function<void()> insideModal;
void CALLBACK runInsideModal(HWND, UINT, UINT_PTR, DWORD) {
  if (insideModal) insideModal();
}

struct ModalTimer {
  UINT_PTR id;
  explicit ModalTimer(std::function<void()> work) {
    insideModal = std::move(work);
    id = SetTimer(nullptr, 0, 50, runInsideModal);
  }
  ~ModalTimer() {
    KillTimer(nullptr, id);
    insideModal = nullptr;
  }
};

TEST_F(RoomTest, AKickEndsTheSessionWithItsTextAndNoLeaveRequest) {
  enter("wine-kicked");
  const std::string id = room->session.sessionId;
  bool sawText = false;
  app::RoomWin* r = room;
  // The end notice is a message box; it is closed from inside its loop once it shows.
  ModalTimer closer([&] {
    if (r->loop.ended && !vcl::modalStack().empty()) {
      sawText = r->model.endReason == u"You were kicked from the room by rami";
      vcl::modalStack().back()->endModal(0);
    }
  });
  control("/__control/room/kick", "{\"roomKey\":\"lobby-cafe\",\"sessionId\":" + app::jsonQuote(id) +
                                      ",\"by\":\"rami\",\"origin\":\"server\",\"action\":\"kick\"}");
  ASSERT_TRUE(pumpFor(10000, [&] { return closed > 0; }));
  EXPECT_TRUE(sawText);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(requestCount("/api/v1/room/leave"), 0);
  room = nullptr;
}

TEST_F(RoomTest, LeavingTwiceLeavesOnce) {
  enter("wine-leave-twice");
  room->leave();
  room->leave();
  ASSERT_TRUE(pumpFor(3000, [&] { return closed > 0; }));
  pumpFor(300);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(requestCount("/api/v1/room/leave"), 1);
  EXPECT_TRUE(app::RoomWin::liveWindows().empty());
  room = nullptr;
}

TEST_F(RoomTest, ALeaveDuringAMessageBoxHappensWhenTheBoxCloses) {
  enter("wine-leave-modal");
  app::RoomWin* r = room;
  bool boxReturned = false, closedWhileOpen = false;
  int leaves = 0;
  ModalTimer leaver([&] {
    if (r->loop.modalDepth == 1 && leaves == 0) {
      leaves = 2;
      r->leave();  // closes the box; the leave itself waits for it
      r->leave();
      closedWhileOpen = closed > 0;
    }
  });
  r->deferCall([r, &boxReturned] {
    r->showMessage(u"Modal fixture");
    boxReturned = true;
  });
  ASSERT_TRUE(pumpFor(5000, [&] { return closed > 0; }));
  pumpFor(300);
  EXPECT_EQ(leaves, 2);
  EXPECT_FALSE(closedWhileOpen);
  EXPECT_TRUE(boxReturned);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(requestCount("/api/v1/room/leave"), 1);
  room = nullptr;
}

// A royal member's portrait download answered after the session ended no longer counts as
// running.
TEST_F(RoomTest, APortraitReplyAfterTheSessionEndedEndsItsDownload) {
  enter("wine-portrait-end");
  app::RoomUser royal;
  royal.id = "royal-portrait";
  royal.username = "Royal portrait";
  royal.displayName = u"Royal portrait";
  royal.identityKind = "premium";
  royal.profilePhotoUrl = "/uploads/no-such-portrait.jpg";
  room->model.users.push_back(royal);
  room->syncPortraits();
  ASSERT_EQ(room->portraits.running(), 1u);
  room->loop.ended = true;  // the session ends while the download runs
  EXPECT_TRUE(pumpFor(5000, [&] { return room->portraits.running() == 0; }));
}

// A test run's composer text (against a local test server) is in the composer once the room's
// first state is shown.
TEST_F(RoomTest, TheTestComposeTextReachesTheComposer) {
  _putenv_s("IVRA_TEST_COMPOSE", "Hello from the test \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7");
  enter("wine-compose");
  _putenv_s("IVRA_TEST_COMPOSE", "");
  EXPECT_TRUE(
      pumpFor(3000, [&] { return room->composer->text() == u"Hello from the test \u0645\u0631\u062D\u0628\u0627"; }));
}

TEST_F(RoomTest, ALeftWindowIsTornDownEvenWhenItsDeletionCannotBePosted) {
  enter("wine-leave-shutdown");
  room->leave();
  net::shutdown();  // the posted deletion is dropped without running
  pumpFor(100);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(app::RoomWin::liveWindows().empty());
  room = nullptr;
  net::init();
  net::setBaseUrl(devserver::httpBase());
}

}  // namespace
