// The room management window: the form TFRMMANAGE over the management controller. The window
// only moves values between the controller's parsed snapshot and its controls: it stacks the
// page buttons, shows one page at a time, fills the General, accounts, ban and history pages,
// arranges the settings page, and hands clicks, menu choices and the exit-history search to the
// controller. At most one window per room; the map of windows is the one process-wide registry.
// UI thread only.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "room_admin/backup_page.h"
#include "room_admin/manage_controller.h"
#include "room_admin/manage_layout.h"
#include "room_admin/room_settings_page.h"
#include "room_state/room_port.h"

namespace vcl {
struct Bitmap;
class Form;
class ListView;
class Edit;
class Panel;
class ImageList;
}  // namespace vcl

namespace app {

// The exit-history search's debounce timer and the window property naming its controller.
inline constexpr unsigned kLogSearchTimerId = 22348;
inline constexpr wchar_t kLogSearchOwnerProp[] = L"IvraLogSearchOwner";

// The management HTTP over the program's client (replies on the UI thread, dropped once the flag
// has expired).
ManageHttp& netManageHttp();

class ManageWindow final : public ManageView {
 public:
  ManageWindow(RoomPort& room, ManageHttp& http, ManageClock clock = ManageClock::system());
  ~ManageWindow() override;
  ManageWindow(const ManageWindow&) = delete;
  ManageWindow& operator=(const ManageWindow&) = delete;

  // Loads TFRMMANAGE owned by the window, takes the first snapshot and builds every page; false
  // when the form does not load.
  bool build(HWND owner, JsonValue snapshot);
  void show();

  void selectPage(int page);
  void applyPage();

  // Accounts page.
  void applyGeneralPage();
  void applyAccountsPage();
  void setFindMode(bool on);
  // The snapshot index of the shown list's selected row, or -1.
  int selectedAccount() const;
  void updateAccountButtons();
  void editAccount(int accountIndex);  // -1 adds an account
  void deleteSelectedAccount();

  // Ban and history pages.
  void applyBanLists();
  void applyExitLogPage();
  void applyAdminLogPage();
  const LogRowData* selectedLogRow() const;
  BackupPage* backupPage() { return backup_.get(); }

  // Settings page: filled once from the snapshot until a save, previews, presets and Apply.
  void applySettingsPage();
  void previewDesktopTheme();
  void previewPhoneTheme();
  void showRoomColour();
  void applyDesignPreset(int index);
  void pickPaletteColour(int index);
  void pickRoomColour();
  // Empty when the title is empty.
  std::string buildSettingsBody();
  void saveSettings();
  bool settingsLoaded() const { return settingsLoaded_; }

  // Runs the account editor; replaced by tests (owner, caps, account or none).
  std::function<bool(HWND owner, const ManageCaps& caps, const ManageAccount* account, bool& sessionExpired)> runEditor;
  // Asked for every confirmation and shown for every message (replaced by tests).
  std::function<bool(const std::u16string&)> confirmHook;
  std::function<void(const std::u16string&)> messageHook;
  // Called once when the window is closed or hidden other than by its Hide image, and after a 401.
  std::function<void()> onRelease;
  // Handed to the account editor the window runs (tests fill its controls from here).
  std::function<void(vcl::Form&)> editorShown;
  // The accounts lists' row picture (the pack's "MEMBER_ROW"; tests take it away).
  std::function<vcl::Bitmap*()> memberRowPicture;

  // Runs one nested modal loop of the window (a message, a question, the account editor, the
  // colour chooser) in the room's modal scope. While one runs the window is never destroyed: an
  // erase asked for meanwhile waits for the last one. Returns run's result, 0 while closing.
  int runModal(const std::function<int()>& run);
  int modalDepth() const { return modalDepth_; }
  // The window's erase once no modal of it runs any more (the registry's).
  void eraseWhenIdle(std::function<void()> erase);
  // The room's dialog runner for the account editor (its theme and scope).
  std::function<int(vcl::Form&, HWND)> runDialog;

