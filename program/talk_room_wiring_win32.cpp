// Gives every room window its talk floor (the window's part for the voice connection, the talk
// button, the level bar and announced entry tones).
#include <memory>

#include "program/program_services_win32.h"
#include "room/room_talk_win32.h"
#include "room/room_win32.h"

namespace app::services {

void wireTalkFloor() {
  registerRoomFeature([](RoomWin& room) -> std::unique_ptr<RoomFeatures> { return std::make_unique<RoomTalk>(room); });
}

}  // namespace app::services
