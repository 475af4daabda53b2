// Gives every room window its private-media part (private groups, the private-media session and
// its facade), with the lobby's search normalisation for the add-person choice.
#include <memory>

#include "lobby/room_search.h"
#include "private_messaging/private_media_room_win32.h"
#include "program/program_services_win32.h"
#include "room_window/room_win32.h"

namespace app::services {

void wirePrivateMedia() {
  registerRoomFeature([](RoomWin& room) {
    return std::make_unique<PrivateMediaRoomPart>(room, [](std::u16string_view t) { return normalizeSearchText(t); });
  });
}

}  // namespace app::services
