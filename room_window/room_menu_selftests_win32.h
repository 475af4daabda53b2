// Self-tests of the room's menus and composer font tools, and the menu phases of the room
// presentation test.
#pragma once

#include <string>

#include "core/test_report.h"

namespace app {

class RoomWin;

// The room-style owner-drawn popup menu measured and drawn offscreen (--menu-selftest): true when
// every check held; text gets the one report line.
bool runOwnerDrawMenuSelfTest(std::string& text);

// The composer's font tools, their settings and the shared toolbar pictures (--font-tools-selftest).
// 2 without IVRA_DATA_DIR or when the report cannot be written, 1 when a check failed, else 0.
int fontToolsSelfTest(const std::wstring& reportPath);

// The options and user menus by identity, capability and rank and the status items, checked on a
// room window built offline (part of --room-presentation-test).
void roomMenuPresentationChecks(RoomWin& room, const TestReport& report);
// The roster of the same window: catalogue classification, title strip, role codes, row heights,
// status and tab glyphs, the voice holder and queue, moderation rights by rank and the roster
// order around the microphone (fixture snapshots applied through the model).
void roomRosterPresentationChecks(RoomWin& room, const TestReport& report);

}  // namespace app
