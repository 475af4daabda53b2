// The management window's controller: the snapshot and its parse, reloads that drop overtaken
// replies, one management action at a time, the exit-history search with its debounce, the
// history paging and the account actions. Portable: the HTTP client, the debounce timer and the
// window face are injected, so the state machine is tested natively.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.h"
#include "core/net_reply.h"
#include "room_admin/manage_model.h"
#include "room_admin/manage_pages.h"
#include "room_state/room_port.h"

namespace app {

inline constexpr char kManagePath[] = "/api/v1/room/manage";
inline constexpr char kManageAccountsPath[] = "/api/v1/room/manage/accounts";
inline constexpr char kManageLogsPath[] = "/api/v1/room/manage/logs";
inline constexpr int kLogSearchDebounceMs = 220;
inline constexpr int kExitHistoryPage = 4;

// The snapshot request. The session id travels in the query as the server expects; the path is
// never logged.
std::string manageSnapshotPath(std::string_view sessionId, int loginPage, int adminPage, std::u16string_view search);

// The HTTP client: replies arrive later on the UI thread, and never once the flag has expired.
class ManageHttp {
 public:
  virtual ~ManageHttp() = default;
  virtual void get(std::string path, net::AliveFlag alive, net::ReplyCallback done) = 0;
  virtual void post(std::string path, std::string body, net::AliveFlag alive, net::ReplyCallback done) = 0;
};

// The window's one-shot debounce timer (setting it again restarts it).
class ManageTimer {
 public:
  virtual ~ManageTimer() = default;
  virtual void start(int ms, std::function<void()> fire) = 0;
  virtual void stop() = 0;
};

// What the controller asks of the management window.
class ManageView {
 public:
  virtual ~ManageView() = default;
  // A new snapshot was parsed: refill the current page.
  virtual void snapshotApplied() = 0;
  // The first reload since the window opened was applied (a dialog preview pictures it now).
  virtual void firstReloadApplied() {}
  virtual void showMessage(std::u16string text) = 0;
  virtual bool confirm(std::u16string text) = 0;
  virtual void showToast(std::u16string text) = 0;
  // The session expired: hide the window (its release reconnects the room).
  virtual void hideForExpiredSession() = 0;
};

class ManageController {
 public:
  ManageController(RoomPort& room, ManageHttp& http, ManageTimer& timer, ManageView& view,
                   ManageClock clock = ManageClock::system());
  ~ManageController();
  ManageController(const ManageController&) = delete;
  ManageController& operator=(const ManageController&) = delete;

  // The first snapshot, from the window's opening request.
  void setSnapshot(JsonValue snapshot);
  void reload();

  // One management POST at a time: while one is pending another is dropped without a word
  // (false). onOk runs for an ok reply.
  bool postManage(std::string_view path, std::string body, std::function<void()> onOk = {});

  // Pages and paging.
  void selectPage(int page);
  void nextLogPage();
  void previousLogPage();
  void nextAdminPage();
  void previousAdminPage();

  // The exit-history search: a changed text reloads after the debounce; Enter searches at once.
  void searchTextChanged(std::u16string text);
  void searchNow(std::u16string text);

  // Account actions (index into accounts()); each applies the same rule as the buttons.
  bool canEdit(int accountIndex) const;
  bool deleteAccount(int accountIndex);
  // Exit-history ban ("pc" or "ip") of a bannable row, and clearing the exit history.
  bool banFromHistory(std::string_view kind, std::string_view value, std::u16string_view username);
  bool clearLoginHistory();

  const ManageSnapshot& parsed() const { return mParsed; }
  const ManageCaps& caps() const { return mParsed.caps; }
  const std::vector<ManageAccount>& accounts() const { return mParsed.accounts; }
  const JsonValue& snapshot() const { return mSnapshot; }
  const ManageClock& clock() const { return mClock; }
  bool sessionExpired() const { return mSessionExpired; }
  bool postInFlight() const { return mPostInFlight; }
  int currentPage() const { return mCurrentPage; }
  int loginPage() const { return mLoginPage; }
  int adminPage() const { return mAdminPage; }
  const std::u16string& searchText() const { return mSearchText; }
  uint64_t requestSeq() const { return mRequestSeq; }
  bool firstReloadDone() const { return mFirstReloadDone; }
  // An account editor closed by an expired session.
  void editorSessionExpired();
  // The window is being released: replies still pending are dropped.
  void expire();

 private:
  void applyReply(uint64_t seq, const net::Reply& reply);
  void parse();
  void sessionExpiredNow();

  RoomPort& mRoom;
  ManageHttp& mHttp;
  ManageTimer& mTimer;
  ManageView& mView;
  ManageClock mClock;
  net::AliveFlag mAlive = std::make_shared<bool>(true);
  JsonValue mSnapshot;
  ManageSnapshot mParsed;
  bool mSessionExpired = false;
  bool mPostInFlight = false;
  bool mFirstReloadDone = false;
  int mCurrentPage = 0;
  int mLoginPage = 1, mAdminPage = 1;
  std::u16string mSearchText;
  uint64_t mRequestSeq = 0;
};

}  // namespace app
