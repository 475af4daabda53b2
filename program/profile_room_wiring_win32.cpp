// Gives every room window the profiles' part of its features.
#include "profile/profile_room_part_win32.h"
#include "program/program_services_win32.h"
#include "room_window/room_win32.h"

namespace app::services {

void wireProfiles() {
  registerRoomFeature([](RoomWin& room) { return makeProfileRoomPart(room); });
}

}  // namespace app::services
