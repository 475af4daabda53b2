/*
 * Chains reading the saved tone and converting it for upload; an empty string means there is none
 * to send.
 */
#include "talk_floor/entry_tone_file.h"

#include "base/secure_wipe.h"
#include "talk_floor/entry_tone.h"

namespace app {

std::string loadEntryToneForUpload(const std::u16string& path) {
  std::string bytes = readMicEntryToneFile(path);
  if (bytes.empty()) return {};
  return entryToneForUpload(bytes);
}

}  // namespace app
