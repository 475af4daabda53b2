/*
 * Turns a state reply into the list of pending join requests and decides which answers the
 * selected row allows and what JSON body carries them. A poll goes through beginPoll, then endPoll
 * with the number it was given, and applyReply only if endPoll returned true. An answer goes
 * through beginAnswer and must be closed by endAnswer, since polls and buttons stay blocked in
 * between. Starting an answer advances the generation, so a poll already under way cannot bring
 * back the list from before the answer.
 */
#include "room_dialogs/join_requests.h"

#include <algorithm>
#include <cmath>

#include "base/json.h"
#include "core/launch_state.h"

namespace app {

bool sameJoinRequest(const JoinRequest& a, const JoinRequest& b) {
  return a.id == b.id && a.username == b.username && a.country == b.country && a.location == b.location &&
         a.ipDisplay == b.ipDisplay && a.displayId == b.displayId && a.avatar == b.avatar &&
         a.hasDeviceId == b.hasDeviceId;
}

std::vector<JoinRequest> parseJoinRequests(const JsonValue& reply) {
  std::vector<JoinRequest> out;
  const JsonValue* list = reply.find("gateRequests");
  if (!list || !list->isArray()) return out;
  out.reserve(list->items().size());
  for (const JsonValue& e : list->items()) {
    if (!e.isObject()) continue;
    JoinRequest r;
    r.id = e.getString("id");
    // beginAnswer names the request by this id, so an entry without one could not be answered.
    if (r.id.empty()) continue;
    r.username = e.getString("username");
    r.country = e.getString("country");
    r.location = e.getString("location");
    r.ip = e.getString("ip");
    r.ipDisplay = e.getString("ipDisplay");
    r.displayId = e.getString("displayId");
    const int avatar = jsonNumberToInt(e.getNumber("avatar"));
    // Keeps the avatar in 0..44: -3 becomes 0, 7 stays 7 and 90 becomes 44.
    r.avatar = avatar < 1 ? 0 : std::min(avatar, kJoinRequestMaxAvatar);
    r.hasDeviceId = e.getBool("hasDeviceId");
    out.push_back(std::move(r));
  }
  return out;
}

bool canAnswerJoinRequests(std::string_view role) { return role == "master" || role == "root"; }

JoinButtonState joinButtonState(std::string_view role, std::string_view lockMode, int pendingCount, bool windowOpen) {
  JoinButtonState s;
  s.enabled = canAnswerJoinRequests(role) && lockMode == "gate";
  s.blinking = s.enabled && pendingCount > 0 && !windowOpen;
  return s;
}

bool JoinRequestsModel::applyReply(const JsonValue& reply) {
  const JsonValue* caps = reply.find("gateCapabilities");
  // Both ban rights are replaced even when the list is unchanged and false is returned, so the
  // buttons can differ after either result. A missing object clears both.
  canBanDevice_ = caps && caps->isObject() && caps->getBool("canBanDevice");
  canBanIp_ = caps && caps->isObject() && caps->getBool("canBanIp");
  std::vector<JoinRequest> next = parseJoinRequests(reply);
  loaded_ = true;
  // The four-iterator form also compares lengths, and order counts. When nothing differs the old
  // vector stays, so pointers from at() remain valid; a replacement invalidates them.
  if (std::equal(next.begin(), next.end(), requests_.begin(), requests_.end(), sameJoinRequest)) return false;
  requests_ = std::move(next);
  return true;
}

const JoinRequest* JoinRequestsModel::at(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= requests_.size()) return nullptr;
  return &requests_[static_cast<size_t>(row)];
}

bool JoinRequestsModel::rowSelected(int selected, bool mayAct, std::string_view role) const {
  const JoinRequest* r = at(selected);
  return mayAct && canAnswerJoinRequests(role) && loaded_ && !busy_ && r && !r->id.empty();
}

JoinRequestButtons JoinRequestsModel::buttons(int selected, bool mayAct, std::string_view role) const {
  JoinRequestButtons b;
  if (!rowSelected(selected, mayAct, role)) return b;
  const JoinRequest& r = *at(selected);
  b.accept = true;
  b.banDevice = r.hasDeviceId && canBanDevice_;
  b.banIp = !r.ip.empty() && canBanIp_;
  return b;
}

std::optional<uint64_t> JoinRequestsModel::beginPoll() {
  if (polling_ || busy_) return std::nullopt;
  polling_ = true;
  return generation_;
}

bool JoinRequestsModel::endPoll(uint64_t generation) {
  // Cleared for an outdated reply too, otherwise no further poll could start. Example: a poll
  // begins at generation 5, an answer raises it to 6, and the reply returning with 5 gives false.
  polling_ = false;
  return generation == generation_;
}

std::optional<std::string> JoinRequestsModel::beginAnswer(int selected, bool mayAct, std::string_view role,
                                                          std::string_view sessionId, std::string_view decision,
                                                          int minutes) {
  if (!rowSelected(selected, mayAct, role)) return std::nullopt;
  const JoinRequest& r = *at(selected);
  // Repeats the conditions of buttons(), so a ban that is not offered for this row is refused here
  // as well.
  if (decision == "ban-device" && !(canBanDevice_ && r.hasDeviceId)) return std::nullopt;
  if (decision == "ban-ip" && !(canBanIp_ && !r.ip.empty())) return std::nullopt;
  if (decision != "accept" && decision != "reject" && decision != "ban-device" && decision != "ban-ip")
    return std::nullopt;
  // Reached only after every check, so a refused answer leaves the generation and the busy flag
  // untouched.
  ++generation_;
  busy_ = true;
  std::string body = "{\"sessionId\":" + jsonQuote(sessionId) + ",\"requestId\":" + jsonQuote(r.id) +
                     ",\"decision\":" + jsonQuote(decision) +
                     ",\"accept\":" + (decision == "accept" ? "true" : "false") +
                     ",\"durationMinutes\":" + std::to_string(std::max(0, minutes)) + "}";
  return body;
}

bool joinRequestsTestHookActive(std::string_view envValue, std::string_view apiBaseUrl) {
  return !envValue.empty() && isLocalTestServer(apiBaseUrl);
}

}  // namespace app
