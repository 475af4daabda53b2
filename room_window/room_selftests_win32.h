// The room's built-in self-tests. Each takes the report path and returns the exit code: 0 when
// every check passed, 1 otherwise, 2 when the report cannot be written.
#pragma once

#include <functional>
#include <string>

#include "core/test_report.h"

namespace app {

class RoomWin;

// Further phases of a room self-test, run on its window with the same report (the program passes
// those of the subsystems above). The reconnect self-test runs them on its first window while it is
// still in its room (before the kick ends it), the presentation test after its own phases.
using RoomSelfTestPhases =
    std::function<void(RoomWin& room, const TestReport& report, const std::wstring& reportPath)>;
using ReconnectSelfTestPhases = RoomSelfTestPhases;

// The user-row painter against the pack's glyphs drawn alone (--mobile-row-decoration-selftest).
int mobileRowDecorationSelfTest(const std::wstring& reportPath);
// A real room window built offline and fed fixtures (--room-presentation-test).
int roomPresentationTest(const std::wstring& reportPath, const RoomSelfTestPhases& more = {});
// The reconnect and re-login logic driven by recorded replies (--room-reconnect-selftest).
int roomReconnectSelfTest(const std::wstring& reportPath, const ReconnectSelfTestPhases& more = {});

}  // namespace app
