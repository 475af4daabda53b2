// The profiles' part of a room window's features: the profile viewer from the user menu.
#pragma once

#include <memory>

#include "room_state/room_features.h"

namespace app {

class RoomWin;

std::unique_ptr<RoomFeatures> makeProfileRoomPart(RoomWin& room);

}  // namespace app
