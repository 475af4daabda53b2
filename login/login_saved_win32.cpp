// The login dialog's saved-logins list, its use of the room's login draft and the avatar chooser.
#include <algorithm>

#include "core/error_texts.h"
#include "core/protected_files_win32.h"
#include "core/settings.h"
#include "core/settings_win32.h"
#include "graphics/bitmap.h"
#include "login/login_dialog_win32.h"
#include "login/login_rules.h"
#include "resources/language.h"
#include "toolkit/image_list.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace app {

namespace {

std::u16string textOf(const vcl::Edit* e) { return e ? e->text() : std::u16string(); }

void setTextOf(vcl::Edit* e, const std::u16string& t) {
  if (e) e->setText(t);
}

}  // namespace

// Takes both password fields whatever the mode, unlike saveCurrentLogin, which keeps only the
// secrets that the mode uses.
SavedLogin LoginCtx::currentInput() const {
  SavedLogin in;
  in.username = textOf(nameRow.edit);
  in.roomKey = room.rkey;
  in.roomSecret = textOf(roomPasswordRow.edit);
  in.nameSecret = textOf(namePasswordRow.edit);
  in.avatar = avatar;
  in.mode = loginModeNumber(mode);
  return in;
}

// Both secrets are filled in first, then those that the entry's mode does not use are cleared:
// Guest loses both, Member the name password. The panel state must be reset before relayout, which
// works from it.
void LoginCtx::applySavedLogin(const SavedLogin& entry) {
  setNameText(entry.username);
  setTextOf(roomPasswordRow.edit, entry.roomSecret.str());
  setTextOf(namePasswordRow.edit, entry.nameSecret.str());
  avatar = clampAvatar(entry.avatar);
  mode = savedLoginMode(entry);
  if (mode == LoginMode::Guest) {
    setTextOf(roomPasswordRow.edit, u"");
    setTextOf(namePasswordRow.edit, u"");
  } else if (mode == LoginMode::Member) {
    setTextOf(namePasswordRow.edit, u"");
  }
  pickerShown = false;
  panel = LoginPanel::None;
  if (avatarChooser) avatarChooser->setVisible(false);
  if (savedLoginsList) savedLoginsList->setVisible(false);
  relayout();
}

void LoginCtx::pickSavedRow(int row) {
  // The refilling flag drops selections reported while fillSavedList rebuilds the list, when rows
  // and savedEntries may not match yet.
  if (refilling || panel != LoginPanel::SavedList || row < 0 || size_t(row) >= savedEntries.size()) return;
  // A copy, so the entry stays valid even if savedEntries is rebuilt while it is being applied.
  const SavedLogin entry = savedEntries[size_t(row)];
  applySavedLogin(entry);
  showAvatar();
  // The room's rule is applied after the entry's own mode: a saved Guest login becomes Member in a
  // room that takes members only.
  selectMode(allowedLoginMode(mode, room.loginMode));
}

void LoginCtx::fillSavedList() {
  refilling = true;
  if (savedLoginsList) savedLoginsList->clear();
  // The list below is filled in this same order, so a row number is also the index into
  // savedEntries; pickSavedRow relies on that.
  savedEntries = savedListRows(loginChoicesForRoom(room.rkey), settings.names, room.rkey);
  if (savedLoginsList)
    for (const SavedLogin& e : savedEntries) savedLoginsList->addItem(e.username, -1);
  refilling = false;
}

std::u16string LoginCtx::saveCurrentLogin() {
  const std::u16string name = textOf(nameRow.edit);
  if (name.empty()) return {};
  // This must be read before storing, since afterwards the name would be found in either case. It
  // only chooses between the two success messages.
  const auto roomLogins = savedLoginsForRoom(room.rkey);
  const bool existed = std::any_of(roomLogins.begin(), roomLogins.end(),
                                   [&](const SavedLogin& e) { return sameUserName(e.username, name); });
  SavedLogin entry;
  entry.username = name;
  entry.roomKey = room.rkey;
  if (mode != LoginMode::Guest) entry.roomSecret = textOf(roomPasswordRow.edit);
  if (mode == LoginMode::Registered) entry.nameSecret = textOf(namePasswordRow.edit);
  entry.mode = loginModeNumber(mode);
  entry.avatar = avatar;
  // The settings are changed only once the entry is stored. On failure, a writable data directory
  // points to an unreadable file as the cause.
  if (!storeSavedLogin(entry))
    return errorText(dataDirWritable() ? "saved-logins-unreadable" : "saved-login-not-stored");
  settings.names = namesWithFirst(settings.names, name);
  settings.username = name;
  saveSettings();
  fillSavedList();
  return resourceString(existed ? "UnitLogin_rsLAEDTD" : "UnitLogin_rsASVD");
}

std::u16string LoginCtx::deleteCurrentLogin() {
  const std::u16string name = textOf(nameRow.edit);
  if (name.empty()) return {};
  const auto choices = loginChoicesForRoom(room.rkey);
  // The choice found supplies the room key under which the login is forgotten; without one, the
  // current room's key is used.
  const auto found =
      std::find_if(choices.begin(), choices.end(), [&](const SavedLogin& e) { return sameUserName(e.username, name); });
  const auto names = namesWithout(settings.names, name);
  // namesWithout can only remove names, so a different size is enough to show a change.
  const bool namesChanged = names.size() != settings.names.size();
  settings.names = names;
  // The name was neither a choice nor a saved name, so nothing is written and the empty text
  // reports no result.
  if (found == choices.end() && !namesChanged) return {};
  if (!forgetSavedLogin(found != choices.end() ? found->roomKey : room.rkey, name))
    return errorText(dataDirWritable() ? "saved-logins-unreadable" : "saved-login-not-deleted");
  saveSettings();
  setNameText(u"");
  setTextOf(roomPasswordRow.edit, u"");
  setTextOf(namePasswordRow.edit, u"");
  panel = LoginPanel::None;
  languagePanelShown = false;
  relayout();
  fillSavedList();
  return resourceString("UnitLogin_rsLADeld");
}

void LoginCtx::showAvatar() {
  if (!avatarImage) return;
  vcl::ImageList* avatars = vcl::findImageList("ClassicAvatars");
  vcl::Bitmap* picture = nullptr;
  if (avatars && avatar >= 0 && avatar < avatars->count()) picture = avatars->pictures[size_t(avatar)];
  // The fallback name is "U" and the number, so avatar 7 looks for "U7". It serves when the image
  // list is absent, too short or has no picture there.
  if (!picture) picture = vcl::getPackBitmap("U" + std::to_string(avatar));
  avatarImage->picture = picture;
  avatarImage->invalidate();
}

}  // namespace app
