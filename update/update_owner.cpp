/*
 * Picks the prompt's owner window in three passes, from the start window's owner chain to the
 * rooms to the lobby, and keeps the room list in registration order, which the second pass relies
 * on.
 */
#include "update/update_owner.h"

#include <algorithm>

namespace app {

UpdateWindowId chooseUpdateOwner(UpdateWindowId start, UpdateWindowId lobby, const std::vector<UpdateWindowId>& rooms,
                                 const UpdateWindowFacts& facts) {
  auto known = [&](UpdateWindowId w) {
    return (lobby != 0 && w == lobby) || std::find(rooms.begin(), rooms.end(), w) != rooms.end();
  };
  // Owner chains are short; the bound only guards against a cycle reported by a broken source.
  UpdateWindowId w = start;
  // A known but hidden window does not end the walk. With a dialog 30 owned by visible room 20,
  // the walk steps from 30 to 20 and returns 20.
  for (int steps = 0; w != 0 && steps < 256; ++steps, w = facts.owner(w))
    if (known(w) && facts.visible(w)) return w;
  for (auto it = rooms.rbegin(); it != rooms.rend(); ++it)
    if (*it != 0 && facts.visible(*it)) return *it;
  if (lobby != 0 && facts.exists(lobby)) return lobby;
  return 0;
}

void registerRoomWindow(std::vector<UpdateWindowId>& rooms, UpdateWindowId window, bool add) {
  // Erasing first avoids duplicates and moves a window registered again to the end, where it
  // counts as the most recent.
  rooms.erase(std::remove(rooms.begin(), rooms.end(), window), rooms.end());
  if (add) rooms.push_back(window);
}

}  // namespace app
