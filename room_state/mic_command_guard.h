// Which microphone commands of the user menu may be sent for a user, judged by the voice state of
// the last full state: a command that cannot apply to that user is not sent. Portable.
#pragma once

#include <string_view>

#include "room_state/voice_state.h"

namespace app {

// "UPMT", "UNMT", "LWHD", "LAHB", "GVMC" or "DPTK" for the user; false for any other code, an
// empty user id, a voice state that is not available or manageable, or one in transition.
bool micCommandAllowed(std::string_view code, std::string_view userId, const VoiceState& voice);

}  // namespace app
