/*
 * Turns a state reply into the list of watchers to show and keeps the view requests that still
 * wait for an answer. The parser skips unusable entries instead of failing, and the queue
 * preserves arrival order, refuses duplicates and drops requests by age.
 */
#include "webcam/my_cam_model.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"

namespace app {

std::vector<CamWatcher> parseWatchers(const JsonValue& state, const std::string& ownId) {
  std::vector<CamWatcher> out;
  const JsonValue* list = state.find("watchers");
  if (!list || !list->isArray()) return out;
  for (const JsonValue& w : list->items()) {
    if (!w.isObject()) continue;
    const std::string id = w.getString("userId");
    if (id.empty() || id == ownId) continue;
    CamWatcher cw;
    cw.userId = id;
    cw.userName = utf8ToUtf16(w.getString("username"));
    const double avatar = w.getNumber("avatar");
    // The range is checked on the double, before the cast, since casting a value too large for int
    // is undefined: 50 gives 44, 0.5 gives 0.
    cw.avatar = avatar < 1 ? 0 : avatar > kMaxAvatar ? kMaxAvatar : static_cast<int>(avatar);
    out.push_back(std::move(cw));
  }
  return out;
}

const char* autoAnswer(int32_t mode) {
  switch (mode) {
    case kAcceptAll: return "accept";
    case kRejectAll: return "reject";
    default: return "";
  }
}

bool CamRequestQueue::add(CamRequest request) {
  if (request.requestId.empty()) return false;
  for (const CamRequest& r : list_) {
    if (r.requestId == request.requestId) return false;
  }
  list_.push_back(std::move(request));
  return true;
}

bool CamRequestQueue::takeFirst(CamRequest& out) {
  if (list_.empty()) return false;
  out = std::move(list_.front());
  list_.erase(list_.begin());
  return true;
}

std::vector<CamRequest> CamRequestQueue::takeAll() {
  std::vector<CamRequest> all = std::move(list_);
  list_.clear();
  return all;
}

bool CamRequestQueue::expire(uint32_t now) {
  const size_t before = list_.size();
  // Unsigned subtraction stays right when the tick counter wraps: received at 0xFFFFFF00 and now
  // 0x100 gives an age of 512 ms.
  std::erase_if(list_, [now](const CamRequest& r) { return now - r.received >= kCamRequestLifeMs; });
  return list_.size() != before;
}

}  // namespace app
