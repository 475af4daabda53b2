// What an accepted login says while the room window is not part of this build. Portable.
#pragma once

#include <string>

#include "login/session.h"

namespace app {

// "Logged in to <room> as <name> (<role>)." and a line that the room window is not built yet,
// in the UI language.
std::u16string roomNotBuiltText(const Session& session);

}  // namespace app
