// The room's microphone as the last full state described it: who holds it, who shares it, who
// waits, and the holder's time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct VoiceState {
  bool open = true;  // the room's microphone is open at all
  std::string holderId;
  std::u16string holderName;  // only while there is a holder
  bool unlimited = false;
  int remainingSeconds = 0;  // at updatedAt
  bool canManage = false;
  bool available = false;
  bool transition = false;
  std::vector<std::string> queue;   // raised hands, in the server's order
  std::vector<std::string> duplex;  // shared-microphone speakers, in the server's order
  uint64_t updatedAt = 0;           // tick (ms) when the state arrived

  bool inQueue(std::string_view id) const;
  bool inDuplex(std::string_view id) const;
  bool operator==(const VoiceState& other) const = default;
};

}  // namespace app
