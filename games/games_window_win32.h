// The games window of a room window: the games page in a browser view of its own top-level
// window, its commands forwarded as games requests, and the sign-in to official games.
#pragma once

#include <memory>
#include <string>

#include "games/games_commands.h"

namespace app {

class RoomWin;
class HtmlView;

class GamesWindow {
 public:
  explicit GamesWindow(RoomWin& room);
  ~GamesWindow();
  GamesWindow(const GamesWindow&) = delete;
  GamesWindow& operator=(const GamesWindow&) = delete;

  void show();
  void hide();
  // The lobby or tournament list again (room events of the games).
  void refresh();
  // Items the next show opens.
  GamesPending& pending();
  bool visible() const;
  // The page's browser view once the window was built (the self-test wraps its handlers).
  HtmlView* view() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace app
