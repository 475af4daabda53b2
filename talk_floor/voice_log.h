// The voice log: one line per event, with the local time, appended to the file IVRA_VOICE_LOG names
// (read on every call). Any thread; without the variable nothing is written.
#pragma once

#include <string>

namespace app {

void voiceLog(const std::string& text);

}  // namespace app
