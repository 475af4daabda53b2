// The own user's send restrictions after a mute: filled from the snapshot's "muteUntil" and
// from mute and unmute events, and the countdown text of the time left. Server times are turned
// into a tick-counter deadline once, on arrival, so the countdown runs on the tick counter alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"

namespace app {

struct SendRestrictions {
  uint64_t deadline = 0;  // tick (ms) at which the timed restrictions end
  uint32_t kinds = 0;     // 1 public text, 2 private messages
  bool active = false;
  bool forever = false;
  bool operator==(const SendRestrictions&) const = default;
};

// nowUtcMs: the current UTC time in ms since 1601 (used when the server time does not parse);
// tick: the tick counter now.
void applySendRestrictions(SendRestrictions& state, const JsonValue& muteUntil, std::string_view serverTime,
                           int64_t nowUtcMs, uint64_t tick);
// A "mute" (mute true) or "unmute" event aimed at the own user.
void applyMuteEvent(SendRestrictions& state, const JsonValue& event, bool mute, int64_t nowUtcMs, uint64_t tick);
// "Forever", "1 Days 01:01:01", "1:01:01" or "01:30"; empty while nothing is active.
std::u16string muteRemainingText(const SendRestrictions& state, uint64_t tick);

}  // namespace app
