// The lobby's catalogue on screen: loading the room list, applying the reply, the category list,
// the rooms of the current view, the counters and the favourites toggle.
#include <windows.h>

#include <algorithm>

#include "core/error_texts.h"
#include "core/net_client.h"
#include "core/net_request.h"
#include "core/settings.h"
#include "core/settings_win32.h"
#include "lobby/lobby_texts.h"
#include "lobby/lobby_win32.h"
#include "lobby/room_list_win32.h"
#include "lobby/room_search.h"
#include "toolkit/image_list.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace app {

// A quiet load keeps the current rows on screen, which needs rows to keep: with an empty catalogue
// it turns into an ordinary load with the loading panel. The state is set before updateCounts,
// which derives the panel's visibility from it.
void Lobby::loadRooms(bool quiet) {
  quietRefresh = quiet && !catalog.rooms.empty();
  if (!quietRefresh) loadState = LobbyLoadState::NotYet;
  updateCounts();
  if (currentList) currentList->invalidate();
  // The request of an earlier load holds the old flag. Expiring that before making a new one
  // separates its late reply from the reply to this load.
  expireAliveFlag(listAlive);
  listAlive = std::make_shared<bool>(true);
  // An address the HTTP client refused would send the request elsewhere (to the built-in server).
  net::BaseAddress parsed;
  if (!net::parseBaseUrl(settings.apiBaseUrl, parsed)) {
    onRoomsFailed("invalid-server-address");
    return;
  }
  net::httpGet(
      "/api/v1/rooms", [this](const net::Reply& reply) { onRooms(reply); }, listAlive);
}

void Lobby::onRooms(const net::Reply& reply) {
  // Success needs all of an ok reply, parsed JSON and a "rooms" array. An ok reply without the
  // array is reported below as room-list-unavailable.
  const JsonValue* list = reply.ok() && reply.jsonOk ? reply.json.find("rooms") : nullptr;
  if (list && list->isArray()) {
    // Taken as a key before the reply is applied, because rows refer to rooms by index and an
    // index may mean another room afterwards.
    const std::string keep = selectedRoomKey();
    catalog.applyReply(reply.json);
    loadState = LobbyLoadState::Loaded;
    buildCategories();
    // Cleared before updateNotice, which shows the notice as long as a code is set and there are
    // rooms.
    staleCode.clear();
    showRooms(keep);
    updateNotice();
    runPendingSnapshot();
    runResumedLogin();
    runTestHooks();
    return;
  }
  onRoomsFailed(reply.ok() ? std::string("room-list-unavailable") : reply.errorCode());
}

// The notice is updated before the early return, so a failed quiet refresh still tells the user
// that the rows are old. Only a load that is not quiet moves to the Failed state.
void Lobby::onRoomsFailed(const std::string& code) {
  staleCode = code.empty() ? std::string("network-error") : code;
  updateNotice();
  if (quietRefresh) return;  // a quiet refresh keeps the old list
  loadState = LobbyLoadState::Failed;
  // Qualified because the member errorText hides the function of the same name.
  errorText = app::errorText(staleCode);
  if (currentList) currentList->invalidate();
  updateCounts();
  runPendingSnapshot();
}

void Lobby::updateNotice() {
  if (!noticePanel || !noticeLabel) return;
  const bool show = !staleCode.empty() && !catalog.rooms.empty();
  if (show) noticeLabel->setText(lobby_text::staleListNotice(app::errorText(staleCode), arabic()));
  // The pages move only when the visibility changes; without this test each repeated call would
  // push them down again.
  if (show == noticePanel->Visible) {
    if (show) noticePanel->invalidate();
    return;
  }
  noticePanel->setVisible(show);
  const int shift = show ? kNoticeHeight : -kNoticeHeight;
  // Showing moves a page's top down by kNoticeHeight and takes the same from its height, so its
  // bottom edge stays; hiding reverses both.
  for (vcl::Ctl* page : {categoryPage, favouritesPage})
    if (page) page->setBounds(page->left(), page->top() + shift, page->width(), std::max(0, page->height() - shift));
  if (show) noticePanel->bringToFront();
  layout();  // the search page follows the category page
  if (hwnd) InvalidateRect(hwnd, nullptr, FALSE);
}

