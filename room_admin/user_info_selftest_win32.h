// The user information windows' phase of the room presentation test: twenty modeless windows per
// room window and no more, a closed one making room for another, a second room window with a list
// of its own, and the text's alignment, geometry and plain copy in English and Arabic.
#pragma once

#include <string>

#include "core/test_report.h"

namespace app {

class RoomWin;

// Runs on the presentation test's room window with its report; pictures go beside the report.
void userInfoWindowChecks(RoomWin& room, const TestReport& report, const std::wstring& reportPath);

}  // namespace app
