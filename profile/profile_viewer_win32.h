// The profile viewer's window: TFRMUSERPROFILE run modally over the room window, the viewer's
// pages in a browser view and its native profile card when no page can be shown.
#pragma once

#include <windows.h>

#include <string>

#include "room_state/room_user.h"

namespace app {

class RoomWin;

// firstPage: 0 the profile, 1 the album, 2 the album opening pendingPhotoId (with its comment
// focusCommentId). owner null: the room window. Nothing when the room is closing, the user has no
// id, or a viewer of the same owner is open (that one comes to the front).
void showUserProfile(RoomWin& room, RoomUser user, int firstPage, HWND owner, std::string pendingPhotoId = {},
                     std::string focusCommentId = {});

}  // namespace app
