// The room's camera entry points: at most one own camera window and a list of viewing windows (at
// most one open window per publisher), the routing of the server's camera events to them, pruning
// and closing, and the users that share a camera with the user (for the private chat). The windows
// sit behind small interfaces so the rules run natively. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"

namespace app {

class OwnCamWindow {
 public:
  virtual ~OwnCamWindow() = default;
  virtual bool build() = 0;
  virtual void raise() = 0;
  virtual void restartGrants() = 0;
  virtual void addRequest(const std::string& requestId, const std::string& fromUserId, const std::u16string& name) = 0;
  virtual bool encrypted() const = 0;
  virtual bool closing() const = 0;
  virtual bool paused() const = 0;
  virtual std::set<std::string> watcherIds() const = 0;
  // Test runs: saves the window as a PNG; removes a watcher as Kick does. False when it cannot.
  virtual bool snapshot(const std::u16string& /*path*/) { return false; }
  virtual bool kick(const std::string& /*userId*/) { return false; }
};

class ViewerCamWindow {
 public:
  virtual ~ViewerCamWindow() = default;
  virtual bool build() = 0;
  virtual void raise() = 0;
  // Closes the window as its close button does (view-close when accepted or showing).
  virtual void close() = 0;
  virtual void onResult(const std::string& action, const std::string& requestId) = 0;
  virtual void onPublisherLeft() = 0;
  // The publisher's audience changed: poll at the next tick and drop the picture until then.
  virtual void onAudienceChanged() = 0;
  virtual std::string publisherId() const = 0;
  virtual bool closing() const = 0;
  virtual bool encrypted() const = 0;
  virtual int32_t state() const = 0;  // 0 requesting, 1 accepted, 2 showing, 3 ended
  virtual bool hasStream() const = 0;
  // Test runs: saves the window as a PNG; false when it cannot.
  virtual bool snapshot(const std::u16string& /*path*/) { return false; }
};

struct CamDeskHost {
  std::string ownId;                                            // the session id
  std::function<bool()> roomClosing;                            // the room window is closing
  std::function<bool()> maySendCamera;                          // the session's "sendCamera" permission
  std::function<bool(const std::string&)> userPresent;          // in the room's user list
  std::function<std::u16string(const std::string&)> knownName;  // remembered user record's name
  std::function<std::unique_ptr<OwnCamWindow>()> newOwnWindow;
  std::function<std::unique_ptr<ViewerCamWindow>(const std::string& userId, const std::u16string& name)> newViewer;
  std::function<void(const std::string& code)> showSendError;
  std::function<void(const std::string& line)> log;  // empty = camLog
};

class CameraDesk {
 public:
  explicit CameraDesk(CamDeskHost host);
  ~CameraDesk();
  CameraDesk(const CameraDesk&) = delete;
  CameraDesk& operator=(const CameraDesk&) = delete;

  void openMyCamera();
  void openCameraViewer(const std::string& userId, const std::u16string& displayName);
  // "cameraAudience", "cameraRequest" and "cameraRequestResult" events.
  void onCameraEvent(const JsonValue& event);
  // Every 300 ms: viewers of publishers who left are told; closed viewers are destroyed.
  void pruneCameraViewers();
  void closeCameraWindows();
  void removeCameraViewer(const ViewerCamWindow* window);
  // The own window closed itself.
  void removeOwnWindow();
  // The watchers of the own encrypted camera (not paused) and the publishers whose encrypted
  // camera a viewer window holds a stream of (accepted or showing). A stream moving to a new
  // revision is inactive for a moment: the relation holds meanwhile, or its conversation would be
  // dropped exactly when the new revision's key is to come through it.
  std::set<std::string> cameraPeers() const;

  OwnCamWindow* ownWindow() const { return own_.get(); }
  size_t viewerCount() const { return viewers_.size(); }
  ViewerCamWindow* viewer(size_t i) const { return viewers_[i].get(); }

 private:
  void log(const std::string& line) const;
  bool closing() const { return host_.roomClosing && host_.roomClosing(); }

  CamDeskHost host_;
  std::unique_ptr<OwnCamWindow> own_;
  std::vector<std::unique_ptr<ViewerCamWindow>> viewers_;
};

}  // namespace app
