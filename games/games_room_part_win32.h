// The gifts' and games' part of a room window's features: the games button and window, the
// games events and invitations, and the received gifts' queue with its video cache.
#pragma once

#include <memory>

#include "room/room_features.h"

namespace app {

class RoomWin;

std::unique_ptr<RoomFeatures> makeGamesRoomPart(RoomWin& room);

}  // namespace app
