#include "room/chat_picture_send_win32.h"

namespace app {

// Picture sending is not in this build yet: the item does nothing, and says nothing it did not do.
void sendChatPicture(RoomWin&) {}

}  // namespace app
