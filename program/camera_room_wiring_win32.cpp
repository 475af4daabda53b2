// Gives every room window its cameras: the own camera button, the user menu's "View webcam", the
// camera events, pruning every 300 ms and closing with the room. The windows reach the room, the
// HTTP client and the media-server client through the host built here.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "base/clock.h"
#include "base/text.h"
#include "core/error_texts.h"
#include "core/launch_state.h"
#include "core/net_client.h"
#include "core/tls_ca_bundle.h"
#include "private_messaging/cam_key_grants.h"
#include "private_messaging/cam_stream.h"
#include "private_messaging/private_media_facade.h"
#include "private_messaging/private_media_room_win32.h"
#include "program/program_services_win32.h"
#include "resources/asset_pack.h"
#include "resources/language.h"
#include "room_window/room_win32.h"
#include "talk_floor/camera_route_sink.h"
#include "talk_floor/talk_floor.h"
#include "talk_floor/talk_ports.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/menu.h"
#include "webcam/cam_desk.h"
#include "webcam/cam_engines.h"
#include "webcam/cam_support.h"
#include "webcam/cam_windows_win32.h"
#include "webcam/video_route.h"
#include "webcam/view_cam_model.h"

namespace app::services {

namespace {

constexpr UINT_PTR kPruneTimer = 7102;
constexpr UINT_PTR kHookTimer = 7103;

// Test runs against a local test server only: IVRA_CAM_AUTO_OPEN=1 opens the own camera once the
// room is up, IVRA_CAM_AUTO_VIEW=NAME opens the viewer of that user once it publishes, and
// IVRA_CAM_SNAPSHOT=PATH saves the own camera window 10 s after it opened, IVRA_CAM_STAMP=1
// stamps every camera picture and logs each stamp the viewer shows (the camera benchmark).
std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v && std::strlen(v) < 512 ? std::string(v) : std::string();
}

CamServices cameraServices() {
  CamServices s;
  s.httpRequest = [](const char* method, const std::string& path, const std::string& body,
                     const net::RequestOptions& options, net::ReplyCallback cb, net::AliveFlag alive) {
    net::httpRequest(method, path, body, options, std::move(cb), std::move(alive));
  };
  s.postToUi = [](std::function<void()> f) { net::postToUi(std::move(f)); };
  s.tick = [] { return static_cast<uint32_t>(GetTickCount()); };
  s.steadyMs = [] { return ivra::steadyMs(); };
  s.newConnection = [] { return newCameraConnection(); };
  s.newCapture = [] { return newCameraCapture(); };
  s.caFile = [] {
    size_t size = 0;
    const uint8_t* roots = vcl::findAsset("L:CAROOTS", &size);
    return net::caBundlePath(roots ? std::string(reinterpret_cast<const char*>(roots), size) : std::string());
  };
  s.readPublication = [](const JsonValue& p) -> std::optional<std::string> {
    std::optional<CamStream> stream = parseCamStream(p);
    if (!stream) return std::nullopt;
    return stream->toJson();
  };
  s.pendingTeardowns = &pendingCameraTeardowns();
  s.plainMediaAllowed = isLocalTestServer(net::baseUrl());
  s.frameStamps = s.plainMediaAllowed && envText("IVRA_CAM_STAMP") == "1";
  return s;
}

class CameraPart final : public RoomFeatures {
 public:
  explicit CameraPart(RoomWin& room) : room_(room) {
    host_.owner = room.form ? room.form->hwnd : nullptr;
    host_.sessionId = [&room] { return room.session.sessionId; };
    host_.privateToken = [&room] { return std::string(room.session.privateMediaAuthToken.view()); };
    host_.maySendCamera = [&room] { return room.session.sendCamera; };
    host_.hasPrivateMedia = [&room] { return room.features.hasPrivateMedia(); };
    host_.publisherServices = [] { return cameraServices(); };
    host_.request = cameraServices().httpRequest;
    host_.reconnectNow = [&room] { room.reconnectNow(); };
    host_.showSendError = [&room](const std::string& code) { room.showMessage(errorText(code)); };
    host_.showMessage = [&room](const std::u16string& text) { room.showMessage(text); };
    host_.askYesNo = [&room](const std::u16string& q) { return room.askYesNo(q); };
    host_.findUser = [&room](const std::string& id) { return room.model.findUser(id) != nullptr; };
    host_.sourceFlags = [&room](const std::string& id) {
      const RoomUser* u = room.model.findUser(id);
      return u ? u->sourceFlags : std::string();
    };
    host_.postToUi = [](std::function<void()> f) { net::postToUi(std::move(f)); };
    host_.tick = [] { return static_cast<uint32_t>(GetTickCount()); };
    if (room.form) host_.avatars = room.form->findImageList("Avatars");
    host_.parseGrant = [](const JsonValue& g) -> std::optional<CamGrantInfo> {
      std::optional<CamStream> s = parseCamStream(g);
      if (!s) return std::nullopt;
      return CamGrantInfo{s->streamId, s->revision, s->active};
    };
    host_.acceptAllAllowed = isLocalTestServer(net::baseUrl());
    host_.frameStamps = host_.acceptAllAllowed && envText("IVRA_CAM_STAMP") == "1";
    host_.route = room.videoRoute;
    // Encrypted viewing goes through the private conversation with the publisher.
    for (size_t i = 0; i < room.features.size() && !privateMedia_; ++i)
      privateMedia_ = dynamic_cast<PrivateMediaRoomPart*>(room.features.part(i));
    host_.isVerified = [this](const std::string& id) {
      PrivateMedia* m = media();
      return m && m->isVerified(id);
    };
    host_.cameraCrypto = [this](const std::string& id,
                                const CamGrantInfo& g) -> std::shared_ptr<ivra::e2ee::FrameCrypto> {
      PrivateMedia* m = media();
      return m ? m->cameraCrypto(id, CamStream{g.streamId, g.revision, g.active}) : nullptr;
    };
    host_.showSecurityCode = [this](const std::string& id) {
      if (PrivateMedia* m = media()) m->showSecurityCode(id);
    };

    CamDeskHost d;
    d.ownId = room.session.sessionId;
    d.roomClosing = [&room] { return room.loop.closing; };
    d.maySendCamera = host_.maySendCamera;
    d.userPresent = host_.findUser;
    d.knownName = [&room](const std::string& id) {
      auto it = room.model.decorations.find(id);
      return it != room.model.decorations.end() ? it->second.displayName : std::u16string();
    };
    d.newOwnWindow = [this] {
      std::weak_ptr<bool> alive = alive_;
      return newMyCamWindow(host_, newGrants(), [this, alive] {
        if (auto a = alive.lock(); a && *a) desk_->removeOwnWindow();
      });
    };
    d.newViewer = [this](const std::string& id, const std::u16string& name) {
      std::weak_ptr<bool> alive = alive_;
      return newViewCamWindow(host_, id, name, [this, alive](const ViewerCamWindow* w) {
        if (auto a = alive.lock(); a && *a) desk_->removeCameraViewer(w);
      });
    };
    d.showSendError = host_.showSendError;
    desk_ = std::make_unique<CameraDesk>(std::move(d));

    if (room.btnCam) room.btnCam->onClick = [this](vcl::Ctl*) { desk_->openMyCamera(); };
    if (vcl::PopupMenu* menu = room.form ? room.form->findPopupMenu("ULMenu") : nullptr) {
      if (vcl::MenuItem* item = vcl::findMenuItem(menu->items, "mnuViewWebCam"); item && !item->onClick)
        item->onClick = [this](vcl::MenuItem*) {
          if (const RoomUser* u = room_.model.findUser(room_.model.selectedUserId)) openCameraViewer(*u);
        };
    }
    if (room.form && room.form->hwnd) {
      auto previous = room.form->onMessage;
      std::weak_ptr<bool> alive = alive_;
      room.form->onMessage = [this, previous, alive](unsigned msg, WPARAM w, LPARAM l, LRESULT& result) {
        if (msg == WM_TIMER && (w == kPruneTimer || w == kHookTimer)) {
          if (auto a = alive.lock(); a && *a) w == kPruneTimer ? desk_->pruneCameraViewers() : runTestHooks();
          result = 0;
          return true;
        }
        return previous ? previous(msg, w, l, result) : false;
      };
      SetTimer(room.form->hwnd, kPruneTimer, 300, nullptr);
    }
    if (host_.acceptAllAllowed) startTestHooks();
  }

