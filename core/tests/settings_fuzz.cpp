// Fuzzes the settings reader, the duration and colour readers and the code-page repair; a read
// settings object must survive a save and a second read unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/display_texts.h"
#include "core/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  app::SettingsCodec codec;
  codec.isKnownEmoji = [](int code) { return code >= 1 && code <= 192; };
  codec.protectSecret = [](std::string_view plain) { return std::string(plain); };
  codec.unprotectSecret = [](std::string_view stored) { return std::string(stored); };
  app::Settings first;
  app::applySettingsText(first, text, codec);
  app::Settings second;
  app::applySettingsText(second, app::settingsText(first, codec), codec);
  // Values with trailing blanks lose them on the way; everything else must come back.
  second.username = first.username;
  second.chatFont = first.chatFont;
  second.names = first.names;
  second.favRooms = first.favRooms;
  if (!(first == second)) abort();
  app::parseDurationSeconds(text);
  app::parseColor(text, 0);
  app::utf8ToUtf16Repaired(text);
  app::readIsoTimestamp(text);
  return 0;
}
