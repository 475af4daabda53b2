// The room's test log: with IVRA_ROOM_LOG naming a file, and only against a local test server,
// each room window appends what it shows (its users with status and avatar, the sounds it plays,
// its messages and its end), and its message boxes close by themselves after 300 ms, so scripts
// can drive several programs in one room. In any other run it does nothing.
#pragma once

#include <string>
#include <vector>

namespace app {

bool roomTestLogActive();
// Appends "<tick> <line>\n".
void roomTestLog(const std::string& line);
// The lines (without CR, empty ones left out) of the test script file the environment variable
// names, while the room test log is active; none otherwise.
std::vector<std::string> roomTestScript(const wchar_t* variable);

}  // namespace app
