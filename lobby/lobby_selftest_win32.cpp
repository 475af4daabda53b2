// --lobby-login-selftest: a real lobby window built offline and fed a fixture room list, driven
// through its layout, lists, search, favourites and room opening, plus the login dialog checks.
// The lobby part makes no request: it never loads rooms and replaces the login and open-room
// handlers.
#include <windows.h>

#include <cstdio>
#include <memory>

#include "base/json.h"
#include "base/text.h"
#include "base/text_win32.h"
#include "core/display_texts_win32.h"
#include "core/settings.h"
#include "core/settings_win32.h"
#include "core/test_report.h"
#include "lobby/lobby_win32.h"
#include "lobby/room_list_win32.h"
#include "lobby/room_search.h"
#include "login/login_selftests_win32.h"
#include "toolkit/image_list.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/timer_ctl.h"

namespace app {

namespace {

bool numericVersion(const std::wstring& v) {
  int dots = 0;
  for (wchar_t c : v) {
    if (c == L'.')
      ++dots;
    else if (c < L'0' || c > L'9')
      return false;
  }
  return dots == 2;
}

// A missing control counts as different, so the check fails instead of reading through a null
// pointer.
bool sameBounds(const vcl::Ctl* a, const vcl::Ctl* b) {
  return a && b && a->left() == b->left() && a->top() == b->top() && a->width() == b->width() &&
         a->height() == b->height();
}

// The room-list reply of the fixture: 45 featured rooms in three countries.
std::string fixtureReply() {
  std::string rooms;
  for (int i = 0; i < 45; ++i) {
    // The first two names serve the search checks: one with Arabic elongation marks and a hamza,
    // one with an ampersand. The others carry their room number, such as "Test Room 45".
    std::string name = i == 0 ? "مـلـتـقـى الأحـبـة" : i == 1 ? "A & B" : "Test Room " + std::to_string(i + 1);
    if (i) rooms += ',';
    // i % 3 + 1 spreads the rooms evenly, 15 to a country, and the users fall from 100 to 56, so
    // no two rooms have the same count.
    rooms += "{\"rid\":" + std::to_string(i + 1) + ",\"rkey\":\"RK" + std::to_string(i + 1) +
             "\",\"featured\":true,\"nat\":" + std::to_string(i % 3 + 1) + ",\"users\":" + std::to_string(100 - i) +
             ",\"name\":" + jsonQuote(name) + "}";
  }
  return R"({"ok":true,"countries":{"1":"UAE","2":"سوريا","3":"United States"},"rooms":[)" + rooms + "]}";
}

// Presses and releases 5 pixels below the row's top, allowing for scrolling: with no scroll, row 2
// is hit at 2 * rowHeight + 5. The list's mouse methods are called directly, so no window messages
// are involved.
void pressRow(RoomList* list, int x, int row) {
  const int y = row * list->rowHeight - list->scrollOffset + 5;
  list->mouseDown(x, y, vcl::MouseButton::Left);
  list->mouseUp(x, y, vcl::MouseButton::Left);
}

int indexOfCategory(const char16_t* english) {
  for (int i = 0; i < kCategoryNameCount; ++i)
    if (categoryTableName(i, false) == english) return i;
  // Lies outside the table's indexes, so a missing name cannot pass for a category.
  return -2;
}

// Goes from row to visible to catalog.rooms, as the lobby does. A row out of range gives an empty
// key, which fails the comparison in the check.
std::string rowKey(const Lobby& lobby, int row) {
  if (row < 0 || size_t(row) >= lobby.visible.size()) return {};
  return lobby.catalog.rooms[size_t(lobby.visible[size_t(row)])].rkey;
}

// One lobby goes through all the checks, and each step starts from the state the previous one
// left: the fixture list, the selected tab, the typed search. Moving a block can change what the
// later ones see.
void lobbyChecks(const TestReport& report, const std::wstring& reportPath) {
  auto check = [&](bool pass, const char* caption) { testCheckNoFlush(report, pass, caption); };
  auto lobby = std::make_unique<Lobby>();
  check(lobby->build(), "Lobby resource creates all country/favorite/search lists");

  check(searchMatches(u"مـلـتـقـى الأَحـبـة 22", u"22 ملتقى احبة"),
        "Search matches decorated Arabic names and separate terms in any order");
  check(!searchMatches(u"مـلـتـقـى الأحـبـة 22", u"22 مفقود"),
        "Every room search term must match instead of returning partial unrelated results");

  // The remaining checks use both without testing them again.
  if (!lobby->hwnd || !lobby->currentList) return;
  // Stopped so that no periodic refresh interferes with the fixture while the checks run.
  KillTimer(lobby->hwnd, kLobbyRefreshTimer);
  // Emptied so that the destroy() at the end calls no handler.
  lobby->onDestroy = nullptr;

  // 650 x 320 is smaller than anything lobbyClientSize returns and 1400 x 900 is larger; 1000 x
  // 800 is its largest result.
  for (const auto& [w, h] : {std::pair{650, 320}, {832, 621}, {1000, 800}, {1400, 900}}) {
    lobby->setClientSize(w, h);
    lobby->layout();
    check(sameBounds(lobby->searchPage, lobby->categoryPage),
          "Search page follows resize bounds on small, default and enlarged windows");
    check(lobby->searchList && lobby->searchPage && lobby->searchList->width() == lobby->searchPage->width() &&
              lobby->searchList->height() == lobby->searchPage->height() - 24,
          "Search rows fill the resized page below the 24-pixel heading");
  }

  JsonValue reply;
  parseJson(fixtureReply(), reply);
  // The same order as Lobby::onRooms after a good reply: catalogue, state, categories, rows.
  lobby->catalog.applyReply(reply);
  lobby->loadState = app::LobbyLoadState::Loaded;
  lobby->buildCategories();
  lobby->showRooms({});

  lobby->setClientSize(1000, 800);
  lobby->layout();
  vcl::Ctl* loading = lobby->loadingPanel;
  vcl::Ctl* logo = loading ? loading->findByName("Image1") : nullptr;
  // At 1000 x 800 the panel is 984 x 763 at (8, 29), and the logo's top is 381 - 120 = 261 less
  // half its own height.
  check(loading && logo && loading->left() == 8 && loading->top() == 29 && loading->width() + 16 == lobby->width() &&
            loading->height() + 37 == lobby->height() && logo->left() == loading->width() / 2 - logo->width() / 2 &&
            logo->top() + 120 == loading->height() / 2 - logo->height() / 2,
        "Loading panel uses creation/resize bounds and logo offset");

  RoomList* list = lobby->currentList;
  auto savedOpen = list->onOpen;
  std::vector<int> opened;
  // Records the row instead of opening a room. The original handler is put back after the clicks,
  // as this one refers to a local vector.
  list->onOpen = [&opened](vcl::VList*, int row) { opened.push_back(row); };
  pressRow(list, 40, 2);
  check(opened.size() == 1 && opened[0] == 2, "A single click on a room row opens it");
  pressRow(list, list->usableWidth() - 70, 2);
  // Still one entry: the second click, 70 pixels from the right edge, must not have added another.
  check(opened.size() == 1, "Clicking the favorite star does not open the room");
  list->onOpen = savedOpen;

  // Set by hand, as no room is really opened; updateCounts turns the flag into the panel's
  // visibility. The snapshot has to be taken before the flag is cleared.
  lobby->opening = true;
  lobby->updateCounts();
  if (loading) loading->bringToFront();
  check(loading && loading->Visible, "Opening a room shows the loading panel over the lists");
  lobby->snapshot(fromWide(reportPath) + u".loading.png");
  lobby->opening = false;
  lobby->updateCounts();
  check(loading && !loading->Visible, "Loading panel hides again once the room launch delay ends");

  check(categoryIndexOfCountry(24) == 64 && categoryIndexOfCountry(1) == 58 && categoryIndexOfCountry(25) == 66 &&
            categoryIndexOfCountry(2) == indexOfCategory(u"Jordan") &&
            categoryIndexOfCountry(3) == indexOfCategory(u"Turkey"),
        "Country ids resolve the UAE, Syria, USA, Jordan and Turkey glyphs");
  check(lobby->categoryImages && lobby->categoryImages->count() > 70, "Country and generic network glyphs are present");

  list = lobby->currentList;
  list->setSelected(20, false);
  list->scrollTo(500);
  // Read back rather than assumed to be 500. Row and offset both differ from a fresh list's, so a
  // reset would show.
  const int offset = list->scrollOffset;
  lobby->showRooms({});
  check(lobby->currentList == list && list->selectedIndex == 20 && list->scrollOffset == offset,
        "Periodic refresh preserves the selected room and scrolling position");

  // Calls showRooms itself, so the result is there on return and does not depend on the edit's
  // change event.
  auto search = [&](const std::u16string& text) {
    lobby->searchEdit->setText(text);
    lobby->showRooms({});
  };
  search(u"ملتقى الاحبة");
  check(lobby->visible.size() == 1 && rowKey(*lobby, 0) == "RK1",
        "Arabic search finds decorated titles without rewriting their visible names");
  search(u"A & B");
  check(lobby->visible.size() == 1 && lobby->searchHeadingLabel &&
            lobby->searchHeadingLabel->Caption.find(u"A & B") != std::u16string::npos,
        "Search heading preserves original query case and ampersands");
  search(u"45");
  check(lobby->visible.size() == 1 && rowKey(*lobby, 0) == "RK45", "Room-number search selects the correct room");

  // Set in memory while "45" is still typed, so the tab click below must clear the search to show
  // RK2 alone.
  settings.favRooms = {"RK2"};
  vcl::Image* roomsTab = lobby->findImage("ImgT1");
  vcl::Image* favouritesTab = lobby->findImage("ImgT3");
  if (favouritesTab) favouritesTab->click();
  check(lobby->favouritesMode && lobby->visible.size() == 1 && rowKey(*lobby, 0) == "RK2",
        "Favorite tab clears search and lists only saved room keys");
  vcl::ImageList* tabs = lobby->tabImages;
  check(tabs && tabs->count() >= 6 && roomsTab && favouritesTab && favouritesTab->picture == tabs->pictures[4] &&
            roomsTab->picture == tabs->pictures[1],
        "Favorites and countries use their selected/unselected icon variants");
  // This also writes the settings to disk, which is why the self-test insists on an isolated data
  // directory.
  lobby->toggleFavourite("RK2");
  check(lobby->visible.empty(), "Removing a favorite updates the active list immediately");
  if (roomsTab) roomsTab->click();
  check(!lobby->favouritesMode && lobby->visible.size() == 45 && tabs && tabs->count() >= 6 && favouritesTab &&
            favouritesTab->picture == tabs->pictures[5] && roomsTab->picture == tabs->pictures[0],
        "Country tab restores the original category list and selected icon");

  int logins = 0;
  std::vector<std::string> ids;
  // Accepts at once and hands out "1", "2" and so on. Together with the next handler, which only
  // notes the session id, it lets openRoom run its course without a dialog or a server.
  lobby->loginHandler = [&logins](const RoomInfo&, HWND, Session& out) {
    out.sessionId = std::to_string(++logins);
    return true;
  };
  lobby->openRoomHandler = [&ids](const Session& s, const std::function<void()>&) {
    ids.push_back(s.sessionId);
    return true;
  };
  lobby->openRoom(0);
  lobby->openRoom(1);
  check(logins == 2 && ids.size() == 2 && ids[0] != ids[1] && !lobby->openGuard,
        "Lobby opens a second login and independent room without closing the first room");
  // A false result stands for a cancelled login. The guard must be free afterwards, or it would
  // block the next room.
  lobby->loginHandler = [](const RoomInfo&, HWND, Session&) { return false; };
  lobby->openRoom(0);
  check(!lobby->openGuard, "Cancelling another room login releases only the login guard");

  // Disabled before the window goes, so that it cannot fire during the teardown.
  if (lobby->openTimer) lobby->openTimer->setEnabled(false);
  lobby->destroy();
}

}  // namespace

// Returns 0 when all checks pass, 1 when some fail and 2 when the run could not start.
int lobbyLoginSelfTest(const std::wstring& reportPath) {
  FILE* file = _wfopen(reportPath.c_str(), L"wb");
  if (!file) return 2;
  if (!isolatedDataDir()) {
    fputs("FAIL Selftest requires isolated IVRA_DATA_DIR to protect real favorites\n", file);
    fclose(file);
    return 2;
  }
  int passed = 0, failed = 0;
  // The checks count into passed and failed through this object, and the exit code reads failed at
  // the end.
  const TestReport report{file, passed, failed};
  loadSettings();
  // Copied before the checks, which replace the favourites and save them; restored and written
  // back afterwards.
  const Settings savedSettings = settings;

  testCheckNoFlush(report, numericVersion(appVersion()),
                   "About reads the numeric version from the standard executable VERSIONINFO resource");
  loginDialogChecks([&report](bool pass, const char* caption) { testCheckNoFlush(report, pass, caption); });
  lobbyChecks(report, reportPath);

  settings = savedSettings;
  saveSettings();
  writeTestSummary(report);
  fclose(file);
  return failed ? 1 : 0;
}

}  // namespace app
