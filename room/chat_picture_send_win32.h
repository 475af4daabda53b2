// Sending a picture to the room's chat from the composer's menu: the file dialog, the picture
// editor and the upload. UI thread only.
#pragma once

namespace app {

class RoomWin;

// Starts sending a picture for the room window; returns when the user is done or cancelled.
void sendChatPicture(RoomWin& room);

}  // namespace app
