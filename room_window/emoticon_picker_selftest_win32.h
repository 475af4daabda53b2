// The emoticons window's self-tests: the flow driven with real mouse and keyboard messages
// (--picker-flow-selftest; needs its own data directory, IVRA_DATA_DIR, as it saves the settings)
// and the extra-emoji tab's checks of the room presentation test.
#pragma once

#include <string>

#include "core/test_report.h"

namespace app {

class RoomWin;

int pickerFlowSelfTest(const std::wstring& reportPath);

// Opens the room's emoticons window, checks the extra-emoji tab and its icon, and closes it.
void pickerPresentationChecks(const TestReport& report, RoomWin& room);

}  // namespace app
