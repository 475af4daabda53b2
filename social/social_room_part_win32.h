// The social part of a room window's features: room votes (the composer from the user menu, the
// "vote" events, the windows' list).
#pragma once

#include <memory>

#include "room_state/room_features.h"

namespace app {

class RoomWin;

std::unique_ptr<RoomFeatures> makeSocialRoomPart(RoomWin& room);

}  // namespace app
