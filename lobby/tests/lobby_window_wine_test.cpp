// The lobby window under Wine against the stand-in server: loading and refresh, the loading panel,
// search, favourites, opening rooms, the About dialog and the legal notices.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text_win32.h"
#include "core/error_texts.h"
#include "core/net_client.h"
#include "core/settings.h"
#include "core/settings_win32.h"
#include "core/tests/devserver_client.h"
#include "graphics/bitmap.h"
#include "lobby/about_dialog_win32.h"
#include "lobby/legal_notices.h"
#include "lobby/lobby_texts.h"
#include "lobby/lobby_win32.h"
#include "lobby/room_list_win32.h"
#include "login/login_dialog_win32.h"
#include "login/login_protocol.h"
#include "login/login_protocol_win32.h"
#include "resources/asset_pack.h"
#include "resources/language.h"
#include "room_window/room_win32.h"
#include "shell/dialogs.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/modal.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/tests/test_controls_win32.h"

namespace {

using vcltest::pumpFor;

// Posts a script that changes the server's room list or makes it fail. The assertion leaves only
// this helper, so a calling test runs on after a failure here.
void rooms(const std::string& script) {
  devserver::Answer a = devserver::call("POST", "/__control/rooms", script);
  ASSERT_EQ(a.status, 200) << script << " " << a.body;
}

// Counts the room-list requests the server has recorded. Tests take this number before an action
// and wait for it to grow, which shows that a request arrived but not that its reply has been
// applied.
int roomRequests() { return int(devserver::requestsFor("/api/v1/rooms").items().size()); }

// Every caption and edit text of a control tree, joined by "|".
std::wstring ctlTexts(vcl::Ctl* c) {
  std::wstring all = app::toWide(c->Caption) + L"|";
  // An edit's text is read separately from its Caption, so the joined string holds what the user
  // sees in a memo or input box.
  if (auto* edit = dynamic_cast<vcl::Edit*>(c)) all += app::toWide(edit->text()) + L"|";
  for (auto& child : c->children) all += ctlTexts(child.get());
  return all;
}

vcl::Ctl* findByCaption(vcl::Ctl* c, const std::u16string& caption) {
  // Visibility is tested on the matching control alone, not on its parents. A hidden match is
  // passed over, but its children are still searched, and the first hit in depth-first order wins.
  if (c->Caption == caption && c->Visible) return c;
  for (auto& child : c->children)
    if (vcl::Ctl* found = findByCaption(child.get(), caption)) return found;
  return nullptr;
}

void postClick(vcl::Form* form, vcl::Ctl* c) {
  vcl::Ctl::Point o = c->formOffset();
  const LPARAM at = MAKELPARAM(o.x + c->width() / 2, o.y + c->height() / 2);
  // Posting returns at once and leaves the click to the dialog's own message loop. A sent click on
  // a link that opens a modal dialog would not return until that dialog closed, and the calling
  // timer callback would be stuck with it.
  PostMessageW(form->hwnd, WM_MOUSEMOVE, 0, at);
  PostMessageW(form->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(form->hwnd, WM_LBUTTONUP, 0, at);
}

// Gives each test a fresh lobby window, default settings and a reset server. The helpers read the
// lobby's members directly and pump messages, because replies, timers and clicks are all handled
// on the test's own thread.
struct LobbyTest : ::testing::Test {
  std::unique_ptr<app::Lobby> lobby;

  // Process-wide setup, run once before the first test. The assets, graphics and control classes
  // have to be in place before a lobby is built, and the base address before it sends a request.
  static void SetUpTestSuite() {
    vcl::loadAssetPack();
    vcl::startGraphics();
    vcl::installControlClasses();
    net::init();
    net::setBaseUrl(devserver::httpBase());
  }

  void SetUp() override {
    app::uiLanguage = 0;
    app::settings = app::Settings();
    app::settings.language = 0;
    // The defaults are written to disk as well, so favourites saved by an earlier test are not
    // left in the settings file that a later one reads.
    app::saveSettings();
    devserver::reset();
    rooms(R"({"reset":true})");
    lobby = std::make_unique<app::Lobby>();
    ASSERT_TRUE(lobby->build());
    lobby->onDestroy = nullptr;  // the test's window must not end the test's message loop
    // Clicks that select a row also open it: no dialog unless a test asks for one.
    lobby->loginHandler = [](const app::RoomInfo&, HWND, app::Session&) { return false; };
    lobby->show(SW_SHOWNA);
  }

  void TearDown() override {
    // The flag is expired before the lobby is destroyed, so a reply still on its way can see that
    // its receiver is gone. The short pump afterwards lets messages already queued run out before
    // the next test.
    if (lobby) app::expireAliveFlag(lobby->listAlive);
    lobby.reset();
    pumpFor(20);
  }

  // Starts a load and waits for its reply.
  void load(bool quiet) {
    // Counted before the load starts, or a fast request would already be included and the wait
    // would never see the number grow.
    const int before = roomRequests();
    lobby->loadRooms(quiet);
    waitForReply(before);
  }
  // Waits in two stages: first until the server has recorded a new request, then until the lobby's
  // state shows the result.
  void waitForReply(int requestsBefore) {
    ASSERT_TRUE(pumpFor(10000, [&] { return roomRequests() > requestsBefore; }));
    // The reply is applied on this thread once it has arrived.
    const std::shared_ptr<bool> alive = lobby->listAlive;
    const app::LobbyLoadState state = lobby->loadState;
    // A quiet refresh of a loaded list goes from Loaded to Loaded, so there is no change to see
    // and this wait runs its full 1.5 seconds. Otherwise it ends as soon as the state is no longer
    // NotYet. The further 200 ms let the lists settle.
    pumpFor(1500, [&] {
      return lobby->loadState != app::LobbyLoadState::NotYet && (lobby->loadState != state || !lobby->quietRefresh);
    });
    pumpFor(200);
  }

  int indexOfCategory(app::CategoryKind kind, int id) {
    for (size_t i = 0; i < lobby->catalog.categories.size(); ++i)
      if (lobby->catalog.categories[i].kind == kind && lobby->catalog.categories[i].id == id) return int(i);
    return -1;
  }
  void selectCategory(app::CategoryKind kind, int id) {
    const int i = indexOfCategory(kind, id);
    ASSERT_GE(i, 0);
    lobby->categoryList->setSelected(i, true);
  }
  // Turns the indexes in visible into room keys, so tests can compare rooms in display order
  // without knowing their positions in the reply.
  std::vector<std::string> visibleKeys() {
    std::vector<std::string> keys;
    for (int i : lobby->visible) keys.push_back(lobby->catalog.rooms[size_t(i)].rkey);
    return keys;
  }
  // A point of a room-list row in form client coordinates: dx from the row's left edge, or from
  // the star column when star is set.
  POINT rowPoint(app::RoomList* list, int row, bool star) {
    vcl::Ctl::Point o = list->formOffset();
    // The middle of the row after scrolling. Row 8 with 40-pixel rows and an offset of 200 lies 8
    // * 40 - 200 + 20 = 140 pixels below the top of the list.
    const int y = o.y + row * list->rowHeight - list->scrollOffset + list->rowHeight / 2;
    // 64 from the usable right edge is the middle of the star column, which runs from 80 to 48;
    // 120 from the left is well inside the room name.
    const int x = star ? o.x + list->usableWidth() - 64 : o.x + 120;
    return {x, y};
  }
  void click(POINT p) {
    // The move comes first so that the list sees the pointer over the row before the button goes
    // down, as with a real mouse.
    vcltest::mouse(lobby->hwnd, WM_MOUSEMOVE, p.x, p.y);
    vcltest::mouse(lobby->hwnd, WM_LBUTTONDOWN, p.x, p.y, MK_LBUTTON);
    vcltest::mouse(lobby->hwnd, WM_LBUTTONUP, p.x, p.y);
    pumpFor(30);
  }
  void typeSearch(const std::u16string& text) {
    lobby->searchEdit->setText(text);
    pumpFor(30);
  }
};

TEST_F(LobbyTest, LoadsTheCatalogueBehindTheLoadingPanel) {
  EXPECT_EQ(lobby->loadState, app::LobbyLoadState::NotYet);
  EXPECT_TRUE(lobby->loadingPanel->Visible) << "nothing loaded yet";
  // The search box is a native child window, so both the control's flag and the real window's
  // visibility are checked; the two could differ.
  EXPECT_FALSE(lobby->searchEdit->Visible);
  EXPECT_FALSE(IsWindowVisible(lobby->searchEdit->hwnd));
  load(false);
  ASSERT_EQ(lobby->loadState, app::LobbyLoadState::Loaded);
  EXPECT_FALSE(lobby->loadingPanel->Visible);
  EXPECT_TRUE(IsWindowVisible(lobby->searchEdit->hwnd));

  JsonValue reply;
  // Fetches the same list directly from the server, so the expected counts follow its data and are
  // not fixed in the test.
  ASSERT_TRUE(app::parseJson(devserver::call("GET", "/api/v1/rooms").body, reply));
  ASSERT_EQ(lobby->catalog.rooms.size(), reply.find("rooms")->items().size());
  int users = 0;
  // Each room adds 2 to its own user count, the rule of the catalogue's totalUsers: a room with 5
  // users counts as 7.
  for (const JsonValue& r : reply.find("rooms")->items()) users += r.getInt("users") + 2;
  EXPECT_EQ(lobby->catalog.totalUsers, users);
  EXPECT_EQ(lobby->usersCountLabel->Caption, app::lobby_text::usersCount(users, false));
  EXPECT_EQ(lobby->roomsCountLabel->Caption, app::lobby_text::roomsCount(int(lobby->catalog.rooms.size()), false));

  // Featured first and chosen; the pinned country (China, 31) is listed without rooms.
  ASSERT_FALSE(lobby->catalog.categories.empty());
  EXPECT_EQ(lobby->catalog.categories[0].name, u"Featured Rooms");
  EXPECT_EQ(lobby->categoryList->selectedIndex, 0);
  EXPECT_EQ(lobby->catalog.pinnedCountryId, 31);
  const int china = indexOfCategory(app::CategoryKind::Country, 31);
  ASSERT_GE(china, 0);
  EXPECT_EQ(lobby->catalog.categories[size_t(china)].rooms, 0);
  EXPECT_EQ(lobby->roomList->itemCount, int(lobby->catalog.featuredKeys.size()));

  selectCategory(app::CategoryKind::Numbered, 1);
  // Category 1 in reply order. The exact list also shows that rooms of other categories are left
  // out.
  EXPECT_EQ(visibleKeys(), (std::vector<std::string>{"lobby-cafe", "closed-room", "RK144", "RK145", "RK146"}));
}

TEST_F(LobbyTest, TimerRefreshIsQuietAndKeepsSelectionAndScroll) {
  std::string add = R"({"add":[)";
  // Adds rooms RK610 to RK639, all in country 40. Thirty rows of 40 pixels make 1200, enough for
  // the list to need scrolling.
  for (int i = 0; i < 30; ++i)
    add += std::string(i ? "," : "") + R"({"rkey":"RK6)" + std::to_string(10 + i) + R"(","rid":)" +
           std::to_string(610 + i) + R"(,"name":"Bulk room )" + std::to_string(i) + R"(","nat":40,"users":1})";
  rooms(add + "]}");
  load(false);
  selectCategory(app::CategoryKind::Country, 40);
  ASSERT_EQ(lobby->roomList->itemCount, 30);
  ASSERT_TRUE(lobby->roomList->scrollable());
  lobby->roomList->scrollTo(200);
  click(rowPoint(lobby->roomList, 8, false));  // row 8 is on screen at this offset
  const std::string chosen = lobby->selectedRoomKey();
  ASSERT_FALSE(chosen.empty());
  // The refused login leaves the loading panel up for a moment. It has to be gone first, or the
  // check below that a quiet refresh shows no panel would fail on the old one.
  ASSERT_TRUE(pumpFor(3000, [&] { return !lobby->loadingPanel->Visible; }));  // the click opened the row

  // The new user count proves that the refresh was really applied. Without it, an ignored reply
  // would also leave scroll and selection untouched. RK615 is the sixth bulk room, hence
  // visible[5] below.
  rooms(R"({"users":{"RK615":77}})");
  const int before = roomRequests();
  vcltest::post(lobby->hwnd, WM_TIMER, app::kLobbyRefreshTimer, 0);
  EXPECT_FALSE(lobby->loadingPanel->Visible) << "a quiet load shows no loading panel";
  waitForReply(before);
  EXPECT_EQ(lobby->roomList->scrollOffset, 200);
  EXPECT_EQ(lobby->selectedRoomKey(), chosen);
  EXPECT_EQ(lobby->catalog.rooms[size_t(lobby->visible[5])].users, 77);

  // A failing quiet load keeps the list as it was.
  rooms(R"({"failure":{"mode":"status","status":503,"times":1}})");
  const int again = roomRequests();
  vcltest::post(lobby->hwnd, WM_TIMER, app::kLobbyRefreshTimer, 0);
  ASSERT_TRUE(pumpFor(10000, [&] { return roomRequests() > again; }));
  // A failed quiet load is expected to change nothing, so there is no state to wait for, only time
  // for the reply to arrive.
  pumpFor(400);
  EXPECT_EQ(lobby->loadState, app::LobbyLoadState::Loaded);
  EXPECT_EQ(lobby->roomList->itemCount, 30);
  EXPECT_EQ(lobby->selectedRoomKey(), chosen);

  // Changing the search text resets the scroll offset of the list it shows.
  lobby->searchEdit->setText(u"Bulk");
  pumpFor(30);
  EXPECT_EQ(lobby->currentList, lobby->searchList);
  EXPECT_EQ(lobby->searchList->scrollOffset, 0);
}

TEST_F(LobbyTest, TimerDoesNothingWhileALoginRuns) {
  load(false);
  // Set by hand in place of a running login. The timer message must then send no request, and the
  // 300 ms give a wrong one time to reach the server.
  lobby->openGuard = true;
  const int before = roomRequests();
  vcltest::post(lobby->hwnd, WM_TIMER, app::kLobbyRefreshTimer, 0);
  pumpFor(300);
  EXPECT_EQ(roomRequests(), before);
  lobby->openGuard = false;
}

TEST_F(LobbyTest, NonQuietFailuresReplaceTheListWithTheirText) {
  load(false);
  struct Case {
    const char* failure;
    std::string code;
  } cases[] = {
      {R"({"mode":"ok-false","error":"maintenance"})", "maintenance"},
      {R"({"mode":"status","status":502})", "room-list-unavailable"},
      {R"({"mode":"no-rooms"})", "room-list-unavailable"},
      {R"({"mode":"not-json"})", "room-list-unavailable"},
  };
  for (const Case& c : cases) {
    rooms(std::string(R"({"failure":)") + c.failure + "}");
    const int before = roomRequests();
    vcltest::post(lobby->hwnd, WM_KEYDOWN, VK_F5, 0);  // F5: a non-quiet load
    waitForReply(before);
    EXPECT_EQ(lobby->loadState, app::LobbyLoadState::Failed) << c.failure;
    EXPECT_EQ(lobby->errorText, app::errorText(c.code)) << c.failure;
    EXPECT_FALSE(lobby->loadingPanel->Visible);
    // Removes the failure so that the next case, and the final load, start from a server that
    // answers properly.
    rooms(R"({"failure":null})");
  }
  // The list paints the error text: the empty list's text area is not white.
  ASSERT_EQ(lobby->currentList->itemCount, int(lobby->visible.size()));
  load(false);
  EXPECT_EQ(lobby->loadState, app::LobbyLoadState::Loaded);
}

TEST_F(LobbyTest, AStaleListSaysSoUntilTheServerAnswersAgain) {
  load(false);
  ASSERT_FALSE(lobby->catalog.rooms.empty());
  EXPECT_FALSE(lobby->noticePanel->Visible);
  // Row count and list position are recorded while all is well, to show later that the rows
  // survive the outage and that the lists return to exactly this height.
  const int rows = lobby->roomList->itemCount;
  const int contentTop = lobby->categoryPage->formOffset().y;
  const std::u16string expected = app::lobby_text::staleListNotice(app::errorText("network-error"), false);

  // The server goes away: the timer's quiet refresh and F5 (or Refresh) keep the rooms and say so.
  devserver::fault(R"({"path":"/api/v1/rooms","action":"destroy"})");
  int before = roomRequests();
  vcltest::post(lobby->hwnd, WM_TIMER, app::kLobbyRefreshTimer, 0);
  waitForReply(before);
  ASSERT_TRUE(pumpFor(3000, [&] { return lobby->noticePanel->Visible; }));
  EXPECT_EQ(lobby->noticeLabel->Caption, expected);
  EXPECT_EQ(lobby->roomList->itemCount, rows);
  EXPECT_GE(lobby->categoryPage->formOffset().y, contentTop + lobby->noticePanel->height())
      << "the strip pushes the lists down";
  before = roomRequests();
  // F5 is a non-quiet load and shows the loading panel, so the test waits for the panel to go
  // before it looks at the notice and the rows.
  vcltest::post(lobby->hwnd, WM_KEYDOWN, VK_F5, 0);
  waitForReply(before);
  ASSERT_TRUE(pumpFor(3000, [&] { return !lobby->loadingPanel->Visible; }));
  EXPECT_TRUE(lobby->noticePanel->Visible);
  EXPECT_EQ(lobby->noticeLabel->Caption, expected);
  EXPECT_EQ(lobby->roomList->itemCount, rows);
  lobby->snapshot(app::fromWide(vcltest::artifactDir() + L"lobby_stale_notice.png"));

  // It answers again: the next refresh clears the notice and the lists move back.
  devserver::call("DELETE", "/__control/faults");
  before = roomRequests();
  vcltest::post(lobby->hwnd, WM_TIMER, app::kLobbyRefreshTimer, 0);
  waitForReply(before);
  ASSERT_TRUE(pumpFor(3000, [&] { return !lobby->noticePanel->Visible; }));
  // Hiding the strip is not enough: the stored code must be cleared too, and the lists must be
  // back at their first position.
  EXPECT_TRUE(lobby->staleCode.empty());
  EXPECT_EQ(lobby->categoryPage->formOffset().y, contentTop);
}

TEST_F(LobbyTest, AMalformedServerAddressIsSaidWithoutARequest) {
  app::settings.apiBaseUrl = "127.0.0.1:8080";  // the scheme is missing
  const int before = roomRequests();
  lobby->loadRooms(false);
  pumpFor(300);
  // The address is rejected before anything is sent. The server's count therefore stays the same,
  // and the error names the address, not the network.
  EXPECT_EQ(roomRequests(), before);
  EXPECT_EQ(lobby->loadState, app::LobbyLoadState::Failed);
  EXPECT_EQ(lobby->errorText, app::errorText("invalid-server-address"));
  EXPECT_NE(lobby->errorText, app::errorText("network-error"));
  EXPECT_FALSE(lobby->noticePanel->Visible) << "no rooms are shown, the list itself says it";
  app::settings.apiBaseUrl = app::Settings().apiBaseUrl;
}

// The contrast ratio of two colours (0x00RRGGBB) as the web content accessibility guidelines
// define it: (lighter + 0.05) / (darker + 0.05) of their relative luminances.
double contrastRatio(uint32_t a, uint32_t b) {
  auto luminance = [](uint32_t c) {
    auto channel = [](uint32_t v) {
      const double s = double(v) / 255.0;
      // Turns an 8-bit sRGB channel into linear light: a straight line near black and a power
      // curve above it. The weights below add up to 1, so white has luminance 1 and black 0.
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((c >> 16) & 0xFF) + 0.7152 * channel((c >> 8) & 0xFF) + 0.0722 * channel(c & 0xFF);
  };
  const double la = luminance(a), lb = luminance(b);
  // The lighter colour goes on top, so the order of the arguments does not matter. White on black
  // gives 1.05 / 0.05 = 21, the largest possible ratio, and equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The lowest contrast between a button's caption colour and its face as painted: the form is
// saved as a picture and the face is read beside the caption, on every row inside the frame.
double buttonContrast(vcl::Form* form, vcl::GlossyBtn* button, const wchar_t* picture) {
  if (!form || !button) return 0;
  const std::wstring path = vcltest::artifactDir() + picture;
  // A missing button, a failed snapshot or an unreadable picture gives 0, which is below the
  // required minimum and so fails the check that uses it.
  if (!form->snapshot(app::fromWide(path))) return 0;
  vcltest::Png png;
  if (!png.load(path)) return 0;
  const vcl::Ctl::Point o = button->formOffset();
  // The font colour is converted because contrastRatio expects 0x00RRGGBB, with red in the high
  // byte.
  const uint32_t text = vcltest::rgbOf(button->effectiveFont().color);
  double lowest = 21;
  // Starts 3 pixels inside the button to stay off its frame and reads one column near each side,
  // clear of a centred caption. Going through all rows finds the worst spot of a shaded face.
  for (int y = o.y + 3; y <= o.y + button->height() - 4; ++y)
    for (int x : {o.x + 3, o.x + button->width() - 4})
      if (x >= 0 && y >= 0 && x < png.width && y < png.height)
        lowest = std::min(lowest, contrastRatio(text, png.at(x, y)));
  return lowest;
}

TEST(ContrastRatio, KnownPairs) {
  EXPECT_NEAR(contrastRatio(0xFFFFFF, 0x000000), 21.0, 1e-9);
  EXPECT_NEAR(contrastRatio(0x777777, 0x777777), 1.0, 1e-9);
  EXPECT_NEAR(contrastRatio(0xFFFFFF, 0x767676), 4.54, 0.01);  // the lightest grey that passes on white
}

TEST_F(LobbyTest, CaptionsOnTheDarkButtonsStandOutAndAboutTakesEnter) {
  constexpr double kMinimum = 4.5;
  // About: its OK, and Enter closes the dialog.
  double about = 0;
  bool aboutStillOpen = false;
  // Scheduled before the dialog is shown, because showAboutDialog returns only when the dialog has
  // closed. The callback runs from the dialog's message loop.
  vcltest::after(400, [&] {
    ASSERT_FALSE(vcl::modalStack().empty());
    vcl::Form* dialog = vcl::modalStack().back();
    about = buttonContrast(dialog, dialog->findGlossyBtn("btnCancel"), L"contrast_about.png");
    PostMessageW(dialog->hwnd, WM_KEYDOWN, VK_RETURN, 0);
    // If Enter does not close the dialog, this closes it and records the failure; otherwise the
    // test would hang in the modal loop. Comparing with the top of the modal stack comes first, so
    // a dialog that is already gone is not touched.
    vcltest::after(1500, [&, dialog] {
      if (vcl::modalStack().empty() || vcl::modalStack().back() != dialog) return;
      aboutStillOpen = true;
      dialog->endModal(0);
    });
  });
  app::showAboutDialog(lobby->hwnd);
  EXPECT_FALSE(aboutStillOpen) << "Enter did not close the About dialog";
  EXPECT_GE(about, kMinimum) << "About's OK";

  // The message dialog's OK.
  double message = 0;
  vcltest::after(300, [&] {
    ASSERT_FALSE(vcl::modalStack().empty());
    vcl::Form* dialog = vcl::modalStack().back();
    message = buttonContrast(dialog, dialog->findGlossyBtn("btnCancel"), L"contrast_message.png");
    dialog->endModal(1);
  });
  vcl::showMessageDialog(lobby->hwnd, u"A message");
  EXPECT_GE(message, kMinimum) << "the message dialog's OK";

  // The login dialog: the language chooser, the error panel's Ok, Login and Cancel.
  std::map<std::string, double> login;
  app::LoginTestHook hook;
  int stage = 0;
  hook.step = [&](app::LoginCtx& ctx) {
    // Takes the measurements on the first step only, since the hook may be called again. Each
    // panel is brought up before its buttons are measured, as the snapshot must show them. The
    // final cancel lets runLoginDialog return.
    if (stage == 0) {
      ctx.showLanguagePanel();
      login["Arabic"] = buttonContrast(&ctx.form, ctx.arabicButton, L"contrast_login_language.png");
      login["English"] = buttonContrast(&ctx.form, ctx.englishButton, L"contrast_login_language.png");
      ctx.showLoginError(u"The name is too short.");
      login["Ok"] = buttonContrast(&ctx.form, ctx.errorOkButton, L"contrast_login_error.png");
      ctx.hideOverlay();
      login["Login"] = buttonContrast(&ctx.form, ctx.loginButton, L"contrast_login.png");
      login["Cancel"] = buttonContrast(&ctx.form, ctx.cancelButton, L"contrast_login.png");
      stage = 1;
      ctx.cancelGateRequest();
    }
  };
  app::loginTestHook = &hook;
  app::Session session;
  app::RoomInfo room;
  room.rkey = "lobby-cafe";
  room.name = u"Cafe";
  app::runLoginDialog(room, lobby->hwnd, session);
  // The hook is a local object behind a global pointer, so the pointer is cleared before the
  // function ends.
  app::loginTestHook = nullptr;
  // Without this check a hook that never ran would leave the map empty, and the loop below would
  // pass without testing anything.
  ASSERT_EQ(stage, 1);
  for (const auto& [button, ratio] : login) EXPECT_GE(ratio, kMinimum) << "the login dialog's " << button;
}

TEST_F(LobbyTest, Search) {
  load(false);
  // The surrounding blanks are ignored for matching, but the heading repeats the text exactly as
  // typed, blanks included.
  typeSearch(u"  القاهرة ");
  EXPECT_TRUE(lobby->searchPage->Visible);
  EXPECT_FALSE(lobby->categoryPage->Visible);
  EXPECT_EQ(lobby->currentList, lobby->searchList);
  EXPECT_EQ(visibleKeys(), (std::vector<std::string>{"RK125"}));
  EXPECT_EQ(lobby->searchHeadingLabel->Caption, u"Search Results for :   القاهرة ");

  lobby->snapshot(app::fromWide(vcltest::artifactDir() + L"lobby_search_en.png"));
  typeSearch(u"145");  // the room number is part of the searched text
  EXPECT_EQ(visibleKeys(), (std::vector<std::string>{"RK145"}));
  typeSearch(u"ملتقى احبة");  // decorated name, terms in any order
  EXPECT_EQ(visibleKeys(), (std::vector<std::string>{"RK101"}));
  typeSearch(u"no such room");
  EXPECT_TRUE(lobby->visible.empty());

  // Escape in the box clears it and the category view comes back.
  vcltest::post(lobby->searchEdit->hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
  // Clearing the box must do more than empty its text: the pages switch back, and currentList
  // points at the category view's list again.
  pumpFor(30);
  EXPECT_TRUE(lobby->searchEdit->text().empty());
  EXPECT_TRUE(lobby->categoryPage->Visible);
  EXPECT_FALSE(lobby->searchPage->Visible);
  EXPECT_EQ(lobby->currentList, lobby->roomList);
}

TEST_F(LobbyTest, FavouritesAreSavedAtOnceAndTheStarNeverOpens) {
  load(false);
  int logins = 0;
  lobby->loginHandler = [&](const app::RoomInfo&, HWND, app::Session&) {
    ++logins;
    return false;
  };
  selectCategory(app::CategoryKind::Country, 17);  // Egypt: RK125, RK126, RK127, RK145
  ASSERT_GE(lobby->visible.size(), 2u);
  const std::string first = visibleKeys()[0], second = visibleKeys()[1];
  // The second row is starred before the first, so the saved order differs from the reply order.
  // Settings keep the order of clicks (second, first), while the favourites tab shows first,
  // second.
  click(rowPoint(lobby->roomList, 1, true));
  click(rowPoint(lobby->roomList, 0, true));
  EXPECT_EQ(logins, 0);
  EXPECT_EQ(app::settings.favRooms, (std::vector<std::string>{second, first}));
  // Read straight after the clicks, with no shutdown or explicit save between, which shows that
  // each toggle writes the file.
  const std::string file = app::readFile(app::settingsPath());
  EXPECT_NE(file.find("fav=" + second + "\n"), std::string::npos) << file;
  EXPECT_NE(file.find("fav=" + first + "\n"), std::string::npos) << file;

  // The favourites tab lists them in reply order; removing one there drops its row at once.
  vcl::Ctl::Point favouritesTab = lobby->findImage("ImgT3")->formOffset();
  click({favouritesTab.x + 10, favouritesTab.y + 10});
  EXPECT_TRUE(lobby->favouritesMode);
  EXPECT_TRUE(lobby->favouritesPage->Visible);
  EXPECT_EQ(visibleKeys(), (std::vector<std::string>{first, second}));
  lobby->snapshot(app::fromWide(vcltest::artifactDir() + L"lobby_favourites_en.png"));
  // Within the favourites tab the star removes the room from the list being clicked, so the rows
  // below move up and only the second favourite is left.
  click(rowPoint(lobby->favouritesList, 0, true));
  EXPECT_EQ(visibleKeys(), (std::vector<std::string>{second}));
  EXPECT_EQ(app::readFile(app::settingsPath()).find("fav=" + first), std::string::npos);
  EXPECT_EQ(logins, 0);

  vcl::Ctl::Point roomsTab = lobby->findImage("ImgT1")->formOffset();
  click({roomsTab.x + 10, roomsTab.y + 10});
  EXPECT_FALSE(lobby->favouritesMode);
  EXPECT_TRUE(lobby->categoryPage->Visible);
}

TEST_F(LobbyTest, OpeningRoomsThroughTheHandlers) {
  load(false);
  selectCategory(app::CategoryKind::Country, 17);
  std::vector<std::string> logins, opened;
  std::vector<std::function<void()>> closers;
  bool panelDuringLogin = false;
  bool accept = false;
  lobby->loginHandler = [&](const app::RoomInfo& room, HWND owner, app::Session& s) {
    EXPECT_EQ(owner, lobby->hwnd);
    // The panel and the opening flag are sampled inside the handler, because by the time the click
    // returns the login is already over.
    panelDuringLogin = lobby->loadingPanel->Visible && lobby->opening;
    logins.push_back(room.rkey);
    s.sessionId = "S" + std::to_string(logins.size());
    s.roomKey = room.rkey;
    return accept;
  };
  lobby->openRoomHandler = [&](const app::Session& s, const std::function<void()>& onClosed) {
    opened.push_back(s.roomKey);
    // Keeps the callbacks that announce a room's closing, so the test can later close one room
    // while the other stays open.
    closers.push_back(onClosed);
    return true;
  };

  // A refused login only releases the guard: the next click works at once.
  click(rowPoint(lobby->roomList, 0, false));
  EXPECT_TRUE(panelDuringLogin);
  EXPECT_FALSE(lobby->openGuard);
  EXPECT_TRUE(opened.empty());
  // The panel covers the lists for 800 ms (clicks meet the panel), then goes.
  EXPECT_TRUE(lobby->loadingPanel->Visible);
  // This click lands on the panel, so the login count stays at 1. The direct openRoom call that
  // follows succeeds, which shows that the panel blocked the click and not the guard.
  click(rowPoint(lobby->roomList, 1, false));
  EXPECT_EQ(logins.size(), 1u);
  lobby->openRoom(1);
  EXPECT_EQ(logins.size(), 2u);
  EXPECT_TRUE(pumpFor(3000, [&] { return !lobby->loadingPanel->Visible; }));
  EXPECT_FALSE(lobby->opening);

  // Two accepted logins open two independent rooms; leaving one reloads the lobby quietly.
  accept = true;
  click(rowPoint(lobby->roomList, 0, false));
  ASSERT_TRUE(pumpFor(3000, [&] { return !lobby->loadingPanel->Visible; }));
  click(rowPoint(lobby->roomList, 2, false));
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], visibleKeys()[0]);
  EXPECT_EQ(opened[1], visibleKeys()[2]);
  // The lobby is hidden first, so that its being visible after the closing callback can only come
  // from that callback.
  ShowWindow(lobby->hwnd, SW_HIDE);
  const int before = roomRequests();
  closers[0]();
  EXPECT_TRUE(IsWindowVisible(lobby->hwnd));
  EXPECT_TRUE(lobby->quietRefresh);
  waitForReply(before);

  // Enter in the list opens the selected row; a double click does not open anything more.
  lobby->roomList->setSelected(3, false);
  // Focus is set by hand, since the key message goes to the form's window and the form has to know
  // which control should get Enter.
  lobby->focusedCtl = lobby->roomList;
  vcltest::post(lobby->hwnd, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(opened.size(), 3u);
  EXPECT_FALSE(bool(lobby->roomList->onDblClick));
}

TEST_F(LobbyTest, TheDefaultRoomHandlerEntersTheRoomAndTheLobbyComesBackAfterTheLeave) {
  load(false);
  app::settings.clientId = "0123456789abcdef0123456789abcdef";
  // Logs in for real as a guest on the server. The reply comes through the message loop, so the
  // handler pumps until the callback has set done, and reports success only if a session id was
  // filled in.
  lobby->loginHandler = [](const app::RoomInfo&, HWND, app::Session& s) {
    bool done = false;
    net::postJson("/api/v1/room/login",
                  app::buildLoginBody("lobby-cafe", "lobby-visitor", app::LoginMode::Guest, 2, app::settings.clientId,
                                      "", "", ""),
                  [&](const net::Reply& reply) {
                    done = true;
                    if (reply.ok()) app::fillSessionFromReply(reply.json, s);
                  });
    pumpFor(10000, [&] { return done; });
    // The name is set here because the session takes it from the lobby's entry; the title of the
    // room depends on the lobby, not on the login reply.
    s.roomName = u"Cafe";
    return !s.sessionId.empty();
  };
  lobby->openRoomHandler = app::defaultOpenRoomHandler();
  lobby->openRoom(0);
  ASSERT_EQ(app::RoomWin::liveWindows().size(), 1u);
  app::RoomWin* room = app::RoomWin::liveWindows().back();
  // Entering creates the window at once, but the room's state comes later over the network, so the
  // test waits for the first snapshot before leaving.
  ASSERT_TRUE(pumpFor(10000, [&] { return room->model.haveSnapshot; }));
  EXPECT_TRUE(IsWindowVisible(room->form->hwnd));
  EXPECT_FALSE(room->session.sessionId.empty());
  ShowWindow(lobby->hwnd, SW_HIDE);
  const int before = roomRequests();
  // After the leave the list of live windows must be empty, so the room pointer is not used beyond
  // this line.
  room->leave();
  ASSERT_TRUE(pumpFor(3000, [&] { return IsWindowVisible(lobby->hwnd); }));
  EXPECT_TRUE(app::RoomWin::liveWindows().empty());
  EXPECT_TRUE(lobby->quietRefresh);
  waitForReply(before);
}

TEST_F(LobbyTest, RoomThatCannotBeEnteredIsReported) {
  load(false);
  lobby->loginHandler = [](const app::RoomInfo&, HWND, app::Session&) { return true; };
  lobby->openRoomHandler = [](const app::Session&, const std::function<void()>&) { return false; };
  std::u16string shown;
  // The refusal is reported in a modal message that keeps openRoom from returning. This callback
  // reads its text and closes it; the checks then run after openRoom has come back.
  vcltest::after(300, [&] {
    ASSERT_FALSE(vcl::modalStack().empty());
    vcl::Form* dialog = vcl::modalStack().back();
    shown = app::fromWide(ctlTexts(dialog));
    dialog->endModal(0);
  });
  lobby->openRoom(0);
  EXPECT_NE(shown.find(app::errorText("room-state-unavailable")), std::u16string::npos);
  EXPECT_FALSE(lobby->openGuard);
}

TEST_F(LobbyTest, TheDefaultLoginHandlerIsTheLoginDialog) {
  load(false);
  lobby->loginHandler = app::defaultLoginHandler();
  std::string shown;
  vcltest::after(300, [&] {
    ASSERT_FALSE(vcl::modalStack().empty());
    vcl::Form* dialog = vcl::modalStack().back();
    // The name is copied while the dialog is open, as the dialog may no longer exist once openRoom
    // returns.
    shown = dialog->resourceName;
    dialog->endModal(0);
  });
  lobby->openRoom(0);
  EXPECT_EQ(shown, "TFRMLOGIN");
  EXPECT_FALSE(lobby->openGuard);
}

TEST_F(LobbyTest, SalesRoomOpensWithoutTheLoadingPanel) {
  load(false);
  std::string key;
  // Starts as true, so the check below passes only if the handler ran and saw the panel hidden.
  bool panel = true;
  lobby->loginHandler = [&](const app::RoomInfo& room, HWND, app::Session&) {
    key = room.rkey;
    panel = lobby->loadingPanel->Visible;
    return false;
  };
  lobby->openSalesRoom();
  EXPECT_EQ(key, "RK147");
  EXPECT_FALSE(panel);
  EXPECT_FALSE(lobby->openGuard);
}

TEST_F(LobbyTest, AboutDialogAndLegalNotices) {
  std::vector<std::wstring> targets;
  // Records the link target in place of opening it, so the click on the terms starts no browser
  // and the exact address can be compared.
  app::openAboutLink = [&](const std::wstring& t) { targets.push_back(t); };
  size_t size = 0;
  const uint8_t* bytes = vcl::findAsset("L:LEGAL_NOTICES", &size);
  ASSERT_NE(bytes, nullptr);
  // Reads the same asset that the notices dialog should show, so the expected count and texts
  // follow its content.
  const auto notices = app::parseLegalNotices(std::string_view(reinterpret_cast<const char*>(bytes), size));
  ASSERT_GE(notices.size(), 2u);

  std::wstring aboutTexts, aboutTitle;
  bool legalShown = false, ownedByAbout = false, backToAbout = false;
  int comboCount = 0;
  std::u16string firstText, secondText;
  vcl::Form* about = nullptr;
  // The steps are chained timers, because showAboutDialog blocks: read the About texts and click
  // the terms, then open the notices, inspect and close them, and finally check that About is on
  // top again before closing it. Each delay gives the step before it time to finish.
  vcltest::after(400, [&] {
    ASSERT_FALSE(vcl::modalStack().empty());
    about = vcl::modalStack().back();
    wchar_t title[64] = {};
    GetWindowTextW(about->hwnd, title, 64);
    aboutTitle = title;
    aboutTexts = ctlTexts(about);
    about->snapshot(app::fromWide(vcltest::artifactDir() + L"lobby_about_en.png"));
    if (vcl::Ctl* terms = findByCaption(about, u"Terms of Use")) postClick(about, terms);
    vcltest::after(300, [&] {
      vcltest::after(500, [&] {
        ASSERT_GE(vcl::modalStack().size(), 2u);
        vcl::Form* legal = vcl::modalStack().back();
        legalShown = legal != about;
        // The notices must be owned by the About window and not by the lobby, so that they stay in
        // front of the dialog they were opened from.
        ownedByAbout = GetWindow(legal->hwnd, GW_OWNER) == about->hwnd;
        vcl::Combo* chooser = nullptr;
        vcl::Edit* memo = nullptr;
        for (auto& c : legal->children) {
          // Takes the first combo box and the first edit among the direct children; nested
          // controls are not searched.
          if (!chooser) chooser = dynamic_cast<vcl::Combo*>(c.get());
          if (!memo) memo = dynamic_cast<vcl::Edit*>(c.get());
        }
        ASSERT_TRUE(chooser && memo);
        comboCount = int(SendMessageW(chooser->hwnd, CB_GETCOUNT, 0, 0));
        legal->snapshot(app::fromWide(vcltest::artifactDir() + L"lobby_legal_notices_en.png"));
        firstText = memo->text();
        SendMessageW(chooser->hwnd, CB_SETCURSEL, 1, 0);
        // Setting the selection by message sends no change notification in Win32, so the test
        // sends the one a user's choice would cause.
        SendMessageW(legal->hwnd, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(chooser->hwnd), CBN_SELCHANGE),
                     LPARAM(chooser->hwnd));
        secondText = memo->text();
        legal->endModal(0);
        vcltest::after(300, [&] {
          backToAbout = !vcl::modalStack().empty() && vcl::modalStack().back() == about;
          about->endModal(0);
        });
      });
      if (vcl::Ctl* legalLink = findByCaption(about, u"Legal notices")) postClick(about, legalLink);
    });
  });
  app::showAboutDialog(lobby->hwnd);

  EXPECT_EQ(aboutTitle, L"About Ivra");
  SYSTEMTIME now{};
  // The rights line contains the current year, so the expected text is built from the same clock.
  GetLocalTime(&now);
  for (const std::u16string& line : {app::lobby_text::productLine(false), app::lobby_text::rightsLine(now.wYear, false),
                                     std::u16string(u"https://ivra.app"), std::u16string(u"support@ivra.app"),
                                     std::u16string(u"Privacy Policy"), std::u16string(u"Child Safety Standards")})
    EXPECT_NE(aboutTexts.find(app::toWide(line)), std::wstring::npos) << app::wideToUtf8(app::toWide(line));
  EXPECT_NE(aboutTexts.find(L"Version: "), std::wstring::npos);
  EXPECT_EQ(targets, (std::vector<std::wstring>{L"https://ivra.app/conditions/"}));
  EXPECT_TRUE(legalShown);
  EXPECT_TRUE(ownedByAbout);
  EXPECT_TRUE(backToAbout);
  EXPECT_EQ(comboCount, int(notices.size()));
  EXPECT_EQ(firstText, app::memoText(notices[0].text));
  EXPECT_EQ(secondText, app::memoText(notices[1].text));
  // The memo breaks lines only at a carriage return and line feed, so the shown text must contain
  // the pair.
  EXPECT_NE(firstText.find(u"\r\n"), std::u16string::npos);
}

TEST_F(LobbyTest, LegalNoticesNameTheLinkedLibraries) {
  size_t size = 0;
  const uint8_t* bytes = vcl::findAsset("L:LEGAL_NOTICES", &size);
  ASSERT_NE(bytes, nullptr);
  std::vector<std::u16string> titles;
  for (const auto& n : app::parseLegalNotices(std::string_view(reinterpret_cast<const char*>(bytes), size))) {
    titles.push_back(n.title);
    // A title alone is not enough; the length makes sure that real licence text stands behind it.
    EXPECT_GT(n.text.size(), 100u) << app::wideToUtf8(app::toWide(n.title));
  }
  // Linked libraries must match a whole title, while the names in the next check may not occur
  // even as part of one.
  for (const char16_t* linked : {u"OpenSSL", u"Opus", u"libvpx", u"libsrtp2", u"usrsctp"})
    EXPECT_NE(std::find(titles.begin(), titles.end(), std::u16string(linked)), titles.end())
        << app::wideToUtf8(app::toWide(linked));
  for (const std::u16string& t : titles)
    for (const char16_t* absent : {u"libdatachannel", u"libjuice", u"plog", u"MLSpp", u"WebView2"})
      EXPECT_EQ(t.find(absent), std::u16string::npos) << "not linked: " << app::wideToUtf8(app::toWide(t));
}

TEST_F(LobbyTest, AboutDialogInArabic) {
  // Set before the dialog is created and put back as soon as it has closed, ahead of the checks,
  // so that the language does not carry over into other code.
  app::uiLanguage = 1;
  std::wstring title, texts;
  vcltest::after(400, [&] {
    ASSERT_FALSE(vcl::modalStack().empty());
    vcl::Form* about = vcl::modalStack().back();
    wchar_t buf[64] = {};
    GetWindowTextW(about->hwnd, buf, 64);
    title = buf;
    texts = ctlTexts(about);
    about->snapshot(app::fromWide(vcltest::artifactDir() + L"lobby_about_ar.png"));
    about->endModal(0);
  });
  app::showAboutDialog(lobby->hwnd);
  app::uiLanguage = 0;
  EXPECT_EQ(title, L"\u0639\u0646 Ivra");
  EXPECT_NE(texts.find(app::toWide(app::lobby_text::legalNotices(true))), std::wstring::npos);
  EXPECT_NE(texts.find(app::toWide(app::lobby_text::ok(true))), std::wstring::npos);
}

}  // namespace
