// The lobby window: the room catalogue in three views (categories beside their rooms, the
// favourites, the search results), search, favourites, refresh, the language switch, the About
// dialog, and the way into a room through the login handler and the open-room handler. Built from
// the pack form TFRMLOBBY; UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/net_reply.h"
#include "lobby/room_catalog.h"
#include "login/session.h"
#include "toolkit/form.h"

namespace vcl {
class Edit;
class Image;
class Label;
class Panel;
class TimerCtl;
class VList;
struct Bitmap;
}  // namespace vcl

namespace app {

class RoomList;

// Logs in to a room over the owner window and fills the session; false when the login was
// refused or cancelled.
using LoginHandler = std::function<bool(const RoomInfo& room, HWND owner, Session& out)>;
// Opens the room window of a logged-in session; onClosed runs when that room is left. False when
// no room window was made.
using OpenRoomHandler = std::function<bool(const Session& session, const std::function<void()>& onClosed)>;

// The handlers a lobby starts with: the login dialog, and the room window.
LoginHandler defaultLoginHandler();
OpenRoomHandler defaultOpenRoomHandler();

// Where the room list stands: nothing loaded yet, a list was loaded, or the last load that was not
// a quiet refresh failed.
enum class LobbyLoadState { NotYet = 0, Loaded = 1, Failed = 2 };

inline constexpr unsigned kLobbyRefreshTimer = 7001;
inline constexpr unsigned kLobbyRefreshMs = 20000;
inline constexpr unsigned kLobbyOpeningMs = 800;
inline constexpr int kNoticeHeight = 26;

class Lobby : public vcl::Form {
 public:
  LoginHandler loginHandler;
  OpenRoomHandler openRoomHandler;
  RoomCatalog catalog;       // rooms, categories, featured keys, pinned country, users counter
  std::vector<int> visible;  // indexes into catalog.rooms of the current view's rows
  CategoryKind selectedKind = CategoryKind::Featured;
  int selectedId = 0;
  LobbyLoadState loadState = LobbyLoadState::NotYet;
  bool opening = false;                // the loading panel shows because a room is being opened
  vcl::TimerCtl* openTimer = nullptr;  // made on first use, owned by the form
  std::u16string errorText;            // of the last load failure
  bool openGuard = false;              // a login or room opening is running
  std::shared_ptr<bool> listAlive;     // liveness of the pending room-list request
  bool quietRefresh = false;           // the current load keeps the old list on failure
  int testRoomStep = 0;                // IVRA_TEST_LOBBY_ROOM: 0 not opened, 1 room open, 2 room left
  RoomList* roomList = nullptr;
  RoomList* favouritesList = nullptr;
  RoomList* searchList = nullptr;
  vcl::Ctl* categoryPage = nullptr;
  vcl::Ctl* favouritesPage = nullptr;
  vcl::Ctl* searchPage = nullptr;
  vcl::Ctl* loadingPanel = nullptr;
  vcl::Label* usersCountLabel = nullptr;
  vcl::Label* roomsCountLabel = nullptr;
  vcl::Label* searchHeadingLabel = nullptr;
  vcl::ImageList* roomImages = nullptr;
  vcl::ImageList* categoryImages = nullptr;
  vcl::ImageList* tabImages = nullptr;
  vcl::Bitmap* usersIcon = nullptr;
  vcl::Bitmap* roomsIcon = nullptr;
  bool favouritesMode = false;
  std::u16string viewKey;
  vcl::VList* categoryList = nullptr;
  RoomList* currentList = nullptr;
  vcl::Edit* searchEdit = nullptr;
  // While the rooms shown are those of an earlier load: the error code of the load that failed
  // since, and the strip below the top bar that says so.
  std::string staleCode;
  vcl::Panel* noticePanel = nullptr;
  vcl::Label* noticeLabel = nullptr;

  Lobby();

  // Loads and wires the form; false when the form or a control it needs is missing.
  bool build();
  void layout();

  void loadRooms(bool quiet);
  void onRooms(const net::Reply& reply);
  // A load that failed with the error code: a quiet refresh keeps the old list, any other load
  // shows the error text in the empty list; rooms still shown get the stale-list notice.
  void onRoomsFailed(const std::string& code);
  // Shows the stale-list notice while staleCode is set and rooms are shown; hides it otherwise.
  void updateNotice();
  void buildCategories();
  // Shows the rooms of the current view, selecting the room with that key (empty: keep the
  // selection when the view is the same).
  void showRooms(const std::string& selectKey);
  void updateCounts();
  void toggleFavourite(const std::string& key);

  // Opens the room of a row of the current list.
  void openRoom(int row);
  void openSalesRoom();
  // Shows the lobby again after a room was left and reloads the list quietly.
  void onRoomClosed();
  // The --lobby-snap picture, once, after the first completed load.
  void runPendingSnapshot();
  // The test hooks of a run against a local test server, after a list has loaded.
  void runTestHooks();
  void runRoomTestHook();
  // The login a restart after a language choice continues to (resumeLoginKey), once, after the
  // first list that loaded: the room of that key is opened as a click would open it.
  void runResumedLogin();

  bool arabic() const;
  // The key of the selected row of the current list; empty when none.
  std::string selectedRoomKey() const;

 private:
  void wireCaptionBar();
  void wireMenus();
  void wireSearch();
  void addNotice();
  bool enterRoom(const RoomInfo& room, bool withLoadingPanel);
};

// The normal run's last step: builds and shows the lobby and runs the message loop until the
// program ends. The exit code of the run.
int runLobby();

}  // namespace app