  ~CameraPart() override {
    *alive_ = false;
    if (room_.form && room_.form->hwnd) {
      KillTimer(room_.form->hwnd, kPruneTimer);
      KillTimer(room_.form->hwnd, kHookTimer);
    }
    desk_->closeCameraWindows();
  }

  void onCameraEvent(const JsonValue& event) override { desk_->onCameraEvent(event); }
  void closeCameraWindows() override { desk_->closeCameraWindows(); }
  void cameraNoLongerAllowed() override {}  // the own window sees it at its next tick
  bool openMyCamera() override {
    if (!room_.loop.closing) desk_->openMyCamera();
    return true;
  }
  bool snapshotCameraWindows(const std::u16string& base) override {
    if (desk_->ownWindow()) desk_->ownWindow()->snapshot(base + u".my.png");
    if (desk_->viewerCount() > 0) desk_->viewer(0)->snapshot(base + u".view.png");
    return true;
  }
  bool openCameraViewer(const RoomUser& user) override {
    if (room_.loop.closing) return true;
    std::weak_ptr<bool> alive = alive_;
    const std::string id = user.id;
    const std::u16string name = user.displayName;
    room_.deferCall([this, alive, id, name] {
      if (auto a = alive.lock(); a && *a) desk_->openCameraViewer(id, name);
    });
    return true;
  }

