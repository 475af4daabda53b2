// The one PCM format of the voice engines' wave devices: 48 kHz mono 16-bit.
#pragma once

#include <windows.h>
#include <mmsystem.h>

namespace voice {

inline WAVEFORMATEX voiceFormat() {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 1;
  f.nSamplesPerSec = 48000;
  f.nAvgBytesPerSec = 96000;
  f.nBlockAlign = 2;
  f.wBitsPerSample = 16;
  return f;
}

}  // namespace voice