  ManageController& controller() { return *controller_; }
  vcl::Form& form() { return *form_; }
  bool findMode() const { return findMode_; }
  bool hidingByButton = false;
  bool closing = false;
  int memberRowImage = -1;
  bool addressListShown = false;
  // The shown accounts list's row -> snapshot index.
  std::vector<int> rowToAccount;

  // ManageView.
  void snapshotApplied() override;
  void firstReloadApplied() override;
  void showMessage(std::u16string text) override;
  bool confirm(std::u16string text) override;
  void showToast(std::u16string text) override;
  void hideForExpiredSession() override;

 private:
  class SearchTimer;
  class BackupFace;
  void buildWindow();
  void fitPageButtonCaptions();
  void wireAccountsPage();
  void wireBanPage();
  void wireLogPages();
  void wireBackupPage();
  void applyBackupPage();
  void buildSettingsPage();
  void showSettingsTab(int index);
  void wireSettingsValues();
  void setRadioGroup(const char* prefix, int count, int index);
  std::optional<int> radioGroupIndex(const char* prefix, int count) const;
  vcl::ListView* shownAccountsList() const;
  const ManageAccount* rowAccount(const vcl::ListView* lv, int row) const;
  const BanRow* selectedBanRow() const;
  void unbanSelected();
  void release();

  RoomPort& room_;
  ManageHttp& http_;
  std::unique_ptr<vcl::Form> form_;
  std::unique_ptr<SearchTimer> timer_;  // outlives the controller, which stops it on destruction
  std::unique_ptr<ManageController> controller_;
  std::unique_ptr<BackupView> backupFace_;
  std::unique_ptr<BackupPage> backup_;  // before backupFace_ and controller_ in destruction
  std::array<bool, kManagePageCount> pageVisible_{};
  bool findMode_ = false;
  std::vector<LogRowData> logRows_;
  std::vector<int> logRoleCodes_;
  vcl::Edit* logSearch_ = nullptr;
  bool released_ = false;
  int modalDepth_ = 0;
  std::function<void()> eraseAfterModal_;
  bool settingsLoaded_ = false, paletteChanged_ = false, roomColourChanged_ = false;
  SettingsPageValues loadedSettings_;
  Palette palette_{};
  uint32_t roomColour_ = kDefaultRoomColour;
};

// The room's dialog runner: a form run modally over the owner with the room's theme, in its
// modal scope.
using RoomDialogRunner = std::function<int(vcl::Form&, HWND owner)>;

// The process-wide map of management windows, one per room (keyed by its port).
// Opens or re-shows the room's window: a live one is shown and reloaded; otherwise the snapshot
// is loaded and the window built from its reply. reconnect restarts the room's session (a 401);
// recolour gives the new window the room's desktop theme; runDialog runs its account editor.
void openManageWindow(RoomPort& room, HWND owner, std::function<void()> reconnect,
                      std::function<void(vcl::Form&)> recolour = {}, RoomDialogRunner runDialog = {},
                      ManageHttp& http = netManageHttp());
// Hides and releases the room's window (the room closes or is left).
void closeManageWindow(RoomPort& room);
// Marks the window closing, cuts its replies and posts the erase; reconnects after a 401.
void releaseManageWindow(RoomPort& room);
// The room's window, or null.
ManageWindow* findManageWindow(const RoomPort& room);
// The account editor over the room: loads the snapshot, then edits the account of the selected
// user (mode 0; none of that name adds one under it) or the first editable account (mode 1). A
// refusal shows the room's send-error notice ("account-management-not-allowed" without the right,
// "master-account-protected" for a protected account); reconnect runs after a 401.
void openAccountEditor(RoomPort& room, HWND owner, int mode, std::u16string selectedName, std::string selectedId,
                       std::function<void()> reconnect, RoomDialogRunner runDialog = {},
                       ManageHttp& http = netManageHttp());

}  // namespace app
