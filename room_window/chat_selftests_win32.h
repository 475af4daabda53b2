// The room presentation test's checks of the composer and the chat text: the visual order of
// Arabic and English while typing, the text the room sender queues, the native layout of a mixed
// Arabic row, the paused-chat banner, incoming rows and the private typing hint.
#pragma once

#include <string>

#include "core/test_report.h"

namespace app {

class RoomWin;

// Runs on a room window built offline (its form window exists); leaves the room as it found it.
void runChatPresentationChecks(RoomWin& room, const TestReport& report);

// Sets the composer text, lays out the composer and gives the composer bar's height (-1 without it).
int testComposerBarHeight(RoomWin& room, const std::u16string& text);

// Where the composer's line draws the character at index i: x from the line's left edge as the
// line is shaped in the composer's reading direction and font, y the line's top (EM_POSFROMCHAR).
// Wine's edit control lays out every line left to right whatever its reading flag, so its own
// character positions cannot show the order that flag asks for.
bool testComposerCharPos(RoomWin& room, int index, int& x, int& y);

}  // namespace app
