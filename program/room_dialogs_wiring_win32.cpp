// Gives every room window the part of its features that its dialogs and desktop theme take.
#include "program/program_services_win32.h"
#include "room/room_dialogs_win32.h"
#include "room/room_win32.h"

namespace app::services {

void wireRoomDialogs() {
  registerRoomFeature([](RoomWin& room) { return makeRoomDialogsFeature(room); });
}

}  // namespace app::services
