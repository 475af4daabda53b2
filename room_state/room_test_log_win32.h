// The room's test log: with IVRA_ROOM_LOG naming a file, and only against a local test server,
// each room window appends what it shows (its users with status and avatar, the sounds it plays,
// its messages and its end), and its message boxes close by themselves after 300 ms, so scripts
// can drive several programs in one room. In any other run it does nothing.
#pragma once

#include <string>

namespace app {

bool roomTestLogActive();
// Appends "<tick> <line>\n".
void roomTestLog(const std::string& line);

}  // namespace app
