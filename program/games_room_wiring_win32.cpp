// Gives every room window the gifts' and games' part of its features.
#include "games/games_room_part_win32.h"
#include "program/program_services_win32.h"
#include "room_window/room_win32.h"

namespace app::services {

void wireGames() {
  registerRoomFeature([](RoomWin& room) { return makeGamesRoomPart(room); });
}

}  // namespace app::services
