// Building the lobby window from its form, its layout, the caption bar, menus and search box, and
// the way into a room.
#include "lobby/lobby_win32.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

#include "base/text.h"
#include "base/text_win32.h"
#include "core/error_texts.h"
#include "core/launch_state.h"
#include "core/net_client.h"
#include "core/service_site.h"
#include "core/settings.h"
#include "core/settings_win32.h"
#include "graphics/bitmap.h"
#include "lobby/about_dialog_win32.h"
#include "lobby/lobby_layout.h"
#include "lobby/lobby_texts.h"
#include "lobby/room_list_win32.h"
#include "lobby/room_search.h"
#include "login/login_dialog_win32.h"
#include "resources/asset_pack.h"
#include "resources/form_stream.h"
#include "resources/language.h"
#include "room_state/room_test_log_win32.h"
#include "room_window/room_win32.h"
#include "shell/dialogs.h"
#include "toolkit/control_factory.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"
#include "toolkit/modal.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/timer_ctl.h"

#include "update/update_win32.h"

namespace app {
namespace {

// Maps the control's own colour, then those of its whole subtree, in place. A second run would put
// already mapped colours through lobbyRecolour again, so build calls it once, before the lists and
// the notice strip are added; their colours therefore do not pass through it.
void recolourTree(vcl::Ctl* c) {
  c->Color = lobbyRecolour(c->Color);
  for (auto& child : c->children) recolourTree(child.get());
}

// Accepts null, so build can pass boxes it has not checked yet. Bevels and border exist on panels
// alone, while the insets are cleared on whatever control comes in; the realign at the end places
// the children in the enlarged area.
void flatten(vcl::Ctl* c) {
  if (!c) return;
  if (auto* p = dynamic_cast<vcl::Panel*>(c)) {
    p->BevelOuter = vcl::BevelCut::None;
    p->BevelInner = vcl::BevelCut::None;
    p->BorderWidth = 0;
  }
  c->clientInset = 0;
  c->innerMargin = 0;
  c->realign();
}

// Depth-first search that tests the node itself before its children, so with duplicate names the
// first in form order wins. The result points into the given tree and is valid only as long as
// that tree.
const vcl::FormNode* findNode(const vcl::FormNode& node, std::string_view name) {
  if (node.objectName == name) return &node;
  for (const auto& child : node.children)
    if (const vcl::FormNode* found = findNode(*child, name)) return found;
  return nullptr;
}

// The decoded Picture.Data of a named image of a pack form; null when absent.
vcl::Bitmap* formPicture(const vcl::FormNode& root, std::string_view imageName) {
  const vcl::FormNode* node = findNode(root, imageName);
  if (!node) return nullptr;
  const vcl::FormValue* data = node->findProperty("Picture.Data");
  return data ? vcl::decodeFormPicture(*data) : nullptr;
}

// The page is appended to the site address as it stands, so it brings its own leading slash, as in
// "/contact/". The shell opens the address with the user's default handler, and a failure goes
// unreported.
void openSitePage(const char* page) {
  std::wstring url = utf8ToWide(std::string(kServiceSiteUrl) + page);
  ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// The lobby's texts are picked while the form is being built, so a new language takes effect
// through a restart. The choice is saved first, as the settings in memory end with this process.
// Choosing the current language again changes nothing and does not restart.
void switchLanguage(int language) {
  if (settings.language == language) return;
  settings.language = language;
  settings.languageChosen = true;
  saveSettings();
  restartApplication();
}

// Test hook of a run against a local test server: IVRA_TEST_LOBBY_LANGUAGE ("ar" or "en") switches
// the language, as the menu does, once a room list has loaded; a lobby already in that language
// (the restarted program) closes itself once its list has loaded. Ignored in a normal run.
void runLanguageTestHook(HWND lobby) {
  wchar_t value[8] = {};
  DWORD n = GetEnvironmentVariableW(L"IVRA_TEST_LOBBY_LANGUAGE", value, 8);
  // GetEnvironmentVariableW returns the length without the terminator, or the size it needs when
  // the buffer is too small. "ar" gives 2 and is used; 0 means unset or empty, and 8 or more means
  // the value did not fit.
  if (n == 0 || n >= 8 || !isLocalTestServer(settings.apiBaseUrl)) return;
  // Only the exact value "ar" selects Arabic; every other value that fits the buffer counts as
  // English.
  const int wanted = std::wstring(value) == L"ar" ? 1 : 0;
  if (uiLanguage != wanted)
    switchLanguage(wanted);
  else
    PostMessageW(lobby, WM_CLOSE, 0, 0);
}

// Test hook of a run against a local test server: IVRA_TEST_LOBBY_ROOM names a room of the list and
// IVRA_TEST_LOBBY_USER a guest name. Once the list has loaded, the room is opened as a click would,
// through the login dialog filled and sent by itself; when the lobby is back after the room, its
// reloaded list is written to the room test log and the lobby closes. Ignored in a normal run.
std::wstring testHookValue(const wchar_t* name) {
  wchar_t value[64] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, 64);
  // The 64 places include the terminator, so values of up to 63 characters are returned; an unset,
  // empty or longer one gives an empty string, which runRoomTestHook takes as "no hook" for the
  // room key.
  return n == 0 || n >= 64 ? std::wstring() : std::wstring(value, n);
}

}  // namespace

LoginHandler defaultLoginHandler() { return &runLoginDialog; }

OpenRoomHandler defaultOpenRoomHandler() {
  // The room window takes its own copy of the session; the lobby stays open behind it.
  return [](const Session& session, const std::function<void()>& onClosed) {
    // Inside this free function enterRoom is the free function that takes a Session, not
    // Lobby::enterRoom. It is given the copy to move from, since the caller's session is const.
    Session copy = session;
    return enterRoom(std::move(copy), onClosed) != nullptr;
  };
}

Lobby::Lobby() : loginHandler(defaultLoginHandler()), openRoomHandler(defaultOpenRoomHandler()) {}

bool Lobby::arabic() const { return uiLanguage == 1; }

// Goes from row to visible to catalog.rooms: with visible = {4, 9}, row 1 is catalog.rooms[9].
// Both steps are range-checked, because visible holds plain indexes and could still be those of an
// earlier catalogue.
std::string Lobby::selectedRoomKey() const {
  if (!currentList) return {};
  const int row = currentList->selectedIndex;
  if (row < 0 || size_t(row) >= visible.size()) return {};
  const size_t index = size_t(visible[size_t(row)]);
  return index < catalog.rooms.size() ? catalog.rooms[index].rkey : std::string();
}

// The order matters: the page pointers are found before the first layout, the lists exist before
// anything calls showRooms, and the search box is checked before handlers that use it are wired.
// On false the form may be half built, and runLobby discards it.
bool Lobby::build() {
  vcl::installControlClasses();
  if (!loadFromPack("TFRMLOBBY", nullptr)) return false;
  Caption = u"Ivra";
  SetWindowTextW(hwnd, L"Ivra");
  resizableBorderless = true;

  recolourTree(this);
  InvalidateRect(hwnd, nullptr, FALSE);

  const LobbySize size = lobbyClientSize(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  setClientSize(size.width, size.height);

  categoryPage = findByName("p1");
  favouritesPage = findByName("SBZ_FAV");
  searchPage = findByName("pnlFind");
  loadingPanel = findByName("pnlLoading");
  layout();
  // Runs the same layout on every resize, as the search page and the loading panel are placed by
  // code.
  onFormResize = [this](int, int) { layout(); };

  searchEdit = findEdit("edtSearch");
  usersCountLabel = findLabel("lblUCount");
  roomsCountLabel = findLabel("lblRCount");
  searchHeadingLabel = findLabel("lblSRFind");
  vcl::Ctl* categoryBox = findByName("SBX");
  // These controls are used later without a null check, so a form lacking one is refused here. The
  // two room boxes are tested further down, just before their lists are made; until then flatten
  // copes with null.
  if (!categoryPage || !favouritesPage || !searchPage || !searchEdit || !categoryBox) return false;
  vcl::Ctl* roomBox = findByName("SBZ");
  vcl::Ctl* searchRoomBox = findByName("SBZ_FIND");
  for (vcl::Ctl* c : {categoryBox, roomBox, favouritesPage, searchRoomBox}) flatten(c);
  for (const char* hidden : {"P2", "PLNG", "Label1"})
    if (vcl::Ctl* c = findByName(hidden)) c->setVisible(false);

  roomImages = findImageList("ILSBZ");
  categoryImages = findImageList("ILCAT");
  tabImages = findImageList("ILBTNS");
  size_t catSize = 0;
  // The two counter icons come from a second form in the pack, read only for its pictures. If the
  // form or an image is missing, the icon stays null and the build goes on.
  if (const uint8_t* bytes = vcl::findAsset("F:TFRMLOBBYCAT", &catSize)) {
    if (std::unique_ptr<vcl::FormNode> cat = vcl::readFormStream(bytes, catSize)) {
      usersIcon = formPicture(*cat, "Image2");
      roomsIcon = formPicture(*cat, "Image3");
    }
  }

  categoryList = addCategoryList(*this, categoryBox);
  if (!roomBox || !searchRoomBox) return false;
  roomList = addRoomList(*this, roomBox);
  favouritesList = addRoomList(*this, favouritesPage);
  searchList = addRoomList(*this, searchRoomBox);
  currentList = roomList;
  // The lists below the headings they share a container with.
  for (vcl::Ctl* c : {roomBox, favouritesPage, searchRoomBox}) c->realign();

  wireCaptionBar();

  if (loadingPanel) {
    loadingPanel->setCaption(lobby_text::loading(arabic()));
    if (auto* logo = loadingPanel->findImage("Image1")) logo->picture = vcl::getPackBitmap("IVRA_LOGO");
  }

  if (auto* roomsTab = findImage("ImgT1")) {
    roomsTab->onClick = [this](vcl::Ctl*) {
      // The mode is set before the text is cleared, because the search box's change handler also
      // calls showRooms and must see the new mode. The text has to go because a query takes
      // precedence over both favourites and category in a view.
      favouritesMode = false;
      searchEdit->setText(u"");
      showRooms({});
    };
  }
  if (auto* favouritesTab = findImage("ImgT3")) {
    favouritesTab->onClick = [this](vcl::Ctl*) {
      favouritesMode = true;
      searchEdit->setText(u"");
      showRooms({});
    };
  }
  wireSearch();
  wireMenus();
  addNotice();

  // Destroying the lobby window ends the message loop in runLobby, and with it the run.
  onDestroy = [] { PostQuitMessage(0); };
  // Handles just the refresh timer; returning false leaves every other message to the form's
  // normal handling.
  onMessage = [this](unsigned msg, vcl::WParam wParam, vcl::LParam, vcl::LResult& result) {
    if (msg != WM_TIMER || wParam != kLobbyRefreshTimer) return false;
    // A tick is skipped, not postponed, while the lobby is hidden or minimised or a login is
    // running; the next one comes 20 seconds later. The load is quiet, so a failure keeps the
    // rooms already listed.
    if (hwnd && IsWindowVisible(hwnd) && !IsIconic(hwnd) && !openGuard) loadRooms(true);
    result = 0;
    return true;
  };
  onFormKeyDown = [this](int key) {
    if (key == VK_F5) {
      loadRooms(false);
      return true;
    }
    // GetKeyState is negative when its high bit is set, which means that Ctrl is held down.
    if (key == 'F' && GetKeyState(VK_CONTROL) < 0) {
      searchEdit->setFocus();
      return true;
    }
    return false;
  };

  // The starting selection has to be in place before the categories and rooms are first built.
  // Nothing is loaded at this point, so those two calls set up the empty view.
  selectedKind = CategoryKind::Featured;
  selectedId = 0;
  realign();
  setTimer(kLobbyRefreshTimer, kLobbyRefreshMs);
  buildCategories();
  showRooms({});
  return true;
}

// Tolerates missing controls, since build calls it before checking them. The search page gets
// exactly the bounds of the category page, so that it can take its place when a search is shown.
void Lobby::layout() {
  if (searchPage && categoryPage)
    searchPage->setBounds(categoryPage->left(), categoryPage->top(), categoryPage->width(), categoryPage->height());
  if (loadingPanel) {
    const LobbyRect panel = loadingPanelBounds(width(), height());
    loadingPanel->setBounds(panel.left, panel.top, panel.width, panel.height);
    if (auto* logo = loadingPanel->findImage("Image1")) {
      const LobbyRect r = loadingLogoBounds(panel, logo->width(), logo->height());
      logo->setBounds(r.left, r.top, r.width, r.height);
    }
  }
  realign();
  syncNatives();
}

// Gives the borderless window the caption functions it lacks: dragging, close, minimise, maximise
// and the menu. Each control is optional, and one missing from the form merely loses its function.
void Lobby::wireCaptionBar() {
  auto drag = [this](vcl::Ctl*, int, int, vcl::MouseButton button) {
    if (button == vcl::MouseButton::Left) beginDragMove();
  };
  if (vcl::Ctl* bar = findByName("pnlTT")) bar->onMouseDown = drag;
  if (auto* logo = findImage("Image6")) {
    logo->onMouseDown = drag;
    logo->picture = vcl::getPackBitmap("IVRA_LOGO_WIDE");
    logo->Stretch = logo->Proportional = true;
    logo->setBounds(6, 2, 86, 35);
  }
  const vcl::Color hover = vcl::rgb(0x2C, 0x86, 0x7F);
  if (auto* close = findImage("Image2")) {
    close->hoverColor = vcl::rgb(0xD9, 0x4A, 0x3D);
    // Posted rather than sent, so the click handler has returned before the window starts to
    // close.
    close->onClick = [this](vcl::Ctl*) { PostMessageW(hwnd, WM_CLOSE, 0, 0); };
  }
  if (auto* minimise = findImage("Image5")) {
    minimise->hoverColor = hover;
    minimise->onClick = [this](vcl::Ctl*) { ShowWindow(hwnd, SW_MINIMIZE); };
  }
  if (auto* maximise = findImage("Image9")) {
    maximise->hoverColor = hover;
    maximise->onClick = [this](vcl::Ctl*) { ShowWindow(hwnd, IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE); };
  }
  if (auto* menuButton = findImage("btnMenu")) {
    menuButton->hoverColor = hover;
    // The menu opens on the press, not on the click that follows the release. Other buttons, and a
    // form without PopupMenu1, do nothing.
    menuButton->onMouseDown = [this, menuButton](vcl::Ctl*, int, int, vcl::MouseButton button) {
      vcl::PopupMenu* menu = findPopupMenu("PopupMenu1");
      if (button != vcl::MouseButton::Left || !menu) return;
      // The press has captured the mouse for the button. The capture is given up, in Windows and
      // in the form's own record, before the menu opens, as the menu needs the mouse and may take
      // the release that would have ended it.
      ReleaseCapture();
      capturedCtl = nullptr;
      menu->popupAt(menuButton, menuButton->height());
    };
  }
}

// Both menus go through the same loop, and an item that a menu lacks is skipped, so each may hold
// a different subset. Captions are set once, which is enough because a language change restarts
// the program.
void Lobby::wireMenus() {
  const bool ar = arabic();
  for (const char* menuName : {"PopupMenu1", "PopupMenu2"}) {
    vcl::PopupMenu* menu = findPopupMenu(menuName);
    if (!menu) continue;
    auto item = [menu](const char* name) { return vcl::findMenuItem(menu->items, name); };
    if (vcl::MenuItem* i = item("N1")) i->onClick = [](vcl::MenuItem*) { switchLanguage(1); };
    if (vcl::MenuItem* i = item("English1")) i->onClick = [](vcl::MenuItem*) { switchLanguage(0); };
    if (vcl::MenuItem* i = item("Item41")) {
      i->caption = lobby_text::refresh(ar);
      i->onClick = [this](vcl::MenuItem*) { loadRooms(false); };
    }
    if (vcl::MenuItem* i = item("BuyNickname1")) {
      i->caption = lobby_text::buyService(ar);
      i->onClick = [](vcl::MenuItem*) { openSitePage("/contact/"); };
    }
    for (const char* name : {"SalesRoom1", "SalesRoom1x"}) {
      if (vcl::MenuItem* i = item(name)) {
        i->caption = lobby_text::salesRoom(ar);
        i->onClick = [this](vcl::MenuItem*) { openSalesRoom(); };
      }
    }
    for (const char* name : {"itmAbout", "itmAboutx"}) {
      if (vcl::MenuItem* i = item(name)) {
        i->caption = lobby_text::about(ar);
        i->onClick = [this](vcl::MenuItem*) { showAboutDialog(hwnd); };
      }
    }
  }
}

void Lobby::addNotice() {
  // A strip above the lists, shown while the rooms listed are those of an earlier load; the pages
  // of the lists move down by its height while it shows.
  if (!categoryPage) return;
  // Starts at the category page's top left corner with its width, so build must have found that
  // page and laid it out before.
  noticePanel = vcl::addPanel(this, categoryPage->left(), categoryPage->top(), categoryPage->width(), kNoticeHeight);
  noticePanel->name = "pnlStaleNotice";
  noticePanel->Anchors = vcl::Anchor::Left | vcl::Anchor::Top | vcl::Anchor::Right;
  noticePanel->BevelOuter = vcl::BevelCut::None;
  noticePanel->ShowCaption = false;
  noticePanel->ParentColor = false;
  noticePanel->ParentBackground = false;
  noticePanel->Color = vcl::rgb(255, 243, 205);
  // Entered by hand because the strip is made in code and is not among the controls loaded from
  // the form; the label below gets the same.
  nameMap[noticePanel->name] = noticePanel;
  // Inset by 10 pixels on each side, hence the width less 20.
  noticeLabel = vcl::addLabel(noticePanel, 10, 0, noticePanel->width() - 20, kNoticeHeight);
  noticeLabel->name = "lblStaleNotice";
  noticeLabel->AutoSize = false;
  noticeLabel->Transparent = true;
  noticeLabel->ellipsis = true;
  noticeLabel->Layout = vcl::TextLayout::Center;
  noticeLabel->Alignment = arabic() ? vcl::TextAlignment::Right : vcl::TextAlignment::Left;
  noticeLabel->Anchors = vcl::Anchor::Left | vcl::Anchor::Top | vcl::Anchor::Right;
  noticeLabel->ownFont = true;
  noticeLabel->Font.name = u"Tahoma";
  noticeLabel->Font.height = -12;
  noticeLabel->Font.color = vcl::rgb(102, 60, 0);
  nameMap[noticeLabel->name] = noticeLabel;
  // Hidden until updateNotice finds a failed load with rooms still on show.
  noticePanel->setVisible(false);
}

void Lobby::wireSearch() {
  const std::wstring hint = toWide(lobby_text::searchHint(arabic()));
  searchEdit->TextHint = fromWide(hint);
  // TRUE keeps the hint visible while the box is empty but focused; without it the hint would
  // vanish at once, as runLobby puts the focus there at the start.
  if (searchEdit->hwnd) SendMessageW(searchEdit->hwnd, EM_SETCUEBANNER, TRUE, LPARAM(hint.c_str()));
  // Filters on each change of the text, so Return and the search button just repeat the filtering
  // for what is already typed.
  searchEdit->onChange = [this](vcl::Ctl*) { showRooms({}); };
  searchEdit->onKeyDown = [this](vcl::Ctl*, int key) {
    if (key == VK_RETURN) {
      showRooms({});
      return true;
    }
    if (key == VK_ESCAPE) {
      searchEdit->setText(u"");
      return true;
    }
    return false;
  };
  if (auto* searchButton = findImage("Image12")) searchButton->onClick = [this](vcl::Ctl*) { showRooms({}); };
}

// Ignores the click while a login or opening is running, and maps the row with the same two range
// checks as selectedRoomKey.
void Lobby::openRoom(int row) {
  if (openGuard || row < 0 || size_t(row) >= visible.size()) return;
  const size_t index = size_t(visible[size_t(row)]);
  if (index >= catalog.rooms.size()) return;
  enterRoom(catalog.rooms[index], true);
}

// Works from the whole catalogue, so the room need not be in the current view. It does nothing
// when no room matches, and it opens without the loading panel, which also means without an error
// message if the room window cannot be made.
void Lobby::openSalesRoom() {
  if (openGuard) return;
  const int index = catalog.salesRoomIndex();
  if (index < 0) return;
  enterRoom(catalog.rooms[size_t(index)], false);
}

// Runs the login and then opens the room, returning true only when a room window was made. It sets
// openGuard but does not test it, so callers reached by user action check it first; the guard also
// holds back the timed refresh while the login dialog runs its own message loop.
bool Lobby::enterRoom(const RoomInfo& chosen, bool withLoadingPanel) {
  openGuard = true;
  const RoomInfo room = chosen;  // the list may be reloaded while the login runs
  if (withLoadingPanel) {
    opening = true;
    updateCounts();
    if (loadingPanel) loadingPanel->bringToFront();
    // Paints the panel now, because the login handler that follows keeps this function from
    // returning to the message loop.
    if (hwnd) UpdateWindow(hwnd);
    if (!openTimer) {
      openTimer = new vcl::TimerCtl;
      addChild(openTimer);
      // The timer serves as a one-shot: its first tick switches it off and ends the opening state,
      // whether or not the login is still running.
      openTimer->onTick = [this] {
        openTimer->setEnabled(false);
        opening = false;
        updateCounts();
      };
    }
    // Switched off and on again so the full 800 ms count from this opening: a second one 500 ms
    // after the first keeps the panel until 1300 ms, not 800.
    openTimer->setEnabled(false);
    openTimer->setInterval(int(kLobbyOpeningMs));
    openTimer->setEnabled(true);
  }

  Session session;
  // A refused or cancelled login ends here without a message or a reload; the loading panel is
  // left to its timer.
  if (!loginHandler || !loginHandler(room, hwnd, session)) {
    openGuard = false;
    return false;
  }
  // The callback keeps this beyond the call, which holds because runLobby does not delete a lobby
  // once it is built.
  const bool opened = openRoomHandler && openRoomHandler(session, [this] { onRoomClosed(); });
  openGuard = false;
  if (!opened) {
    // No room window exists to report its closing, so the return to the lobby is run from here,
    // and the list is reloaded before the message appears.
    onRoomClosed();
    if (withLoadingPanel) vcl::showMessageDialog(hwnd, app::errorText("room-state-unavailable"));
  }
  return opened;
}

void Lobby::onRoomClosed() {
  if (!hwnd) return;
  // Moved on before the reload, so that the test hook run by the reloaded list finds step 2 and
  // finishes.
  if (testRoomStep == 1) testRoomStep = 2;
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  loadRooms(true);
}

void Lobby::runPendingSnapshot() {
  if (lobbySnapshotPath.empty()) return;
  const std::u16string path = std::move(lobbySnapshotPath);
  // A moved-from string has no guaranteed content; clearing it makes a later call return at the
  // top, so the picture is taken once.
  lobbySnapshotPath.clear();
  net::postToUi([this, path] {
    snapshot(path);
    PostQuitMessage(0);
  });
}

void Lobby::runResumedLogin() {
  if (resumeLoginKey.empty() || !hwnd) return;
  const std::string key = utf16ToUtf8(resumeLoginKey);
  // Cleared before the search, so there is a single attempt even if the room is not found or the
  // login is cancelled.
  resumeLoginKey.clear();
  const auto room =
      std::find_if(catalog.rooms.begin(), catalog.rooms.end(), [&key](const RoomInfo& r) { return r.rkey == key; });
  if (room == catalog.rooms.end()) return;  // gone from the list: the lobby is where the user goes on
  // A copy, because a reload may replace catalog.rooms before the posted call runs.
  const RoomInfo chosen = *room;
  // Posted: the login dialog runs modally, outside the list reply that got here.
  net::postToUi([this, chosen] {
    // Tested when the call runs, not when it is posted: the user may have opened a room in
    // between.
    if (!openGuard) enterRoom(chosen, true);
  });
}

void Lobby::runTestHooks() {
  if (!hwnd) return;
  runLanguageTestHook(hwnd);
  runRoomTestHook();
}

// Called after each loaded list and driven by testRoomStep: 0 opens the room, 1 waits while it is
// open, 2 logs the number of rooms and closes the lobby.
void Lobby::runRoomTestHook() {
  const std::wstring roomKey = testHookValue(L"IVRA_TEST_LOBBY_ROOM");
  if (roomKey.empty() || !isLocalTestServer(settings.apiBaseUrl)) return;
  if (testRoomStep == 2) {
    if (roomTestLogActive()) roomTestLog("lobby rooms " + std::to_string(catalog.rooms.size()));
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    return;
  }
  if (testRoomStep != 0) return;
  const std::string key = utf16ToUtf8(fromWide(roomKey));
  const auto room =
      std::find_if(catalog.rooms.begin(), catalog.rooms.end(), [&key](const RoomInfo& r) { return r.rkey == key; });
  // The step stays 0, so the next loaded list is searched again.
  if (room == catalog.rooms.end()) return;
  // Set before posting, so another list arriving before the posted call runs cannot open the room
  // twice.
  testRoomStep = 1;
  const RoomInfo chosen = *room;
  // Posted: the login dialog runs modally, outside the list reply that called the hook.
  net::postToUi([this, chosen] {
    // The preset is shared with the login dialog; it is reset before and after so that it applies
    // to this one login.
    loginPreset = LoginPreset();
    loginPreset.caseFile = true;
    loginPreset.mode = 0;
    loginPreset.username = fromWide(testHookValue(L"IVRA_TEST_LOBBY_USER"));
    const bool opened = enterRoom(chosen, true);
    loginPreset = LoginPreset();
    // After a refused login onRoomClosed has not run, so the step is moved on here and the next
    // loaded list ends the test.
    if (!opened) testRoomStep = 2;
  });
}

// Returns 0 on both paths, so a failed build shows in the message and not in the exit code.
int runLobby() {
  vcl::startGraphics();
  vcl::installControlClasses();
  // One lobby per run; it lives until the process ends (not deleted after the loop).
  auto lobby = std::make_unique<Lobby>();
  if (!lobby->build()) {
    lobby.reset();
    vcl::showMessageDialog(nullptr, app::errorText("resources-missing"));
    return 0;
  }
  Lobby* l = lobby.release();
  l->show(SW_SHOW);
  l->searchEdit->setFocus();
  l->loadRooms(false);
  // Said once a run: nothing the user sets or saves would outlive it.
  if (!dataDirWritable()) vcl::showMessageDialog(l->hwnd, app::errorText("data-folder-not-writable"));
  startUpdateChecks(l->hwnd);
  // Blocks until a quit message, posted when the lobby window is destroyed or after the snapshot.
  vcl::runMessageLoop();
  stopUpdateChecks();
  // The lobby object outlives the loop, so its pending list request is expired explicitly instead
  // of by a destructor.
  expireAliveFlag(l->listAlive);
  return 0;
}

}  // namespace app
