// The lobby's room list: a virtual list whose star column toggles a room's favourite on press and
// whose rows open on release over the row they were pressed on (never from the star column); and
// the painters of the room rows, the empty list and the category rows.
#pragma once

#include <windows.h>

#include <functional>

#include "toolkit/scroll_ctl.h"

namespace app {

class Lobby;

class RoomList : public vcl::VList {
 public:
  std::function<void(int row)> favouriteHandler;
  int pressedRow = -1;

  // The star column of a row, in list coordinates: usable width - 80 <= x < usable width - 48.
  bool inStarColumn(int x) const { return x >= usableWidth() - 80 && x < usableWidth() - 48; }

  void contentMouseDown(int x, int y, vcl::MouseButton button) override;
  void contentMouseUp(int x, int y, vcl::MouseButton button) override;
};

// Creates a room list filling the container, wired to the lobby's painters and handlers.
RoomList* addRoomList(Lobby& lobby, vcl::Ctl* container);
// Creates the category list filling the container.
vcl::VList* addCategoryList(Lobby& lobby, vcl::Ctl* container);

}  // namespace app
