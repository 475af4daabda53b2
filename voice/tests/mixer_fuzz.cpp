// Drives the mixer with arbitrary packets, sequence numbers, timing and mute from the input: no crash,
// no undefined behaviour, and the buffers stay bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "voice/dsp.h"
#include "voice/mixer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  voice::Mixer mixer;
  int64_t now = 0;
  int level = 0;
  int16_t out[voice::kBlockSamples];
  size_t i = 0;
  while (i < size) {
    const uint8_t op = data[i++];
    if ((op & 3) != 3) {  // a packet: key, sequence number, payload length, payload
      if (i + 3 > size) break;
      std::string key(1, static_cast<char>('a' + (op >> 2) % 3));
      uint16_t seq = static_cast<uint16_t>(data[i] | data[i + 1] << 8);
      size_t len = data[i + 2];
      i += 3;
      if (len > size - i) len = size - i;
      mixer.push(key, seq, data + i, len, now);
      i += len;
    } else {  // a mix after some time
      now += 20 * (1 + (op >> 2) % 8) + ((op >> 5) == 7 ? 4000 : 0);
      mixer.mix(out, (op >> 2) % 3 * 100, (op >> 4) == 15, now, level);
      if (level < 0 || level > 100) std::abort();
      for (const char* k : {"a", "b", "c"}) {
        mixer.inspect(k, [](const voice::JitterStream& s) {
          if (s.heldPackets() > s.targetDepth() + 11 || s.waitingSamples() > 2 * voice::JitterStream::kMaxFrameSamples)
            std::abort();
        });
      }
    }
  }
  return 0;
}
