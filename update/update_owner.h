// The choice of the window the update prompt is shown over: the lobby or a room window, found
// from a start window (the foreground window). Portable: windows are opaque ids and the facts
// about them come from the caller (the Win32 face asks the window manager).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace app {

using UpdateWindowId = std::uintptr_t;  // 0 is no window

struct UpdateWindowFacts {
  std::function<UpdateWindowId(UpdateWindowId)> owner;  // the owner window, 0 when none
  std::function<bool(UpdateWindowId)> visible;
  std::function<bool(UpdateWindowId)> exists;
};

// Walks from start up its owner chain: the first window that is the lobby or a registered room
// window and is visible. Else the most recently registered visible room window, else the lobby
// while it still exists (visible or not), else 0.
UpdateWindowId chooseUpdateOwner(UpdateWindowId start, UpdateWindowId lobby, const std::vector<UpdateWindowId>& rooms,
                                 const UpdateWindowFacts& facts);

// Removes every entry of the window, then appends it when add is true.
void registerRoomWindow(std::vector<UpdateWindowId>& rooms, UpdateWindowId window, bool add);

}  // namespace app