void Lobby::buildCategories() {
  const int selected = catalog.buildCategories(selectedKind, selectedId, arabic());
  if (!categoryList) return;
  categoryList->setCount(int(catalog.categories.size()), true);
  categoryList->selectedIndex = selected;
  categoryList->invalidate();
}

// Picks the page and fills its list. A search query wins over favourites mode, which stays set
// underneath, and favourites win over the selected category. selectKey counts only if the view is
// the same as at the previous call; a changed view starts with no row selected.
void Lobby::showRooms(const std::string& selectKey) {
  const std::u16string typed = searchEdit ? searchEdit->text() : std::u16string();
  RoomView view;
  view.query = normalizeSearchText(typed);
  view.favourites = favouritesMode;
  view.kind = selectedKind;
  view.id = selectedId;
  const std::u16string key = viewKeyOf(view);
  const bool sameView = key == viewKey;
  std::string select = selectKey;
  // Read before visible is replaced below, while the selected row still leads to its room.
  if (sameView && select.empty()) select = selectedRoomKey();
  viewKey = key;

  const bool finding = !view.query.empty();
  const bool favourites = !finding && favouritesMode;
  if (categoryPage) categoryPage->setVisible(!finding && !favourites);
  if (favouritesPage) favouritesPage->setVisible(favourites);
  if (searchPage) searchPage->setVisible(finding);
  currentList = finding ? searchList : favourites ? favouritesList : roomList;
  if (searchHeadingLabel) searchHeadingLabel->setText(lobby_text::searchHeading(typed, arabic()));

  // Holds indexes into catalog.rooms in row order, so it has to be rebuilt whenever the catalogue
  // changes.
  visible = catalog.visibleRooms(view, settings.favRooms);
  if (currentList) {
    currentList->setCount(int(visible.size()), sameView);
    // Reset first, so a room that has left the view leaves nothing selected.
    currentList->selectedIndex = -1;
    if (sameView && !select.empty()) {
      for (size_t i = 0; i < visible.size(); ++i) {
        if (catalog.rooms[size_t(visible[i])].rkey == select) {
          currentList->selectedIndex = int(i);
          break;
        }
      }
    }
    currentList->invalidate();
  }

  // Index 5 is used below, hence at least six pictures. For the rooms tab 0 is selected and 1 is
  // not; for favourites 4 is selected and 5 is not.
  if (tabImages && tabImages->count() >= 6) {
    if (auto* roomsTab = findImage("ImgT1")) {
      roomsTab->picture = tabImages->pictures[favouritesMode ? 1 : 0];
      roomsTab->invalidate();
    }
    if (auto* favouritesTab = findImage("ImgT3")) {
      favouritesTab->picture = tabImages->pictures[favouritesMode ? 4 : 5];
      favouritesTab->invalidate();
    }
  }
  updateCounts();
}

void Lobby::updateCounts() {
  const bool ar = arabic();
  if (usersCountLabel) usersCountLabel->setText(lobby_text::usersCount(catalog.totalUsers, ar));
  if (roomsCountLabel) roomsCountLabel->setText(lobby_text::roomsCount(int(catalog.rooms.size()), ar));
  // The panel covers the lists during a load that is not quiet and while a room is opening. A
  // quiet refresh leaves them usable.
  const bool loading = (loadState == LobbyLoadState::NotYet && !quietRefresh) || opening;
  if (loadingPanel) loadingPanel->setVisible(loading);
  if (searchEdit) searchEdit->setVisible(!loading);
  syncNatives();
}

// Saves at once, then redraws with the view unchanged: the selection survives if its room is still
// listed, and in favourites mode a removed room disappears immediately.
void Lobby::toggleFavourite(const std::string& key) {
  toggleFavouriteKey(settings.favRooms, key);
  saveSettings();
  buildCategories();
  showRooms({});
}

}  // namespace app
