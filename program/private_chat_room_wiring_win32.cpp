// Every room window gets its private chats: the encrypted conversations over the relay, with the
// library beside the program.
#include "private_messaging/private_chat_room_win32.h"
#include "program/program_services_win32.h"
#include "room_window/room_win32.h"

namespace app::services {

void wirePrivateChatRooms() {
  registerRoomFeature(
      [](RoomWin& room) -> std::unique_ptr<RoomFeatures> { return std::make_unique<PrivateChatRoom>(room); });
}

}  // namespace app::services
