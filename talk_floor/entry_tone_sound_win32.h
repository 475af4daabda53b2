// Plays an entry tone from memory through the system's sound player: any sound playing is stopped
// first, the bytes are kept for the rest of the process (the player reads them while it plays).
#pragma once

#include <string>

namespace app {

// False when the player refuses the sound.
bool playEntryToneWav(const std::string& wav);

}  // namespace app
