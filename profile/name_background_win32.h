// Name backgrounds on screen: a style's picture stretched behind a name, a sample user row, and
// the modal picker (TFRMNAMEBG) that chooses a style while showing the own row with it.
#pragma once

#include <windows.h>

#include "room_state/room_user.h"

namespace app {

class RoomWin;

// False for a style outside 1..100, an empty rectangle or a missing picture.
bool drawNameBackground(HDC dc, int style, const RECT& rect);
// One user row: the background (white without one), the user's icon and name.
void paintUserNameRow(const RoomUser& user, HDC dc, const RECT& rect, int style);
// The picker over owner with sample as the row shown; index is in/out (written whatever the
// result). True when the index changed; false without the form.
bool pickNameBackground(const RoomUser& sample, HWND owner, int& index);
// The same for the room's own user (or one made from the session); false when the room has ended.
bool pickNameBackground(RoomWin& room, HWND owner, int& index);

}  // namespace app
