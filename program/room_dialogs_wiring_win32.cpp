// Gives every room window the part of its features that its dialogs and desktop theme take.
#include "login/room_entry_win32.h"
#include "program/program_services_win32.h"
#include "room_window/room_dialogs_win32.h"
#include "room_window/room_win32.h"

namespace app::services {

void wireRoomDialogs() {
  registerRoomFeature([](RoomWin& room) { return makeRoomDialogsFeature(room); });
  roomEntryHooks().previewDialog = [](RoomWin* room, const std::string& page) {
    if (room) room->previewDialogPage(page);
  };
}

}  // namespace app::services
