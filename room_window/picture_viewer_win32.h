// A chat picture's menu ("Open picture", "Report"), the picture viewer at full resolution and the
// picture report. Pictures of private conversations are confidential: their viewer is kept out
// of screen capture, decoded copies are wiped, and the viewer ends when its conversation closes.
#pragma once

#include <string_view>

#include "room_state/conversation.h"

namespace app {

class RoomWin;

// Shows the menu at the cursor and then the viewer or the report dialog. The row is a copy made
// when the picture was clicked: nothing happens when its picture is no longer the one the room
// keeps under its key (a clear or a trim freed it meanwhile).
void showPictureViewer(RoomWin& room, ChatMsg row);
// What the menu's choice does (1 the viewer, 2 the report dialog), with the same check.
void runPictureChoice(RoomWin& room, ChatMsg row, int choice);
// Whether the row's picture is still the one kept under its key: the room's cache for server
// pictures, private messaging's for encrypted ones.
bool rowPictureKept(RoomWin& room, const ChatMsg& row);
// The conversation's encryption ended: its picture viewers are hidden at once (their picture may
// be released next) and end.
void hidePictureViewers(RoomWin& room, std::string_view conversation);

}  // namespace app
