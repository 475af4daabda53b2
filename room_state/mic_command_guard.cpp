// The microphone command guard.
#include "room_state/mic_command_guard.h"

namespace app {

bool micCommandAllowed(std::string_view code, std::string_view userId, const VoiceState& voice) {
  // Nothing may be sent while the state is changing, since holder and queue could be outdated by
  // then.
  if (userId.empty() || !voice.available || !voice.canManage || voice.transition) return false;
  const bool holderExists = !voice.holderId.empty();
  const bool holds = holderExists && voice.holderId == userId;
  const bool waits = voice.inQueue(userId);
  const bool shares = voice.inDuplex(userId);
  const size_t count = (holderExists ? 1 : 0) + voice.duplex.size() + voice.queue.size();
  if (code == "UPMT") return holds;
  if (code == "UNMT") return holds && !voice.unlimited;
  if (code == "LWHD") return holds || waits || shares;
  // Needs somebody besides this user: a lone holder with nobody queued or sharing gives a count of
  // 1 and is refused.
  if (code == "LAHB") return (holds || waits) && count > 1;
  if (code == "GVMC") return waits;
  if (code == "DPTK") return waits && holderExists;
  return false;
}

}  // namespace app
