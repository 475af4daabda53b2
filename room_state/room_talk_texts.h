// What the room says about its talk floor: why the microphone is refused, and which sounds the
// "no sound while talking" setting silences. Pure functions of the state.
#pragma once

#include <string>
#include <string_view>

namespace app {

// The notice for a refused talk request: the room's microphone closed, else the room's "who can
// talk" rule ("members", "admins", "none"); any other rule, or a missing resource string, gives
// the voice-not-allowed error text.
std::u16string voiceRefusedText(bool voiceOpen, std::string_view whoCanTalk);

// Sounds skipped while the user asks for or holds the floor with "no sound while talking" on:
// the wheel sounds and the join, door, leave and private-message sounds.
bool silencedWhileTalking(std::string_view sound);

}  // namespace app
