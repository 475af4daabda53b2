// Login drafts: the last input of every room, kept in memory for the life of the process, so a
// reopened login dialog shows what was typed or used last time. Never written to disk. UI thread.
#pragma once

#include <map>
#include <string>

#include "core/saved_logins.h"
#include "core/settings.h"
#include "login/session.h"

namespace app {

// Room key -> the room's last input.
extern std::map<std::string, SavedLogin> loginDrafts;

// The draft of a room, or null.
const SavedLogin* findLoginDraft(std::string_view roomKey);
// Replaces the room's draft; nothing for an empty room key. False when nothing was stored.
bool putLoginDraft(const SavedLogin& entry);
// The draft a left room leaves behind; its room key is empty when the session has no room key
// or no user name.
SavedLogin draftFromSession(const Session& session);
// The settings' last name, mode and avatar from a draft.
void applyDraftToSettings(Settings& s, const SavedLogin& entry);

// Stores the draft, puts its name, mode and avatar into the settings and saves them.
void storeLoginDraft(const SavedLogin& entry);
// Keeps a left room's credentials as its draft (the room window calls it when the room is left).
void rememberSessionLogin(const Session& session);

}  // namespace app
