// Any audio file that Media Foundation can decode, as the entry tone's 16 kHz mono WAV: at most
// 20 seconds and a 64 MiB file. Runs on the caller's thread with its own multithreaded COM
// apartment and Media Foundation start-up (a worker thread, not the UI thread).
#pragma once

#include <string>

namespace app {

enum class ToneDecode : int { Ok = 0, Unreadable = 1, TooLong = 2, TooLarge = 3 };

// Unreadable also when Media Foundation's decoding is not available on this system. wav is empty
// unless the result is Ok.
ToneDecode decodeAudioFileToWav(const std::wstring& path, std::string& wav);

}  // namespace app
