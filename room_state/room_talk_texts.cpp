/*
 * Chooses the notice for a refused microphone and tests sound names against a fixed list, keeping
 * no state of its own.
 */
#include "room_state/room_talk_texts.h"

#include "core/error_texts.h"
#include "resources/language.h"

namespace app {

std::u16string voiceRefusedText(bool voiceOpen, std::string_view whoCanTalk) {
  const char* name = nullptr;
  // A closed microphone outranks the rule: whoCanTalk is not looked at then, even if it is "none".
  if (!voiceOpen)
    name = "UnitMain_rsMicDS";
  else if (whoCanTalk == "members")
    name = "UnitMain_rsM4M";
  else if (whoCanTalk == "admins")
    name = "UnitMain_rsM4A";
  else if (whoCanTalk == "none")
    name = "UnitMain_rsM4N";
  std::u16string text = name ? resourceString(name) : std::u16string();
  return text.empty() ? errorText("voice-not-allowed") : text;
}

bool silencedWhileTalking(std::string_view sound) {
  return sound.rfind("WHEEL_", 0) == 0 || sound == "ADD" || sound == "DOOR" || sound == "LEAVE" || sound == "IM";
}

}  // namespace app
