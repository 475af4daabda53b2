/*
 * Turns sessions into drafts and drafts into settings, with one map as the shared store. An empty
 * room key stands for "no draft": draftFromSession returns one for an incomplete session, and
 * putLoginDraft refuses it.
 */
#include "login/login_drafts.h"

#include "base/text.h"

namespace app {

std::map<std::string, SavedLogin> loginDrafts;

// The pointer refers into the map, so erasing the room's entry invalidates it and a later put
// changes what it shows.
const SavedLogin* findLoginDraft(std::string_view roomKey) {
  auto it = loginDrafts.find(std::string(roomKey));
  return it == loginDrafts.end() ? nullptr : &it->second;
}

bool putLoginDraft(const SavedLogin& entry) {
  if (entry.roomKey.empty()) return false;
  loginDrafts[entry.roomKey] = entry;
  return true;
}

SavedLogin draftFromSession(const Session& session) {
  SavedLogin d;
  if (session.roomKey.empty() || session.username.empty()) return d;
  d.username = utf8ToUtf16(session.username);
  d.roomKey = session.roomKey;
  d.roomSecret = utf8ToUtf16(session.roomSecret);
  d.nameSecret = utf8ToUtf16(session.nameSecret);
  d.avatar = session.avatar;
  d.mode = loginModeNumber(session.loginMode);
  return d;
}

void applyDraftToSettings(Settings& s, const SavedLogin& entry) {
  s.username = entry.username;
  if (auto mode = loginModeFromNumber(entry.mode)) s.loginMode = *mode;
  // Clamps to 0..kMaxAvatar, so -3 becomes 0.
  s.avatar = entry.avatar < 0 ? 0 : entry.avatar > kMaxAvatar ? kMaxAvatar : entry.avatar;
}

}  // namespace app
