// The "Backup and Restore" page's state machine: one backup request at a time, the list of the
// server's backups with their ids, the in-page description editor, create and restore with their
// replies. Only the room's primary master may use it. Portable: the window shows what it is told.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/net_reply.h"
#include "room_admin/manage_controller.h"
#include "room_admin/manage_pages.h"
#include "room_state/room_port.h"

namespace app {

// What the page asks of the window.
class BackupView {
 public:
  virtual ~BackupView() = default;
  virtual void setBackupRows(const std::vector<BackupRow>& rows) = 0;
  virtual int selectedBackupRow() const = 0;  // -1: none
  // New Backup and the editor's Backup; Restore.
  virtual void setBackupButtons(bool create, bool restore) = 0;
  // The editor shown (the list hidden under it) or hidden (the list back).
  virtual void showBackupEditor(bool show) = 0;
  virtual std::u16string backupDescription() const = 0;
  virtual void clearBackupDescription() = 0;
  virtual void showBackupMessage(std::u16string title, std::u16string text) = 0;
  virtual void showBackupToast(std::u16string text) = 0;
};

class BackupPage {
 public:
  // reload reloads the whole snapshot (after a restore); expired hides the window for a 401.
  BackupPage(RoomPort& room, ManageHttp& http, BackupView& view, ManageClock clock, std::function<void()> reload,
             std::function<void()> expired);
  ~BackupPage();
  BackupPage(const BackupPage&) = delete;
  BackupPage& operator=(const BackupPage&) = delete;

  void setPrimaryMaster(bool on) { mPrimaryMaster = on; }
  // The page shown or the snapshot reloaded: the primary master's list is requested again.
  void apply();
  void selectionChanged();
  // New Backup: the editor opens (not while a request is pending).
  void openEditor();
  // Cancel and Escape: the editor closes unless a request is pending. Page switches force it.
  void closeEditor(bool force);
  bool create();
  // Asks first: a restore replaces every account of the room.
  bool restore();

  bool busy() const { return mBusy; }
  bool editorOpen() const { return mEditorOpen; }
  const std::vector<std::string>& ids() const { return mIds; }
  void expire();

 private:
  bool post(std::string body, std::function<void(const net::Reply&)> done);
  void updateButtons();

  RoomPort& mRoom;
  ManageHttp& mHttp;
  BackupView& mView;
  ManageClock mClock;
  std::function<void()> mReload, mExpired;
  net::AliveFlag mAlive = std::make_shared<bool>(true);
  bool mPrimaryMaster = false, mBusy = false, mEditorOpen = false;
  std::vector<std::string> mIds;
};

// The page's untitled description in the UI language.
std::u16string untitledBackupText();

}  // namespace app
