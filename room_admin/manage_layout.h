// The rules and texts of the management window's menus, its exit-history search and its settings
// page, as plain values: the window only applies them to its controls.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "room_admin/manage_model.h"

namespace app {

// The device-ban list's menu ("Unban", "Block IP address") and the address list's ("Unban").
struct BanMenuState {
  bool unbanEnabled = false;
  bool blockAddressEnabled = false;
};
BanMenuState banMenuState(const ManageCaps& caps, const BanRow* selected);

// The exit-history menu for the selected row (none: nothing selected).
struct LogRowData {
  bool bannable = false;  // root and master sessions are not
  std::string clientId;
  std::string addressRef;
};
struct LogMenuState {
  bool banMachineVisible = false, banMachineEnabled = false;
  bool blockAddressVisible = false, blockAddressEnabled = false;
  bool clearEnabled = false;
};
LogMenuState logMenuState(const ManageCaps& caps, const LogRowData* selected);

// The accounts page's popup menu: Add, and Delete / separator / Edit shown only for an account
// the actor may edit.
struct AccountMenuState {
  bool addEnabled = false;
  bool editItemsVisible = false;
};
AccountMenuState accountMenuState(const ManageCaps& caps, const ManageAccount* selected, std::string_view ownUsername);

// The exit-history search edit's cue and the search button's caption, in the UI language.
std::u16string logSearchCue();
std::u16string logSearchButtonCaption();
// The General page's "Remaining days :" caption.
std::u16string remainingDaysCaption();

// The settings page after its rearrangement: the tab captions in order (Emoticons removed, Games
// added before Advanced Settings) and the panel of each tab.
inline constexpr int kWelcomeMaxChars = 300;
inline constexpr int kRoomTitleMaxChars = 100;
std::vector<std::u16string> settingsTabCaptions();
std::vector<std::string_view> settingsTabPanels();
// The tabs as the form has them, with the Emoticons tab removed and Games placed before the last.
std::vector<std::u16string> rearrangedSettingsTabs(std::vector<std::u16string> formTabs, std::u16string games);

// The three master-permission boxes: pictures and clone blocking for the primary master;
// disabling warnings also needs the session's private-media token.
struct MasterPermissionBoxes {
  bool photos = false, blockClones = false, disableWarnings = false;
};
MasterPermissionBoxes masterPermissionBoxes(bool isPrimaryMaster, bool hasPrivateMediaToken);
// Captions of the added controls and the clone-blocking question, in the UI language.
std::u16string masterPermissionsCaption();
std::u16string photosCaption();
std::u16string blockClonesCaption();
std::u16string disableWarningsCaption();
std::u16string gamesPermissionCaption();
std::u16string gamesDisabledCaption();
std::u16string gamesTabCaption();
std::u16string blockClonesQuestion();
// Captions sized from their measured text. The largest character height, from formHeight down to
// minHeight (pixels), at which widthAt(height) fits in `available`; minHeight when none does.
int fittingFontHeight(int formHeight, int minHeight, int available, const std::function<int(int)>& widthAt);
// A column of check boxes: the form's width, or as wide as the widest caption plus the box needs,
// never beyond maxWidth.
int fittedColumnWidth(int formWidth, int widestCaption, int boxAllowance, int maxWidth);

// The lock choice's reason edit is editable only with "Members and Administrators only".
inline bool lockReasonEditable(bool membersOnlyChecked) { return membersOnlyChecked; }

}  // namespace app
