#include "talk_floor/entry_tone_sound_win32.h"

#include <windows.h>
#include <mmsystem.h>

namespace app {

bool playEntryToneWav(const std::string& wav) {
  // Never destroyed: an asynchronous sound may still be reading it while the process exits.
  static std::string* const buffer = new std::string;
  PlaySoundW(nullptr, nullptr, 0);
  *buffer = wav;
  return PlaySoundW(reinterpret_cast<LPCWSTR>(buffer->data()), nullptr, SND_MEMORY | SND_ASYNC | SND_NODEFAULT) != 0;
}

}  // namespace app
