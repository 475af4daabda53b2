// The gifts' and games' part of a room window's features: the games button and window, the
// games events and invitations, and the received gifts' queue with its video cache.
#pragma once

#include <memory>

#include "room_state/room_features.h"

namespace app {

class RoomWin;

std::unique_ptr<RoomFeatures> makeGamesRoomPart(RoomWin& room);

// The gift player of a games part, for the self-tests: a gift is fetched or played, a payload is
// set, the player runs in the chat page, which is the room chat view's own browser view. All false
// for another part or before the first gift.
struct GiftPlayerState {
  bool busy = false, playing = false, started = false, inChatView = false;
};
GiftPlayerState giftPlayerState(RoomFeatures& gamesPart);

}  // namespace app
