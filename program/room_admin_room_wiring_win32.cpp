// Gives every room window its part of room administration: the management window behind the
// room's management button, and the own send restrictions with their countdown.
#include <memory>

#include "program/program_services_win32.h"
#include "room_admin/manage_room_part_win32.h"
#include "room_window/room_win32.h"

namespace app::services {

void wireRoomAdmin() {
  registerRoomFeature(
      [](RoomWin& room) -> std::unique_ptr<RoomFeatures> { return std::make_unique<ManageRoomPart>(room); });
}

}  // namespace app::services
