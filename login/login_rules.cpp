/*
 * Decides what the login dialog may send, which mode it opens in and where its parts stand,
 * without touching a window. A saved entry, a mode number or the settings' mode is first turned
 * into a LoginMode, and the room's own login mode then has the last word. The layout is computed
 * from a LoginState alone, so equal states give equal layouts. The name lists are built as new
 * vectors and leave their inputs unchanged.
 */
#include "login/login_rules.h"

#include <algorithm>

#include "base/text.h"

namespace app {

// Emptiness is tested first so that a blank name gets its own code and not the too-short one.
// Lengths count code points, so two Arabic letters pass although they take four bytes. The caller
// must trim.
std::string loginNameError(std::string_view trimmedName) {
  if (trimmedName.empty()) return "empty-username";
  size_t length = utf8Length(trimmedName);
  if (length < 2) return "username-too-short";
  if (length > kMaxLoginNameLength) return "username-too-long";
  return {};
}

bool loginNameTooLong(std::string_view name) { return utf8Length(trim(name)) > kMaxLoginNameLength; }

int clampAvatar(int avatar) { return std::clamp(avatar, 0, kAvatarCount - 1); }
// Adding kAvatarCount before the remainder keeps the dividend from going negative: avatar 0 gives
// (0 + 45 - 1) % 45 = 44.
int previousAvatar(int avatar) { return (clampAvatar(avatar) + kAvatarCount - 1) % kAvatarCount; }
int nextAvatar(int avatar) { return (clampAvatar(avatar) + 1) % kAvatarCount; }

// The name password is tested before the room password, so an entry with mode -1 and both secrets
// counts as Registered.
LoginMode savedLoginMode(const SavedLogin& entry) {
  if (auto own = loginModeFromNumber(entry.mode)) return *own;
  if (!entry.nameSecret.empty()) return LoginMode::Registered;
  if (!entry.roomSecret.empty()) return LoginMode::Member;
  return LoginMode::Guest;
}

LoginMode allowedLoginMode(LoginMode mode, int roomLoginMode) {
  return roomLoginMode == kRoomMembersOnly ? LoginMode::Member : mode;
}

LoginMode allowedLoginMode(int modeNumber, int roomLoginMode) {
  return allowedLoginMode(loginModeFromNumber(modeNumber).value_or(LoginMode::Guest), roomLoginMode);
}

LoginMode initialLoginMode(LoginMode settingsMode, int roomLoginMode, const SavedLogin* draft) {
  return allowedLoginMode(draft ? savedLoginMode(*draft) : settingsMode, roomLoginMode);
}

std::vector<SavedLogin> savedListRows(const std::vector<SavedLogin>& choices,
                                      const std::vector<std::u16string>& savedNames, std::string_view roomKey) {
  std::vector<SavedLogin> rows = choices;
  for (const auto& name : savedNames) {
    if (name.empty()) continue;
    // The search covers rows, not choices, so a name that occurs twice in savedNames is also added
    // just once.
    bool known =
        std::any_of(rows.begin(), rows.end(), [&](const SavedLogin& e) { return sameUserName(e.username, name); });
    if (known) continue;
    SavedLogin e;
    e.username = name;
    e.roomKey = std::string(roomKey);
    e.avatar = 0;
    e.mode = -1;
    rows.push_back(std::move(e));
  }
  return rows;
}

std::vector<std::u16string> namesWithout(const std::vector<std::u16string>& names, std::u16string_view name) {
  std::vector<std::u16string> out;
  for (const auto& n : names)
    if (!sameUserName(n, name)) out.push_back(n);
  return out;
}

std::vector<std::u16string> namesWithFirst(const std::vector<std::u16string>& names, std::u16string_view name) {
  std::vector<std::u16string> out{std::u16string(name)};
  for (auto& n : namesWithout(names, name)) out.push_back(std::move(n));
  // The cut comes after the new name is put in front, so a full list loses its last name and not
  // the new one.
  if (out.size() > kMaxSavedNames) out.resize(kMaxSavedNames);
  return out;
}

bool readsRightToLeft(std::u16string_view text) {
  for (char16_t c : text) {
    const bool rtl = (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
    if (rtl) {
      // Arabic-Indic digits and the Arabic comma, semicolon and question mark are weak.
      const bool weak = (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9) || c == 0x060C || c == 0x061B ||
                        c == 0x061F || c == 0x0640;
      // A weak character settles nothing: a name made only of Arabic-Indic digits runs to the end
      // and reads left to right.
      if (!weak) return true;
      continue;
    }
    const bool latinLetter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                             (c >= 0x00C0 && c <= 0x024F && c != 0x00D7 && c != 0x00F7);
    const bool otherLetter =
        (c >= 0x0370 && c <= 0x058F) || (c >= 0x0900 && c <= 0x1FFF) || (c >= 0x3040 && c <= 0x9FFF);
    if (latinLetter || otherLetter) return false;
  }
  return false;
}

int loginModeHeight(LoginMode mode) {
  if (mode == LoginMode::Member) return 248;
  if (mode == LoginMode::Registered) return 277;
  return 240;
}

LoginLayout computeLoginLayout(const LoginState& s) {
  LoginLayout l;
  const LoginMode mode = s.mode;
  const bool registered = mode == LoginMode::Registered;
  // Both overlay causes come first because the flags below depend on them: an overlay hides the
  // list, the chooser and the credential rows.
  l.overlay = s.panel == LoginPanel::Error || s.languagePanelShown;
  l.listShown = s.panel == LoginPanel::SavedList && !l.overlay;
  l.pickerShown = s.panel == LoginPanel::Avatars && !l.overlay;
  l.nameRow = !l.overlay;
  l.roomPassRow = mode != LoginMode::Guest && !l.overlay && !l.listShown;
  l.namePassRow = registered && !l.overlay && !l.listShown;
  // The name password takes the upper row in Registered mode and pushes the room password down
  // from 157 to 187.
  if (registered) {
    l.namePassTop = 157, l.namePassLabelTop = 162;
    l.roomPassTop = 187, l.roomPassLabelTop = 192;
  } else {
    l.roomPassTop = 157, l.roomPassLabelTop = 162;
    l.namePassTop = 187, l.namePassLabelTop = 192;
  }
  l.bars = !l.overlay;
  l.buyNick = registered && !l.overlay;
  int modeHeight = loginModeHeight(mode);
  l.clientHeight = l.pickerShown ? 368 : modeHeight;
  // Taken from the mode's height, not clientHeight, so the line does not move when the chooser
  // makes the window taller; Guest gives 240 - 62 = 178.
  l.statusTop = modeHeight - 62;
  l.status = !l.pickerShown && s.panel != LoginPanel::Error && !s.languagePanelShown;
  static constexpr int kAvatarTop[3] = {195, 203, 233};
  static constexpr int kAvatarHeight[3] = {127, 120, 90};
  // The mode number indexes both three-entry tables, so it must stay within 0 to 2.
  const int row = loginModeNumber(mode);
  l.avatars = {7, kAvatarTop[row], 344, kAvatarHeight[row]};
  l.avatarLineTop = kAvatarTop[row] - 1;
  // This needs clientHeight as set above. With an overlay the chooser is off, so a Guest dialog
  // gives 240 - 97 = 143.
  l.errorOverlay = {7, 90, 343, l.clientHeight - 97};
  l.languagePanel = {7, 90, l.clientWidth - 15, l.clientHeight - 98};
  l.enabled = !(s.busy || s.gatePending || s.closing);
  l.guestAndRegisteredEnabled = l.enabled && s.roomLoginMode != kRoomMembersOnly;
  return l;
}

}  // namespace app
