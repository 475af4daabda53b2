// The talk floor's media connection as the carrier of other users' cameras: received video goes to
// the room's video route, and the viewers' key-frame requests and RTCP (NACKs) go back through the
// connection that carries the stream.
#pragma once

#include <memory>

#include "talk_floor/talk_ports.h"

namespace app {

class VideoRoute;

// Null for a null route.
std::shared_ptr<VideoRouteSink> cameraRouteSink(std::shared_ptr<VideoRoute> route);

}  // namespace app
