// Wires the room window into the layers below it that open rooms (the direct login) and into the
// entry's automation hooks.
#include <windows.h>

#include "login/room_entry_win32.h"
#include "program/program_services_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/form.h"

namespace app::services {

void wireRooms() {
  RoomEntryHooks& hooks = roomEntryHooks();
  hooks.enter = [](Session&& session, std::function<void()> onClosed) {
    return enterRoom(std::move(session), std::move(onClosed));
  };
  hooks.snapshot = [](RoomWin* room, const std::u16string& path) {
    return room && room->form && room->form->snapshot(path);
  };
  hooks.close = [](RoomWin* room) { closeRoomForm(room); };
}

void closeRoomForm(RoomWin* room) {
  if (room && room->form && room->form->hwnd) SendMessageW(room->form->hwnd, WM_CLOSE, 0, 0);
}

}  // namespace app::services
