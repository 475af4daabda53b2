/*
 * Keeps one SendRestrictions value current and renders its countdown. A snapshot rebuilds the
 * value from nothing, a mute event merges into it, and an unmute clears it unless marked "auto".
 * Both filling paths add the time left by the server's clock to the caller's tick, so
 * muteRemainingText needs a tick from the same counter. Reaching the deadline does not clear
 * active here; the text then stays at "00:00".
 */
#include "room_admin/send_restrictions.h"

#include <cstdio>

#include "base/text.h"
#include "resources/language.h"
#include "room_admin/manage_times.h"

namespace app {

void applySendRestrictions(SendRestrictions& state, const JsonValue& muteUntil, std::string_view serverTime,
                           int64_t nowUtcMs, uint64_t tick) {
  state = SendRestrictions{};
  int64_t serverNow = parseIsoTimeMs(serverTime);
  if (serverNow <= 0) serverNow = nowUtcMs;
  // Keys with bit 0 still activate the mute and move its deadline; they just add no kind.
  static const struct {
    const char* key;
    uint32_t bit;
  } kKeys[] = {{"sendText", 0}, {"sendPublic", 1}, {"sendPrivate", 2}, {"sendVoice", 0}, {"sendCamera", 0}};
  for (const auto& k : kKeys) {
    const JsonValue* v = muteUntil.find(k.key);
    if (!v) continue;
    if (v->isNull()) {
      state.forever = true;
    } else if (v->isString()) {
      const int64_t t = parseIsoTimeMs(v->text());
      if (t == -1) continue;
      const int64_t left = t > serverNow ? t - serverNow : 0;
      const uint64_t d = tick + static_cast<uint64_t>(left);
      // The latest end wins: with 10 s and 60 s left at tick 5000, the deadline is 65000.
      if (d > state.deadline) state.deadline = d;
    } else {
      continue;
    }
    state.kinds |= k.bit;
    state.active = true;
  }
}

void applyMuteEvent(SendRestrictions& state, const JsonValue& event, bool mute, int64_t nowUtcMs, uint64_t tick) {
  if (!mute) {
    if (!event.getBool("auto")) state = SendRestrictions{};
    return;
  }
  if (event.getString("kinds").find('P') != std::string::npos) state.kinds |= 2;
  const std::string until = event.getString("until");
  if (until.empty()) {
    state.active = true;
    state.forever = true;
    return;
  }
  // A timed mute must not shorten an endless one.
  if (state.forever) return;
  const int64_t u = parseIsoTimeMs(until);
  if (u <= 0) return;
  int64_t a = parseIsoTimeMs(event.getString("at"));
  if (a <= 0) a = nowUtcMs;
  const int64_t left = u > a ? u - a : 0;
  const uint64_t d = tick + static_cast<uint64_t>(left);
  // A deadline left in an inactive state is replaced even if it is later.
  if (!state.active || d > state.deadline) state.deadline = d;
  state.active = true;
}

std::u16string muteRemainingText(const SendRestrictions& state, uint64_t tick) {
  if (!state.active) return {};
  if (state.forever) return tr(u"Forever");
  const uint64_t left = state.deadline > tick ? state.deadline - tick : 0;
  // Rounds up, so 1 ms still shows a second: 89500 ms gives 90 s, "01:30".
  const long long s = static_cast<long long>((left + 999) / 1000);
  const long long days = s / 86400, hours = s % 86400 / 3600, minutes = s % 3600 / 60, seconds = s % 60;
  char buf[64];
  if (days > 0) {
    std::u16string unit = resourceString("UnitMain_rsDays");
    if (unit.empty()) unit = tr(u"Days");
    std::snprintf(buf, sizeof buf, " %02lld:%02lld:%02lld", hours, minutes, seconds);
    return utf8ToUtf16(std::to_string(days)) + u" " + unit + utf8ToUtf16(buf);
  }
  if (hours > 0)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", hours, minutes, seconds);
  else
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", minutes, seconds);
  return utf8ToUtf16(buf);
}

}  // namespace app
