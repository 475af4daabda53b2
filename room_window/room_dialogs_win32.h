// The part of a room window's features that its dialogs and desktop theme take: the theme of a
// full snapshot and the join requests waiting for the room's masters.
#pragma once

#include <memory>

#include "room_state/room_features.h"

namespace app {

class RoomWin;

std::unique_ptr<RoomFeatures> makeRoomDialogsFeature(RoomWin& room);

}  // namespace app
