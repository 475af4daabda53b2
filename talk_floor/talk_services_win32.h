// The talk floor's services in the program: core's HTTP client and UI-thread posting, GetTickCount,
// the media-server client, capture and playback engines, the pack's roots for wss:, the user's
// entry tone from the data directory, and the automatic talk test of this process.
#pragma once

#include <memory>

#include "talk_floor/talk_ports.h"

namespace app {

// video: the room's video route (may be null while cameras are not part of the build).
TalkServices programTalkServices(std::shared_ptr<VideoRouteSink> video = {});

}  // namespace app
