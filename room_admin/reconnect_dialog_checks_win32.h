// The last phases of the room reconnect self-test: the Arabic reconnect caption, real modal
// dialogs of the room window probed from inside their own modal loops (the ban dialog, the profile
// viewer, a private rejection's alert, the report dialog), sessions that moderation and structured rejections end
// for good, and a fresh window restoring its mute countdown from the server's snapshots.
#pragma once

#include <functional>
#include <string>

#include "core/test_report.h"

namespace app {

class RoomWin;
struct RoomUser;

// Opens the profile viewer of a user over the room window, modally (the viewer lives in a higher
// layer, so the program hands it in).
using ProfileViewerOpener = std::function<void(RoomWin& room, const RoomUser& user)>;

// Runs the phases on the reconnect test's first window with its report; the PNG pictures are
// written beside the report (its path with a suffix).
void reconnectDialogChecks(RoomWin& r1, const TestReport& report, const std::wstring& reportPath,
                           const ProfileViewerOpener& openProfileViewer);

}  // namespace app
