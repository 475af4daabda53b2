// The microphone entry tone as bytes: the 16 kHz mono 16-bit WAV form the server relays, the
// conversion of any 16-bit PCM into it, the check of a canonical PCM WAV (a tone file before it is
// uploaded, a relayed tone before it is played), and the acceptance of an announced tone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

inline constexpr uint32_t kEntryToneRate = 16000;
inline constexpr size_t kEntryToneMaxSamples = 320000;                      // 20 s at 16 kHz
inline constexpr size_t kEntryToneFileMinBytes = 45;                        // the header and at least one byte
inline constexpr size_t kEntryToneFileMaxBytes = 44 + 192000 * 2 * 2 * 20;  // 20 s of 192 kHz stereo
inline constexpr int kEntryToneReplyLimit = 640044;                         // 20 s of the relayed form
inline constexpr int kEntryToneMaxRemainingMs = 8000;

struct WavFormat {
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t dataBytes = 0;  // the samples follow the 44-byte header
};

// The 44-byte little-endian header of a 16-bit PCM WAV.
std::string wavHeader(uint16_t channels, uint32_t rate, uint32_t dataBytes);

// 16-bit little-endian PCM of `rate` Hz and 1 or 2 channels, averaged and resampled to the 16 kHz
// mono entry-tone WAV; empty when no output sample results, when it would exceed 20 seconds or
// when the format is out of range.
std::string toEntryToneWav(std::string_view pcm, uint32_t rate, uint16_t channels);

// The format of a canonical PCM WAV (RIFF/WAVE, one 16-byte "fmt " chunk of 16-bit PCM, "data" at
// 36 filling the rest of the file exactly, 8..192 kHz, 1 or 2 channels, whole frames, at most
// `maxSeconds` long); nothing for any other bytes.
std::optional<WavFormat> canonicalWavFormat(std::string_view bytes, uint32_t maxSeconds = 20);

// The tone file's bytes as they are uploaded: a canonical WAV, as it is when already 16 kHz mono,
// else converted; empty when the bytes are no such WAV or outside the file size limits.
std::string entryToneForUpload(std::string_view fileBytes);

// A relayed tone that may be handed to the sound player: a canonical 16-bit PCM WAV within the
// reply limit (a body that merely begins with "RIFF" may carry any chunk layout).
bool isPlayableEntryTone(std::string_view body);

// An announced tone: the id is 32 lower-case hex digits and 0 < remainingMs <= 8000.
bool acceptEntryToneEvent(std::string_view toneId, double remainingMs);

}  // namespace app