 private:
  PrivateMedia* media() const { return privateMedia_ ? privateMedia_->media() : nullptr; }

  // The key grants of an encrypted camera: each key goes to a watcher through the verified private
  // conversation with that watcher; unverified watchers get no key and no frame.
  std::unique_ptr<CamGrantsPort> newGrants() {
    CamGrantHost g;
    g.sessionId = room_.session.sessionId;
    g.hasPrivateMedia = host_.hasPrivateMedia;
    g.isVerified = host_.isVerified;
    g.grantCameraKey = [this](const std::string& id, const CamStream& stream, const std::vector<uint8_t>& key,
                              GrantCompletion done) {
      camLog("grant camera key to " + id + " revision " + std::to_string(stream.revision));
      if (PrivateMedia* m = media()) return m->grantCameraKey(id, stream, key, std::move(done));
      done(false);
    };
    g.randomKey = [](std::vector<uint8_t>& key) { return secureRandom(key.data(), key.size()); };
    g.makeCrypto = [](const std::vector<uint8_t>& key) { return makeCameraCrypto(key); };
    CamHttpRequest request = host_.request;
    auto token = host_.privateToken;
    std::weak_ptr<bool> alive = alive_;
    g.postReady = [request, token](const std::string& body, std::function<void()> done) {
      net::RequestOptions o;
      const std::string t = token();
      if (!t.empty()) o.extraHeaders = "X-Ivra-Private-Token: " + t + "\r\n";
      request(
          "POST", "/api/v1/room/video/ready", body, o, [done](const net::Reply&) { done(); },
          std::make_shared<bool>(true));
    };
    // Shown after the state reply that failed is done: the message box runs a message loop in which
    // the camera window (and these grants) may close.
    g.showError = [this, alive](const std::string& text) {
      const std::u16string message = tr(std::u16string(text.begin(), text.end()));
      camLog("camera key: " + text);
      room_.deferCall([this, alive, message] {
        if (auto a = alive.lock(); a && *a) room_.showMessage(message);
      });
    };
    return std::make_unique<CamKeyGrants>(std::move(g));
  }

