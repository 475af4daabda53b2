// The WinMM faces of the voice engines' wave devices.
#pragma once

#include <memory>

#include "voice/platform.h"

namespace voice {

std::unique_ptr<WaveIn> makeWinMmWaveIn();
std::unique_ptr<WaveOut> makeWinMmWaveOut();

}  // namespace voice
