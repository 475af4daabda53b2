// The album upload dialog (TFRMMYALBUM): a picture chosen, prepared as JPEG and uploaded with a
// caption to the own album.
#pragma once

#include <windows.h>

namespace app {

class RoomWin;

// True when a photo was uploaded; false at once while the room is closing or has ended.
bool showMyAlbum(RoomWin& room, HWND owner);

}  // namespace app
