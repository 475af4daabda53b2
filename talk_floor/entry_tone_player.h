// Announced entry tones of the room ("micEntryTone" events): the tone is fetched by its id with the
// session's headers and played before the event's deadline, when entry sounds may play; a relayed
// body is played only when it is a canonical PCM WAV, anything else (or a failed fetch or play)
// plays the room's "TALK" sound, and a late reply plays nothing. Portable; the room window gives
// it its HTTP call, clock, sound player and state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/json.h"
#include "core/net_reply.h"
#include "talk_floor/talk_ports.h"

namespace app {

// Entry sounds may play: sound alerts on, the speaker not muted (neither the talk floor's flag nor
// the speaker button), and not while the user is talking when "no sound while talking" is on.
bool canPlayEntryTone(bool soundAlerts, bool speakerMuted, bool speakerButtonDown, bool noSoundWhileTalking,
                      bool talking);

class EntryTonePlayer {
 public:
  struct Ports {
    RawRequest httpRequest;
    std::function<int64_t()> nowMs;
    std::function<bool()> canPlay;     // canPlayEntryTone now
    std::function<bool()> roomActive;  // not being left, session not ended
    std::function<std::string()> sessionId;
    std::function<std::string()> privateToken;
    std::function<bool(const std::string& wav)> playWav;  // from memory, asynchronously; false when it fails
    std::function<void()> playTalkSound;                  // the room sound "TALK"
  };

  explicit EntryTonePlayer(Ports ports);

  // Handles one event ("toneId", "remainingMs"); alive is the room window's liveness flag.
  void onEvent(const JsonValue& event, const net::AliveFlag& alive);

 private:
  std::shared_ptr<const Ports> ports_;
};

}  // namespace app