  void startTestHooks() {
    autoOpen_ = envText("IVRA_CAM_AUTO_OPEN") == "1";
    autoView_ = envText("IVRA_CAM_AUTO_VIEW");
    autoKick_ = envText("IVRA_CAM_AUTO_KICK");
    snapshotPath_ = envText("IVRA_CAM_SNAPSHOT");
    viewSnapshotPath_ = envText("IVRA_CAM_VIEW_SNAPSHOT");
    if ((autoOpen_ || !autoView_.empty()) && room_.form && room_.form->hwnd)
      SetTimer(room_.form->hwnd, kHookTimer, 500, nullptr);
  }

  void runTestHooks() {
    ++hookTicks_;
    if (autoOpen_ && hookTicks_ >= 4 && !desk_->ownWindow()) {
      autoOpen_ = false;
      desk_->openMyCamera();
      camLog("test: own camera opened");
    }
    if (!snapshotPath_.empty() && desk_->ownWindow() && hookTicks_ >= 24) {
      const bool saved = desk_->ownWindow()->snapshot(std::u16string(snapshotPath_.begin(), snapshotPath_.end()));
      camLog(std::string("test: own camera snapshot ") + (saved ? "saved" : "failed"));
      snapshotPath_.clear();
    }
    if (!autoView_.empty()) {
      for (const RoomUser& u : room_.model.users) {
        if (u.username == autoView_ && u.cameraPublishing) {
          camLog("test: viewer opened for " + autoView_);
          autoView_.clear();
          desk_->openCameraViewer(u.id, u.displayName);
          viewOpenedTick_ = hookTicks_;
          break;
        }
      }
    }
    if (!viewSnapshotPath_.empty() && viewOpenedTick_ >= 0 && hookTicks_ - viewOpenedTick_ >= 24 &&
        desk_->viewerCount() > 0) {
      const bool saved = desk_->viewer(0)->snapshot(std::u16string(viewSnapshotPath_.begin(), viewSnapshotPath_.end()));
      camLog(std::string("test: viewer snapshot ") + (saved ? "saved" : "failed"));
      viewSnapshotPath_.clear();
    }
    if (!autoKick_.empty() && desk_->ownWindow()) {
      std::string id;
      for (const RoomUser& u : room_.model.users)
        if (u.username == autoKick_) id = u.id;
      const bool watching = !id.empty() && desk_->ownWindow()->watcherIds().count(id) > 0;
      if (watching && kickSeenTick_ < 0) kickSeenTick_ = hookTicks_;
      if (watching && hookTicks_ - kickSeenTick_ >= 30) {
        camLog("test: kicking " + autoKick_);
        desk_->ownWindow()->kick(id);
        autoKick_.clear();
      }
    }
  }

  bool autoOpen_ = false;
  std::string autoView_, autoKick_, snapshotPath_, viewSnapshotPath_;
  int hookTicks_ = 0, viewOpenedTick_ = -1, kickSeenTick_ = -1;
  RoomWin& room_;
  PrivateMediaRoomPart* privateMedia_ = nullptr;
  CamWindowHost host_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<CameraDesk> desk_;
};

}  // namespace

std::shared_ptr<VideoRouteSink> cameraVideoSink(std::shared_ptr<VideoRoute> route) {
  return cameraRouteSink(std::move(route));
}

void wireCameras() {
  registerRoomFeature(
      [](RoomWin& room) -> std::unique_ptr<RoomFeatures> { return std::make_unique<CameraPart>(room); });
}

}  // namespace app::services
