// The login dialog's rules that need no window: name checks, the mode a saved login or draft
// stands for, the initial mode, avatar stepping, the rows of the saved-logins list and the
// settings' saved names, and the geometry of every layout state. Portable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/login_mode.h"
#include "core/saved_logins.h"

namespace app {

inline constexpr int kAvatarCount = 45;
inline constexpr size_t kMaxLoginNameLength = 30;  // code points
inline constexpr size_t kMaxSavedNames = 30;

// The local check of a trimmed UTF-8 name: "empty-username", "username-too-short" (fewer than 2
// code points), "username-too-long" (more than 30) or empty when it may be sent.
std::string loginNameError(std::string_view trimmedName);
// More than 30 code points once trimmed.
bool loginNameTooLong(std::string_view name);

int clampAvatar(int avatar);
int previousAvatar(int avatar);  // 0 becomes 44
int nextAvatar(int avatar);      // 44 becomes 0

// The mode a saved login or draft is applied in: its own when 0, 1 or 2, else Registered with a
// name password, Member with a room password, Guest otherwise.
LoginMode savedLoginMode(const SavedLogin& entry);

// The mode a dialog opens in. A room whose login mode is kRoomMembersOnly takes members only.
LoginMode initialLoginMode(LoginMode settingsMode, int roomLoginMode, const SavedLogin* draft);
// A mode that the room allows (Member when it takes members only); a number that is no mode
// counts as Guest.
LoginMode allowedLoginMode(LoginMode mode, int roomLoginMode);
LoginMode allowedLoginMode(int modeNumber, int roomLoginMode);

// The rows of the saved-logins list: the room's choices, then every saved name that no choice
// has (letter case ignored) as an entry of that room with no secrets and mode -1.
std::vector<SavedLogin> savedListRows(const std::vector<SavedLogin>& choices,
                                      const std::vector<std::u16string>& savedNames, std::string_view roomKey);

// The saved names with name first (older copies of any letter case removed), at most 30.
std::vector<std::u16string> namesWithFirst(const std::vector<std::u16string>& names, std::u16string_view name);
// The saved names without name (any letter case).
std::vector<std::u16string> namesWithout(const std::vector<std::u16string>& names, std::u16string_view name);

// Whether a name reads right to left: its first strong character is Hebrew or Arabic (letters
// of other scripts read left to right; digits, spaces and punctuation are weak).
bool readsRightToLeft(std::u16string_view text);

// Which layer covers the credential rows.
enum class LoginPanel { None = 0, Avatars = 1, SavedList = 2, Error = 3, Language = 4 };

struct LoginRect {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const LoginRect&) const = default;
};

// Everything the dialog's layout decides from its state.
struct LoginLayout {
  int clientWidth = 358;
  int clientHeight = 240;
  bool overlay = false;  // the error overlay or the language panel covers the rows
  bool listShown = false;
  bool pickerShown = false;
  bool nameRow = true, roomPassRow = false, namePassRow = false;
  int nameRowTop = 129, nameLabelTop = 132;
  int roomPassTop = 157, roomPassLabelTop = 162;
  int namePassTop = 187, namePassLabelTop = 192;
  bool bars = true;  // Panel1, Panel3 and btnbar
  bool buyNick = false;
  bool status = true;
  int statusTop = 178;
  LoginRect avatars;  // lstIcons
  int avatarLineTop = 194;
  LoginRect errorOverlay;
  LoginRect languagePanel;
  bool enabled = true;  // the input controls
  bool guestAndRegisteredEnabled = true;
};

struct LoginState {
  LoginMode mode = LoginMode::Guest;
  LoginPanel panel = LoginPanel::None;
  bool languagePanelShown = false;
  bool busy = false, gatePending = false, closing = false;
  int roomLoginMode = 0;
};

// Client height of a mode without the avatar chooser: 240, 248, 277.
int loginModeHeight(LoginMode mode);
LoginLayout computeLoginLayout(const LoginState& state);

}  // namespace app
