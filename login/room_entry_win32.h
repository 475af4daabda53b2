// Entering a room with a filled session. The room window is not part of this build: entering
// says so plainly over the owner window and opens nothing.
#pragma once

#include <windows.h>

#include "login/room_entry.h"

namespace app {

// Shows roomNotBuiltText over the owner.
void enterRoomStandIn(const Session& session, HWND owner);

}  // namespace app
