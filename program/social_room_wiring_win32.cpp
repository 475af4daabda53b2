// Gives every room window the social part of its features.
#include "program/program_services_win32.h"
#include "room_window/room_win32.h"
#include "social/social_room_part_win32.h"

namespace app::services {

void wireSocial() {
  registerRoomFeature([](RoomWin& room) { return makeSocialRoomPart(room); });
}

}  // namespace app::services
