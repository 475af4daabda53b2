/*
 * Keeps the management snapshot and turns paging, searching, deleting, banning and clearing into
 * requests. reload() fetches a snapshot, applyReply() stores and parses it and then tells the
 * view; actions go through postManage() and reload on success. mRequestSeq lets only the newest
 * reload's reply count, while mPostInFlight admits one action at a time. A 401 from either path
 * hides the window. Callbacks test the shared mAlive flag before touching the controller.
 */
#include "room_admin/manage_controller.h"

#include "base/text.h"
#include "core/error_texts.h"
#include "resources/language.h"
#include "room_admin/account_editor.h"

namespace app {
namespace {

// The English text goes through tr() only when the resource is missing or empty.
std::u16string resourceOr(const char* name, std::u16string_view english) {
  std::u16string text = resourceString(name);
  return text.empty() ? tr(english) : text;
}

}  // namespace

// The session id and the search text are percent-encoded, the latter as UTF-8, so that characters
// such as & cannot split the query.
std::string manageSnapshotPath(std::string_view sessionId, int loginPage, int adminPage, std::u16string_view search) {
  return std::string(kManagePath) + "?sessionId=" + net::percentEncode(sessionId) +
         "&loginPage=" + std::to_string(loginPage) + "&adminPage=" + std::to_string(adminPage) +
         "&logSearch=" + net::percentEncode(utf16ToUtf8(search));
}

ManageController::ManageController(RoomPort& room, ManageHttp& http, ManageTimer& timer, ManageView& view,
                                   ManageClock clock)
    : mRoom(room), mHttp(http), mTimer(timer), mView(view), mClock(std::move(clock)) {}

ManageController::~ManageController() {
  // The debounce timer and every pending reply must never reach a destroyed controller.
  mTimer.stop();
  expireAliveFlag(mAlive);
}

// Afterwards reload() and postManage() refuse to send, and replies still under way are ignored.
void ManageController::expire() {
  mTimer.stop();
  if (mAlive) *mAlive = false;
}

// Refills mParsed in place, so references and indices into the old accounts do not hold across it.
void ManageController::parse() {
  const Session& s = mRoom.session();
  parseManageSnapshot(mSnapshot, ManageActor{s.username, s.role}, mClock, mParsed);
  // The history may have shrunk: on page 7 with 5 pages left, the next request asks for page 5.
  if (mLoginPage > mParsed.loginPageCount) mLoginPage = mParsed.loginPageCount;
  if (mAdminPage > mParsed.adminPageCount) mAdminPage = mParsed.adminPageCount;
}

// Stores and parses only; the view is not told, and a reload under way can still replace it.
void ManageController::setSnapshot(JsonValue snapshot) {
  mSnapshot = std::move(snapshot);
  parse();
}

void ManageController::reload() {
  if (!mAlive || !*mAlive) return;
  const uint64_t seq = ++mRequestSeq;
  net::AliveFlag alive = mAlive;
  mHttp.get(manageSnapshotPath(mRoom.session().sessionId, mLoginPage, mAdminPage, mSearchText), alive,
            [this, alive, seq](const net::Reply& reply) {
              if (alive && *alive) applyReply(seq, reply);
            });
}

// A failed reload keeps the old snapshot. A server error is shown, but a transport failure passes
// silently.
void ManageController::applyReply(uint64_t seq, const net::Reply& reply) {
  if (seq != mRequestSeq) return;  // overtaken by a later reload or search
  if (reply.ok()) {
    mSnapshot = reply.json;
    parse();
    mView.snapshotApplied();
    if (!mFirstReloadDone) {
      // Set before the call, so a reload started from firstReloadApplied cannot announce a first
      // load again.
      mFirstReloadDone = true;
      mView.firstReloadApplied();
    }
  } else if (reply.status == 401) {
    sessionExpiredNow();
  } else if (reply.transportOk) {
    mView.showMessage(errorText(reply.errorCode()));
  }
}

void ManageController::sessionExpiredNow() {
  mSessionExpired = true;
  mView.hideForExpiredSession();
}

void ManageController::editorSessionExpired() { sessionExpiredNow(); }

// True means the request was sent, not that it succeeded; the outcome comes through onOk or the
// view.
bool ManageController::postManage(std::string_view path, std::string body, std::function<void()> onOk) {
  if (!mAlive || !*mAlive) return false;
  if (mPostInFlight) return false;  // dropped: one action at a time
  mPostInFlight = true;
  net::AliveFlag alive = mAlive;
  mHttp.post(std::string(path), std::move(body), alive, [this, alive, onOk = std::move(onOk)](const net::Reply& reply) {
    if (!alive || !*alive) return;
    // Cleared before onOk, so the handler may start another action.
    mPostInFlight = false;
    if (reply.ok()) {
      if (onOk) onOk();
    } else if (reply.status == 401) {
      sessionExpiredNow();
    } else {
      // Unlike a reload, an action also reports a transport failure, since the user is waiting for
      // its result.
      mView.showMessage(errorText(reply.errorCode()));
    }
  });
  return true;
}

void ManageController::selectPage(int page) {
  if (page < 0 || page >= kManagePageCount) return;
  mCurrentPage = page;
}

// The page moves on before the reply arrives, bounded by the page count of the last parsed
// snapshot.
void ManageController::nextLogPage() {
  if (mLoginPage < mParsed.loginPageCount) {
    ++mLoginPage;
    reload();
  }
}

void ManageController::previousLogPage() {
  if (mLoginPage > 1) {
    --mLoginPage;
    reload();
  }
}

void ManageController::nextAdminPage() {
  if (mAdminPage < mParsed.adminPageCount) {
    ++mAdminPage;
    reload();
  }
}

void ManageController::previousAdminPage() {
  if (mAdminPage > 1) {
    --mAdminPage;
    reload();
  }
}

void ManageController::searchTextChanged(std::u16string text) {
  if (text == mSearchText) return;
  mSearchText = std::move(text);
  // The old page number belongs to the earlier query's results.
  mLoginPage = 1;
  ++mRequestSeq;  // replies to the earlier query are stale now
  net::AliveFlag alive = mAlive;
  mTimer.start(kLogSearchDebounceMs, [this, alive] {
    if (!alive || !*alive) return;
    // Stopped on its first tick, so one pause in typing gives one request. On another page nothing
    // is sent, but the text stays and goes with the next reload.
    mTimer.stop();
    if (mCurrentPage == kExitHistoryPage) reload();
  });
}

// Skips the debounce and the test for unchanged text, so repeating a search fetches it again.
void ManageController::searchNow(std::u16string text) {
  mTimer.stop();
  mSearchText = std::move(text);
  mLoginPage = 1;
  reload();
}

bool ManageController::canEdit(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= mParsed.accounts.size()) return false;
  return canEditAccount(mParsed.caps, mParsed.accounts[index], mRoom.session().username);
}

