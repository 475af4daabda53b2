// What the own camera window shows and decides apart from its controls: the watcher list from the
// state reply, the pending view requests (answer rules, expiry after 60 s), the permission mode and
// the client size with and without the request panel. Portable; the window (my_cam_window_win32)
// applies the results to its controls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"

namespace app {

struct CamWatcher {
  std::string userId;
  std::u16string userName;
  int avatar = 0;  // 0..44
  bool operator==(const CamWatcher&) const = default;
};

struct CamRequest {
  std::string requestId;
  std::string fromUserId;
  std::u16string name;
  uint32_t received = 0;  // tick ms
};

enum CamPermission : int32_t { kAskMe = 0, kAcceptAll = 1, kRejectAll = 2 };

inline constexpr int kMyCamClientWidth = 417;
inline constexpr int kMyCamHeightWithRequests = 255;
inline constexpr int kMyCamHeightPlain = 218;
inline constexpr uint32_t kCamRequestLifeMs = 60001;
inline constexpr int kMaxAvatar = 44;

// The "watchers" of a state reply: elements with a non-empty "userId" other than the own id, avatars
// clamped to 0..44.
std::vector<CamWatcher> parseWatchers(const JsonValue& state, const std::string& ownId);

// The answer a permission mode gives at once: "accept", "reject", or empty for Ask Me.
const char* autoAnswer(int32_t mode);

// The pending view requests in arrival order.
class CamRequestQueue {
 public:
  // False (ignored) for an empty request id or one already pending.
  bool add(CamRequest request);
  // The oldest request, taken out of the list; false when none.
  bool takeFirst(CamRequest& out);
  std::vector<CamRequest> takeAll();
  // Drops requests received kCamRequestLifeMs or more ago; true when any was dropped.
  bool expire(uint32_t now);
  bool empty() const { return list_.empty(); }
  size_t size() const { return list_.size(); }
  const CamRequest* oldest() const { return list_.empty() ? nullptr : &list_.front(); }

 private:
  std::vector<CamRequest> list_;
};

// The client height of the own window: with the request panel 255, without 218.
inline int myCamClientHeight(bool requestPanel) { return requestPanel ? kMyCamHeightWithRequests : kMyCamHeightPlain; }

}  // namespace app
