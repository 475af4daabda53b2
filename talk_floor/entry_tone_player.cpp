/*
 * Turns a room's tone event into a guarded download and at most one sound. The gates are checked
 * when the event arrives and again in the reply, since mute, session or room state may change in
 * between. The reply works on captured copies and shared ports, not on the player object.
 */
#include "talk_floor/entry_tone_player.h"

#include <memory>

#include "base/secure_wipe.h"
#include "core/net_private_tokens.h"
#include "talk_floor/entry_tone.h"

namespace app {

bool canPlayEntryTone(bool soundAlerts, bool speakerMuted, bool speakerButtonDown, bool noSoundWhileTalking,
                      bool talking) {
  return soundAlerts && !speakerMuted && !speakerButtonDown && !(noSoundWhileTalking && talking);
}

EntryTonePlayer::EntryTonePlayer(Ports ports) : ports_(std::make_shared<const Ports>(std::move(ports))) {}

void EntryTonePlayer::onEvent(const JsonValue& event, const net::AliveFlag& alive) {
  if (!ports_->canPlay()) return;
  const std::string toneId = event.getString("toneId");
  const JsonValue* remaining = event.find("remainingMs");
  // A missing or non-numeric value counts as 0 ms left.
  const double remainingMs = remaining && remaining->isNumber() ? remaining->number() : 0;
  if (!acceptEntryToneEvent(toneId, remainingMs)) return;
  // Fixed before the request, so download time counts against it: 1500 ms left at clock 10000
  // gives 11500, and a reply handled at 11600 stays silent.
  const int64_t deadline = ports_->nowMs() + static_cast<int64_t>(remainingMs);
  const std::string session = ports_->sessionId();

  net::RequestOptions options;
  options.rawBody = true;
  options.maxResponseBytes = kEntryToneReplyLimit;
  std::string token = ports_->privateToken();
  options.extraHeaders = net::privateTokenHeaders(session, token);
  secureWipe(token);
  std::shared_ptr<const Ports> ports = ports_;
  net::AliveFlag flag = alive;
  ports_->httpRequest(
      "GET", "/api/v1/room/voice/entry-tone/" + toneId, std::string(), options,
      [ports, flag, session, deadline](const net::Reply& reply) {
        if (!flag || !*flag) return;
        if (!ports->roomActive() || ports->sessionId() != session) return;
        if (ports->nowMs() > deadline || !ports->canPlay()) return;
        // playWav sees the body only after the status and format checks pass, and a false from it
        // falls through to the talk sound.
        if (reply.ok() && isPlayableEntryTone(reply.body) && ports->playWav(reply.body)) return;
        ports->playTalkSound();
      },
      alive);
  secureWipe(options.extraHeaders);  // the request keeps its own copy of the token
}

}  // namespace app
