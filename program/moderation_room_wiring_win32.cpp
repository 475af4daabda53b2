// Gives every room window its moderation: the ban, mute, warning and broadcast dialogs, the user
// commands and the user information windows.
#include <memory>

#include "program/program_services_win32.h"
#include "room_admin/moderation_win32.h"
#include "room_window/room_win32.h"

namespace app::services {

void wireModeration() {
  registerRoomFeature(
      [](RoomWin& room) -> std::unique_ptr<RoomFeatures> { return std::make_unique<RoomModeration>(room); });
}

}  // namespace app::services
