// The own-profile dialog on TFRMPROFILE: the general page, the profile card, the password change
// and the permissions, run modally over the room window; for registered accounts the card and the
// password are shown in the editor page when the browser host can show it.
#pragma once

#include "profile/profile_cache.h"

namespace app {

class RoomWin;

// Opens the dialog on a page (1 card, 2 password, 3 permissions); page 0 opens the room's Me
// window instead. Returns the dialog's modal result (0 when nothing ran).
int showOwnProfile(RoomWin& room, int page);

// The room window's cache of the own profile reply (made on first use, dropped with the room).
ProfileCache& ownProfileCache(const RoomWin& room);
void dropOwnProfileCache(const RoomWin& room);

}  // namespace app
