/*
 * Stores the draft first and touches the global settings after that succeeded, so an empty room
 * key changes nothing.
 */
#include "core/settings_win32.h"
#include "login/login_drafts.h"

namespace app {

void storeLoginDraft(const SavedLogin& entry) {
  if (!putLoginDraft(entry)) return;
  applyDraftToSettings(settings, entry);
  saveSettings();
}

void rememberSessionLogin(const Session& session) {
  SavedLogin d = draftFromSession(session);
  if (!d.roomKey.empty()) storeLoginDraft(d);
}

}  // namespace app
