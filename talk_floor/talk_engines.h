// The talk floor's ports over the real engines: the media-server client, the microphone and the
// speaker, and the automatic talk test settings of this process.
#pragma once

#include <memory>

#include "talk_floor/talk_ports.h"

namespace app {

std::shared_ptr<VoiceConnection> newMediaServerConnection();
std::shared_ptr<Microphone> newCaptureMicrophone();
std::shared_ptr<Speaker> newPlaybackSpeaker();

// IVRA_AUTO_TALK and IVRA_AUTO_REPEAT, honoured in the voice test mode only.
AutoTalkSettings autoTalkSettingsFromEnvironment();

// The exit drain: waits for the teardown threads (at most steps x stepMs each kind, 3 s by
// default), then shuts the media library down. False when a teardown thread is still running.
bool drainMediaTeardowns(int steps = 60, int stepMs = 50);

// Ends the process after the exit drain: normally when every teardown thread finished; otherwise
// without running static destructors, since a thread still running may be using those objects.
[[noreturn]] void exitAfterMediaDrain(int exitCode, int steps = 60, int stepMs = 50);

}  // namespace app
