// The last phases of the room reconnect self-test: the Arabic reconnect caption, real modal
// dialogs of the room window probed from inside their own modal loops (the ban dialog, a private
// rejection's alert, the report dialog), sessions that moderation and structured rejections end
// for good, and a fresh window restoring its mute countdown from the server's snapshots.
#pragma once

#include <string>

#include "core/test_report.h"

namespace app {

class RoomWin;

// Runs the phases on the reconnect test's first window with its report; the PNG pictures are
// written beside the report (its path with a suffix).
void reconnectDialogChecks(RoomWin& r1, const TestReport& report, const std::wstring& reportPath);

}  // namespace app
