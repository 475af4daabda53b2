// A chat picture's menu ("Open picture", "Report"), the picture viewer at full resolution and the
// picture report. Pictures of private conversations are confidential: their viewer is kept out
// of screen capture, decoded copies are wiped, and the viewer ends when its conversation closes.
#pragma once

#include <string_view>

#include "room_state/conversation.h"

namespace app {

class RoomWin;

// Shows the menu at the cursor and then the viewer or the report dialog. The row is a copy: the
// chat may change while the menu is open.
void showPictureViewer(RoomWin& room, ChatMsg row);
// The conversation's encryption ended: its picture viewers are hidden at once (their picture may
// be released next) and end.
void hidePictureViewers(RoomWin& room, std::string_view conversation);

}  // namespace app
