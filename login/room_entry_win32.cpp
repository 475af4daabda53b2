/*
 * Keeps the single hook table that callers fill and read.
 */
#include "login/room_entry_win32.h"

namespace app {

RoomEntryHooks& roomEntryHooks() {
  static RoomEntryHooks hooks;
  return hooks;
}

}  // namespace app
