// Relayed tones and tone files are untrusted bytes: the checks and the conversion must hold on any.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "talk_floor/entry_tone.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  app::isPlayableEntryTone(bytes);
  std::string out = app::entryToneForUpload(bytes);
  if (!out.empty() && !app::canonicalWavFormat(out)) __builtin_trap();
  return 0;
}
