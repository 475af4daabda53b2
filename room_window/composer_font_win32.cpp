// The composer shows the message font the user chose; the font panel holds how.
#include "room_window/font_panel_win32.h"
#include "room_window/room_chat_win32.h"
#include "room_window/room_win32.h"

namespace app {

void RoomWin::applyComposerFont() {
  if (fontPanel) fontPanel->applyComposerFont();
  if (chat) chat->layoutComposer();
}

}  // namespace app
