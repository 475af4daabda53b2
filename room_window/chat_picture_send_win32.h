// Sending a picture from disk to the conversation on screen: the composer's picture command.
#pragma once

namespace app {

class RoomWin;

// Checks the permission, lets the user choose the file, checks it and sends it: encrypted through
// private messaging in an encrypted private conversation, else as a plain upload.
void sendChatPicture(RoomWin& room);

}  // namespace app
