/*
 * Decides when camera windows are created, told of events and destroyed, using only the host's
 * callbacks. Server events arrive in onCameraEvent and are matched to a window by user id. A
 * viewer that starts closing stays in the list, passed over by the routing, until
 * pruneCameraViewers or removeCameraViewer takes it out. Windows are moved out of the members
 * before they are destroyed, so a destructor that calls back finds the desk already without them.
 */
#include "webcam/cam_desk.h"

#include <algorithm>

#include "base/text.h"
#include "webcam/cam_support.h"

namespace app {

CameraDesk::CameraDesk(CamDeskHost host) : host_(std::move(host)) {}

CameraDesk::~CameraDesk() { closeCameraWindows(); }

void CameraDesk::log(const std::string& line) const {
  if (host_.log)
    host_.log(line);
  else
    camLog(line);
}

void CameraDesk::openMyCamera() {
  if (closing()) return;
  if (own_) return own_->raise();
  // A host without this callback counts as a refusal, not as permission.
  if (!host_.maySendCamera || !host_.maySendCamera()) {
    if (host_.showSendError) host_.showSendError("camera-start-not-allowed");
    return;
  }
  // The window becomes own_ only once build succeeds; until then events still find no own camera.
  std::unique_ptr<OwnCamWindow> w = host_.newOwnWindow ? host_.newOwnWindow() : nullptr;
  if (w && w->build()) {
    own_ = std::move(w);
    return;
  }
  // The failed window is destroyed before the error is shown.
  w.reset();
  if (host_.showSendError) host_.showSendError("camera-open-failed");
}

void CameraDesk::openCameraViewer(const std::string& userId, const std::u16string& displayName) {
  if (closing() || userId.empty() || userId == host_.ownId) return;
  for (auto& v : viewers_) {
    // A viewer that is already closing does not count, so the same publisher can be opened again
    // before the old window is pruned.
    if (v->publisherId() == userId && !v->closing()) return v->raise();
  }
  std::unique_ptr<ViewerCamWindow> w = host_.newViewer ? host_.newViewer(userId, displayName) : nullptr;
  if (w && w->build()) viewers_.push_back(std::move(w));
}

void CameraDesk::onCameraEvent(const JsonValue& event) {
  const std::string type = event.getString("type");
  if (type == "cameraAudience") {
    const std::string publisher = event.getString("publisherId");
    if (publisher == host_.ownId) {
      // A change in the user's own audience concerns the key grants, not any viewer.
      if (own_) own_->restartGrants();
      return;
    }
    for (auto& v : viewers_) {
      // Only an accepted (1) or showing (2) viewer can have a picture to drop; one still
      // requesting or ended is left alone.
      const int32_t s = v->state();
      if (v->publisherId() == publisher && v->encrypted() && !v->closing() && (s == 1 || s == 2))
        v->onAudienceChanged();
    }
    return;
  }
  const std::string from = event.getString("fromUserId");
  const std::string to = event.getString("toUserId");
  if (to != host_.ownId || from == host_.ownId) {
    log("event ignored (me=" + host_.ownId + ") " + type + " from=" + from + " to=" + to);
    return;
  }
  const std::string action = event.getString("action");
  log("event " + type + " " + action + " from=" + from + " to=" + to);
  if (type == "cameraRequest" && action == "requested") {
    if (!own_) return;
    std::u16string name;
    if (const JsonValue* f = event.find("from"); f && f->isObject()) name = utf8ToUtf16(f->getString("username"));
    // The name in the event wins over the remembered one; with neither, the request is added with
    // an empty name.
    if (name.empty() && host_.knownName) name = host_.knownName(from);
    own_->addRequest(event.getString("requestId"), from, name);
  } else if (type == "cameraRequestResult") {
    for (auto& v : viewers_) {
      if (!v->closing() && v->publisherId() == from) {
        v->onResult(action, event.getString("requestId"));
        // At most one viewer per publisher is open, so the first match is the only one.
        break;
      }
    }
  }
}

void CameraDesk::pruneCameraViewers() {
  if (closing()) return;
  for (auto& v : viewers_) {
    // Without a userPresent callback every publisher counts as gone.
    if (!v->closing() && !(host_.userPresent && host_.userPresent(v->publisherId()))) v->onPublisherLeft();
  }
  // Destroyed outside the list, so a window's destructor never sees the list mid-change.
  std::vector<std::unique_ptr<ViewerCamWindow>> closed;
  for (auto it = viewers_.begin(); it != viewers_.end();) {
    if ((*it)->closing()) {
      closed.push_back(std::move(*it));
      // erase returns the element after the removed one, so the iterator must not be advanced as
      // well.
      it = viewers_.erase(it);
    } else {
      ++it;
    }
  }
}

void CameraDesk::closeCameraWindows() {
  std::unique_ptr<OwnCamWindow> own = std::move(own_);
  std::vector<std::unique_ptr<ViewerCamWindow>> viewers = std::move(viewers_);
  viewers_.clear();
  own.reset();
  viewers.clear();
}

void CameraDesk::removeCameraViewer(const ViewerCamWindow* window) {
  auto it = std::find_if(viewers_.begin(), viewers_.end(), [window](const auto& v) { return v.get() == window; });
  if (it == viewers_.end()) return;
  std::unique_ptr<ViewerCamWindow> w = std::move(*it);
  viewers_.erase(it);
}

void CameraDesk::removeOwnWindow() { std::unique_ptr<OwnCamWindow> w = std::move(own_); }

std::set<std::string> CameraDesk::cameraPeers() const {
  std::set<std::string> peers;
  // A paused camera has no peers, even if watchers are still listed.
  if (own_ && own_->encrypted() && !own_->closing() && !own_->paused()) peers = own_->watcherIds();
  for (const auto& v : viewers_) {
    const int32_t s = v->state();
    if (v->encrypted() && !v->closing() && (s == 1 || s == 2) && v->hasStream())
      peers.insert(v->publisherId());
  }
  return peers;
}

}  // namespace app