bool ManageController::deleteAccount(int index) {
  // The same rule as the Edit and Delete buttons: protected, "master", the own account and roles
  // the actor may not manage are never deleted.
  if (!canEdit(index)) return false;
  // Copied before the question, because a reload during the dialog could put another account at
  // this index.
  const std::string username = mParsed.accounts[index].username;
  std::u16string question = resourceOr("UnitManage_rsDlUSR", u"Delete Account") + u" : " + utf8ToUtf16(username) +
                            u"\r\n" + resourceOr("UnitManage_rsAUSR", u"Are you sure?");
  if (!mView.confirm(std::move(question))) return false;
  return postManage(kManageAccountsPath, accountDeleteBody(mRoom.session().sessionId, username), [this] {
    std::u16string done = resourceString("UnitMain_rsADel");
    mView.showToast(done.empty() ? tr(u"account deleted") : done);
    reload();
  });
}

bool ManageController::banFromHistory(std::string_view kind, std::string_view value, std::u16string_view username) {
  // Only "pc" and "ip" are accepted, and an entry without a value cannot be banned; these end
  // before any question is asked.
  if (value.empty() || !mParsed.caps.canDeviceBan || (kind != "pc" && kind != "ip")) return false;
  std::u16string question = std::u16string(username) +
                            (kind == "pc" ? resourceOr("UnitManage_rsWBBD", u" Will be banned")
                                          : resourceOr("UnitManage_rsWBBK", u" Will be IP Blocked")) +
                            u"\r\n" + resourceOr("UnitManage_rsAUSR", u"Are you sure?");
  if (!mView.confirm(std::move(question))) return false;
  return postManage(std::string(kManageBanPath),
                    historyBanBody(mRoom.session().sessionId, kind, value, utf16ToUtf8(username)),
                    [this] { reload(); });
}

bool ManageController::clearLoginHistory() {
  if (!mParsed.caps.canClearLoginHistory) return false;
  if (!mView.confirm(resourceOr("UnitManage_rsCLRLG", u"Clear Log History"))) return false;
  return postManage(kManageLogsPath, clearLoginHistoryBody(mRoom.session().sessionId), [this] {
    mView.showToast(resourceOr("UnitMain_rsLogCleared", u"Room Log Cleared"));
    // The cleared history has no later pages to return to.
    mLoginPage = 1;
    reload();
  });
}

}  // namespace app
