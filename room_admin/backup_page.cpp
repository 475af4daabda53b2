/*
 * Runs the listing, creating and restoring of backups as posts whose replies come back through
 * callbacks. The requests go through post(), which holds mBusy until the reply and drops a reply
 * that comes after mAlive turned false. apply() fills mIds and the view's rows from one reply in
 * the same order, so the selected row number finds the id to restore. A created backup ends in
 * another apply(), a restore in mReload and a 401 in mExpired.
 */
#include "room_admin/backup_page.h"

#include "core/error_texts.h"
#include "resources/language.h"

namespace app {
namespace {

std::u16string text(const char* name, std::u16string_view fallback) {
  std::u16string t = resourceString(name);
  return t.empty() ? std::u16string(fallback) : t;
}

}  // namespace

std::u16string untitledBackupText() { return text("UnitManage_rsBKT", u"Untitled backup"); }

BackupPage::BackupPage(RoomPort& room, ManageHttp& http, BackupView& view, ManageClock clock,
                       std::function<void()> reload, std::function<void()> expired)
    : mRoom(room),
      mHttp(http),
      mView(view),
      mClock(std::move(clock)),
      mReload(std::move(reload)),
      mExpired(std::move(expired)) {}

BackupPage::~BackupPage() { expire(); }

void BackupPage::expire() {
  if (mAlive) *mAlive = false;
}

void BackupPage::updateButtons() {
  mView.setBackupButtons(mPrimaryMaster && !mBusy, mPrimaryMaster && !mBusy && mView.selectedBackupRow() >= 0);
}

// False means nothing was sent: no primary master, a request pending or the page expired. True
// means sent, not succeeded; done also gets failed replies, except a 401.
bool BackupPage::post(std::string body, std::function<void(const net::Reply&)> done) {
  if (!mPrimaryMaster || mBusy || !mAlive || !*mAlive) return false;
  mBusy = true;
  updateButtons();
  net::AliveFlag alive = mAlive;
  mHttp.post(std::string(kBackupsPath), std::move(body), alive,
             [this, alive, done = std::move(done)](const net::Reply& reply) {
               // Tested through the captured copy before any member is touched, since the page may
               // be destroyed by now.
               if (!alive || !*alive) return;
               // Cleared before done runs: create's handler calls apply(), whose own post would be
               // refused while mBusy is set.
               mBusy = false;
               updateButtons();
               if (reply.status == 401) {
                 if (mExpired) mExpired();
                 return;
               }
               done(reply);
             });
  return true;
}

void BackupPage::apply() {
  // Without the primary master's rights the rows and ids of an earlier list are emptied together,
  // and nothing is requested.
  if (!mPrimaryMaster) {
    mIds.clear();
    mView.setBackupRows({});
    updateButtons();
    return;
  }
  mView.setBackupButtons(!mBusy, false);
  post(backupListBody(mRoom.session().sessionId), [this](const net::Reply& reply) {
    if (!reply.ok()) {
      mView.showBackupMessage(u"", errorText(reply.errorCode()));
      return;
    }
    const std::vector<BackupRow> rows = backupRows(reply.json, untitledBackupText(), mClock);
    mIds.clear();
    for (const BackupRow& r : rows) mIds.push_back(r.id);
    mView.setBackupRows(rows);
    updateButtons();
  });
}

void BackupPage::selectionChanged() { updateButtons(); }

void BackupPage::openEditor() {
  if (!mPrimaryMaster || mBusy) return;
  mEditorOpen = true;
  mView.showBackupEditor(true);
}

void BackupPage::closeEditor(bool force) {
  if (mBusy && !force) return;
  mEditorOpen = false;
  mView.showBackupEditor(false);
}

bool BackupPage::create() {
  if (!mPrimaryMaster || mBusy) return false;
  return post(backupCreateBody(mRoom.session().sessionId, mView.backupDescription(), untitledBackupText()),
              [this](const net::Reply& reply) {
                if (!reply.ok()) {
                  mView.showBackupMessage(u"", createErrorText(reply.errorCode()));
                  return;  // the editor stays open with its text
                }
                closeEditor(true);
                mView.clearBackupDescription();
                mView.showBackupToast(text("UnitMain_rsBKUOK", u"Backup Complete"));
                apply();
              });
}

bool BackupPage::restore() {
  if (!mPrimaryMaster || mBusy) return false;
  const int row = mView.selectedBackupRow();
  // With three ids, row 2 passes and row 3 does not. The sign is tested first because the cast
  // would turn -1 into a huge index.
  if (row < 0 || size_t(row) >= mIds.size()) return false;
  return post(backupRestoreBody(mRoom.session().sessionId, mIds[size_t(row)]), [this](const net::Reply& reply) {
    if (reply.ok()) {
      mView.showBackupToast(text("UnitMain_rsRBLUOK", u"Restoring Complete"));
      if (mReload) mReload();
      return;
    }
    const RestoreError e = restoreErrorText(reply.errorCode(), reply.jsonOk ? &reply.json : nullptr, uiLanguage);
    mView.showBackupMessage(e.title, e.text);
  });
}

}  // namespace app
