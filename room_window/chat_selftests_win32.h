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

// The client position of the character at index i of the composer (EM_POSFROMCHAR).
bool testComposerCharPos(RoomWin& room, int index, int& x, int& y);

}  // namespace app
