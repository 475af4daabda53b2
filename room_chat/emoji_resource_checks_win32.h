// The room presentation test's checks of the emoji artwork in the pack: the code table, every
// still picture, the animated pictures' frames and timing, display sizes, and the emoji videos
// drawn offline by the native player.
#pragma once

#include "core/test_report.h"

namespace app {

void emojiResourcePresentationChecks(const TestReport& report);

}  // namespace app
