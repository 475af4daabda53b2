// Gives every room window its talk floor (the window's part for the voice connection, the talk
// button, the level bar and announced entry tones).
#include <memory>

#include "program/program_services_win32.h"
#include "room_window/room_talk_win32.h"
#include "room_window/room_win32.h"
#include "talk_floor/talk_services_win32.h"

namespace app::services {

void wireTalkFloor() {
  registerRoomFeature([](RoomWin& room) -> std::unique_ptr<RoomFeatures> {
    // Received video goes to the room's camera viewers.
    std::shared_ptr<VideoRouteSink> video = cameraVideoSink(room.videoRoute);
    return std::make_unique<RoomTalk>(room, [video] { return programTalkServices(video); });
  });
}

}  // namespace app::services
