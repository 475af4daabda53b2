// Room users for the private chat's tests: id "x" is named "user-x".
#pragma once

#include <string>

#include "base/text.h"
#include "room_state/room_user.h"

namespace pm_test {

inline app::RoomUser user(const std::string& id) {
  app::RoomUser u;
  u.id = id;
  u.username = "user-" + id;
  u.displayName = app::utf8ToUtf16(u.username);
  return u;
}

}  // namespace pm_test
