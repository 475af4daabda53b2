// Gives every room window its cameras: the own camera button, the user menu's "View webcam", the
// camera events, pruning every 300 ms and closing with the room. The windows reach the room, the
// HTTP client and the media-server client through the host built here.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "base/clock.h"
#include "base/secure_wipe.h"
#include "base/text.h"
#include "core/error_texts.h"
#include "core/launch_state.h"
#include "core/net_client.h"
#include "core/net_private_tokens.h"
#include "core/tls_ca_bundle.h"
#include "private_messaging/cam_key_grants.h"
#include "private_messaging/cam_stream.h"
#include "private_messaging/private_chat_room_win32.h"
#include "private_messaging/private_media_facade.h"
#include "private_messaging/private_media_room_win32.h"
#include "program/program_services_win32.h"
#include "resources/asset_pack.h"
#include "resources/language.h"
#include "room_dialogs/dialog_runner.h"
#include "room_window/private_tabs_win32.h"
#include "room_window/room_talk_win32.h"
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

// Timers of the room window beside its own ones (the private tabs blink with 7103).
constexpr UINT_PTR kPruneTimer = 7102;
// Drives runTestHooks every 500 ms. startTestHooks sets it, and only when the room talks to a
// local test server and a setting asks for it.
constexpr UINT_PTR kHookTimer = 7106;
// These ids share one window. SetTimer with an id already in use replaces that timer, and the
// handler installed by CameraPart swallows both of its ids, so a clash would silence the other
// timer's owner.
static_assert(kPruneTimer != kPrivateBlinkTimer && kHookTimer != kPrivateBlinkTimer && kPruneTimer != kJoinBlinkTimer &&
              kHookTimer != kJoinBlinkTimer && kHookTimer != kHousekeepingTimer && kHookTimer != kPollTimer &&
              kHookTimer != kLevelTimer && kHookTimer != kTestLeaveTimer);

// Test runs against a local test server only: IVRA_CAM_AUTO_OPEN=1 opens the own camera once the
// room is up, IVRA_CAM_AUTO_VIEW=NAME[,NAME...] opens the viewer of each once it publishes,
// IVRA_CAM_VIEW_REOPEN=1 closes the first viewer 3 s after it showed a picture and opens it again,
// IVRA_CAM_AUTO_KICK=NAME removes that watcher (15 s after it became one, or once the file
// IVRA_CAM_AUTO_KICK_FILE names exists), IVRA_CAM_SNAPSHOT=PATH saves the own camera window 10 s
// after it opened, IVRA_CAM_STAMP=1 stamps every camera picture and logs each stamp the viewer
// shows (the camera benchmark).
std::string envText(const char* name) {
  // A value of 512 characters or more counts as unset, and unset reads as an empty string, so
  // callers test only for empty.
  const char* v = std::getenv(name);
  return v && std::strlen(v) < 512 ? std::string(v) : std::string();
}

// Builds a new table of functions on each call. Nothing in it refers to a room, so it can be
// handed to a window or used for a single member, as the constructor does with httpRequest.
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
  // The root certificates come from the program's own assets. When the asset is not found, an
  // empty string goes to caBundlePath instead of a null pointer.
  s.caFile = [] {
    size_t size = 0;
    const uint8_t* roots = vcl::findAsset("L:CAROOTS", &size);
    return net::caBundlePath(roots ? std::string(reinterpret_cast<const char*>(roots), size) : std::string());
  };
  // Parses the server's JSON and writes it out again from the parsed stream, so the caller gets
  // the text CamStream produces, or nullopt when it does not parse.
  s.readPublication = [](const JsonValue& p) -> std::optional<std::string> {
    std::optional<CamStream> stream = parseCamStream(p);
    if (!stream) return std::nullopt;
    return stream->toJson();
  };
  s.pendingTeardowns = &pendingCameraTeardowns();
  // Plain media is tied to the address of the server in use, and the stamps depend on it in turn:
  // the environment variable alone has no effect against another server.
  s.plainMediaAllowed = isLocalTestServer(net::baseUrl());
  s.frameStamps = s.plainMediaAllowed && envText("IVRA_CAM_STAMP") == "1";
  return s;
}

// The camera side of one room. host_ holds what the windows may ask of the room, desk_ owns the
// windows' bookkeeping, and alive_ tells late callbacks whether this object may still be used.
class CameraPart final : public RoomFeatures {
 public:
  // The order matters: host_ is filled first because the desk's host copies some of its functions,
  // and desk_ exists before the button, menu and timer handlers that use it are installed. The
  // private media and private chat parts are looked up once, here, so they must already be in
  // room.features.
  explicit CameraPart(RoomWin& room) : room_(room) {
    host_.owner = room.form ? room.form->hwnd : nullptr;
    host_.sessionId = [&room] { return room.session.sessionId; };
    // Gives out a plain copy of the token at each call; the receiver has to wipe it, as postReady
    // does.
    host_.privateToken = [&room] { return std::string(room.session.privateMediaAuthToken.view()); };
    host_.maySendCamera = [&room] { return room.session.sendCamera; };
    host_.hasPrivateMedia = [&room] { return room.features.hasPrivateMedia(); };
    host_.publisherServices = [] { return cameraServices(); };
    host_.request = cameraServices().httpRequest;
    host_.reconnectNow = [&room] { room.reconnectNow(); };
    host_.showSendError = [&room](const std::string& code) { room.showSendError(code); };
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
    // The conversation object is looked up at each call because media() can be null. Without it
    // nobody counts as verified.
    host_.isVerified = [this](const std::string& id) {
      PrivateMedia* m = media();
      return m && m->isVerified(id);
    };
    // Rebuilds the CamStream from the three values parseGrant took out of one. The result is null
    // when there is no private media.
    host_.cameraCrypto = [this](const std::string& id,
                                const CamGrantInfo& g) -> std::shared_ptr<ivra::e2ee::FrameCrypto> {
      PrivateMedia* m = media();
      return m ? m->cameraCrypto(id, CamStream{g.streamId, g.revision, g.active}) : nullptr;
    };
    host_.showSecurityCode = [this](const std::string& id) {
      if (PrivateMedia* m = media()) m->showSecurityCode(id);
    };
    // The conversation owns the peer's camera cipher; a viewing window that ends makes it forget it.
    host_.dropCameraCrypto = [this](const std::string& id) {
      if (PrivateMedia* m = media()) m->dropCameraCrypto(id);
    };
    // The own camera waits for the room's first private-media answer (a session with a private
    // token only): started in the clear it would publish plain video in a room with private media.
    host_.privateMediaPending = [this, &room] {
      // No private media part or no token means there is nothing to wait for. With both, the
      // answer stays true until the media object exists and knows its state.
      if (!privateMedia_ || room.session.privateMediaAuthToken.empty()) return false;
      PrivateMedia* m = media();
      return !m || !m->session().stateKnown();
    };

    CamDeskHost d;
    // Copied once here, while host_.sessionId reads the session at each call.
    d.ownId = room.session.sessionId;
    d.roomClosing = [&room] { return room.loop.closing; };
    d.maySendCamera = host_.maySendCamera;
    d.userPresent = host_.findUser;
    d.knownName = [&room](const std::string& id) {
      auto it = room.model.decorations.find(id);
      return it != room.model.decorations.end() ? it->second.displayName : std::u16string();
    };
    // The closing callback can come after this part is gone, so it checks alive_ before touching
    // desk_. The lock fails once the flag is destroyed, and the value is false while the
    // destructor is still closing windows.
    d.newOwnWindow = [this] {
      std::weak_ptr<bool> alive = alive_;
      return newMyCamWindow(host_, newGrants(), [this, alive] {
        if (auto a = alive.lock(); a && *a) desk_->removeOwnWindow();
      });
    };
    // Guarded like the own window. The callback passes the window's address, which tells the desk
    // which of several viewers to remove.
    d.newViewer = [this](const std::string& id, const std::u16string& name) {
      std::weak_ptr<bool> alive = alive_;
      return newViewCamWindow(host_, id, name, [this, alive](const ViewerCamWindow* w) {
        if (auto a = alive.lock(); a && *a) desk_->removeCameraViewer(w);
      });
    };
    d.showSendError = host_.showSendError;
    desk_ = std::make_unique<CameraDesk>(std::move(d));
    // The private chat keeps (and makes) the direct conversations of the camera peers.
    for (size_t i = 0; i < room.features.size() && !privateChat_; ++i)
      privateChat_ = dynamic_cast<PrivateChatRoom*>(room.features.part(i));
    if (privateChat_) {
      std::weak_ptr<bool> alive = alive_;
      // The private chat asks for the current set each time. A part that is going away answers
      // with an empty set.
      privateChat_->cameraPeers = [this, alive] {
        auto a = alive.lock();
        return a && *a ? desk_->cameraPeers() : std::set<std::string>();
      };
    }

    if (room.btnCam) room.btnCam->onClick = [this](vcl::Ctl*) { desk_->openMyCamera(); };
    if (vcl::PopupMenu* menu = room.form ? room.form->findPopupMenu("ULMenu") : nullptr) {
      // A click handler that is already set on the item is kept.
      if (vcl::MenuItem* item = vcl::findMenuItem(menu->items, "mnuViewWebCam"); item && !item->onClick)
        item->onClick = [this](vcl::MenuItem*) {
          // The selection is resolved at the click, so a user who has left in the meantime opens
          // nothing.
          if (const RoomUser* u = room_.model.findUser(room_.model.selectedUserId)) openCameraViewer(*u);
        };
    }
    if (room.form && room.form->hwnd) {
      // The handler set before is kept by value and called for everything except the two camera
      // timers, so other parts that hook the form keep working.
      auto previous = room.form->onMessage;
      std::weak_ptr<bool> alive = alive_;
      room.form->onMessage = [this, previous, alive](unsigned msg, WPARAM w, LPARAM l, LRESULT& result) {
        if (msg == WM_TIMER && (w == kPruneTimer || w == kHookTimer)) {
          // A timer message can still be queued after KillTimer, hence the check. It is consumed
          // either way and does not reach the previous handler.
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

  // The flag is cleared first, so windows closed below do not call back into desk_. Then the
  // outside callers are cut off: the chat's callback and the timers. The windows close last, while
  // host_ and room_ are still valid.
  ~CameraPart() override {
    *alive_ = false;
    if (privateChat_) privateChat_->cameraPeers = nullptr;
    if (room_.form && room_.form->hwnd) {
      KillTimer(room_.form->hwnd, kPruneTimer);
      KillTimer(room_.form->hwnd, kHookTimer);
    }
    desk_->closeCameraWindows();
  }

  void onCameraEvent(const JsonValue& event) override { desk_->onCameraEvent(event); }
  void closeCameraWindows() override { desk_->closeCameraWindows(); }
  void cameraNoLongerAllowed() override {}  // the own window sees it at its next tick
  // Returns true even when the room is closing and nothing was opened.
  bool openMyCamera() override {
    if (!room_.loop.closing) desk_->openMyCamera();
    return true;
  }
  // Saves the own window and the first viewer only, for example base "shot" gives "shot.my.png"
  // and "shot.view.png". The result is true even if no window was open or a save failed.
  bool snapshotCameraWindows(const std::u16string& base) override {
    if (desk_->ownWindow()) desk_->ownWindow()->snapshot(base + u".my.png");
    if (desk_->viewerCount() > 0) desk_->viewer(0)->snapshot(base + u".view.png");
    return true;
  }
  // Opens the viewer in a deferred call. The id and name are copied because the user reference may
  // no longer be valid by then.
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
    // The completion is called with false at once when there is no private media, so the grant
    // does not stay pending.
    g.grantCameraKey = [this](const std::string& id, const CamStream& stream, const std::vector<uint8_t>& key,
                              GrantCompletion done) {
      camLog("grant camera key to " + id + " revision " + std::to_string(stream.revision));
      if (PrivateMedia* m = media()) return m->grantCameraKey(id, stream, key, std::move(done));
      done(false);
    };
    g.randomKey = [](std::vector<uint8_t>& key) { return secureRandom(key.data(), key.size()); };
    // Works asynchronously and delivers the cipher through the UI queue. It captures nothing of
    // this part, so it does not depend on the part's lifetime.
    g.deriveCrypto = [](const std::vector<uint8_t>& key,
                        std::function<void(std::shared_ptr<ivra::e2ee::FrameCrypto>)> done) {
      const int64_t started = ivra::steadyMs();
      makeCameraCryptoAsync(
          key, [](std::function<void()> f) { net::postToUi(std::move(f)); },
          [started, done](std::shared_ptr<ivra::e2ee::FrameCrypto> cipher) {
            camLog("camera key: own cipher made in " + std::to_string(ivra::steadyMs() - started) + " ms");
            done(std::move(cipher));
          });
    };
    CamHttpRequest request = host_.request;
    auto token = host_.privateToken;
    std::weak_ptr<bool> alive = alive_;
    // Reports readiness with the private token in the headers. The token copy is wiped once the
    // headers are built, and the headers after the request call returns. The completion runs on
    // any reply, including an error, and the flag passed is a new one, not alive_.
    g.postReady = [request, token](const std::string& body, std::function<void()> done) {
      net::RequestOptions o;
      std::string t = token();
      o.extraHeaders = net::privateTokenHeaders({}, t);
      secureWipe(t);
      request(
          "POST", "/api/v1/room/video/ready", body, o, [done](const net::Reply&) { done(); },
          std::make_shared<bool>(true));
      secureWipe(o.extraHeaders);
    };
    // Shown after the state reply that failed is done: the message box runs a message loop in which
    // the camera window (and these grants) may close.
    g.showError = [this, alive](const std::string& text) {
      // Widens the text character by character, which is right for ASCII only, and then translates
      // it.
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
    const std::string views = envText("IVRA_CAM_AUTO_VIEW");
    // Splits at commas and skips empty names. "ann,,bob" gives "ann" from 0 to 3, nothing at 4,
    // then "bob" from 5 to the end at 8.
    for (size_t at = 0; at < views.size();) {
      const size_t comma = std::min(views.find(',', at), views.size());
      if (comma > at) autoView_.insert(views.substr(at, comma - at));
      at = comma + 1;
    }
    reopenView_ = envText("IVRA_CAM_VIEW_REOPEN") == "1";
    autoKick_ = envText("IVRA_CAM_AUTO_KICK");
    kickFile_ = envText("IVRA_CAM_AUTO_KICK_FILE");
    snapshotPath_ = envText("IVRA_CAM_SNAPSHOT");
    viewSnapshotPath_ = envText("IVRA_CAM_VIEW_SNAPSHOT");
    // Only opening, viewing or kicking starts the timer; the snapshot and reopen settings alone do
    // not.
    if ((autoOpen_ || !autoView_.empty() || !autoKick_.empty()) && room_.form && room_.form->hwnd)
      SetTimer(room_.form->hwnd, kHookTimer, 500, nullptr);
  }

  // One call is one tick of 500 ms, so the tick limits below are half seconds: 4 is 2 s, 24 is 12
  // s, 30 is 15 s.
  void runTestHooks() {
    ++hookTicks_;
    if (autoOpen_ && hookTicks_ >= 4 && !desk_->ownWindow()) {
      // Cleared before opening, so a tick that arrives during the call cannot open the camera
      // again.
      autoOpen_ = false;
      desk_->openMyCamera();
      camLog("test: own camera opened");
    }
    // Counted from the start of the timer: the camera opens at tick 4 at the earliest, so tick 24
    // is 10 s later.
    if (!snapshotPath_.empty() && desk_->ownWindow() && hookTicks_ >= 24) {
      const bool saved = desk_->ownWindow()->snapshot(std::u16string(snapshotPath_.begin(), snapshotPath_.end()));
      camLog(std::string("test: own camera snapshot ") + (saved ? "saved" : "failed"));
      snapshotPath_.clear();
    }
    for (const RoomUser& u : room_.model.users) {
      // The name is erased only once its user publishes, so it waits until then and is opened a
      // single time.
      if (!u.cameraPublishing || !autoView_.erase(u.username)) continue;
      camLog("test: viewer opened for " + u.username);
      desk_->openCameraViewer(u.id, u.displayName);
      // Only the first viewer opened starts the wait for the viewer snapshot.
      if (viewOpenedTick_ < 0) viewOpenedTick_ = hookTicks_;
    }
    if (reopenView_) reopenFirstViewer();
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
      // Remembers the first tick at which the user was a watcher. Seen at tick 10, the kick is due
      // at tick 40. With a file name set, the file's existence decides instead of the wait.
      if (watching && kickSeenTick_ < 0) kickSeenTick_ = hookTicks_;
      const bool due = kickFile_.empty() ? hookTicks_ - kickSeenTick_ >= 30
                                         : GetFileAttributesA(kickFile_.c_str()) != INVALID_FILE_ATTRIBUTES;
      if (watching && due) {
        camLog("test: kicking " + autoKick_);
        desk_->ownWindow()->kick(id);
        autoKick_.clear();
      }
    }
  }

  // The first viewer, once it showed a picture for 3 s, is closed and then opened again.
  void reopenFirstViewer() {
    // Second stage: an id is stored only after the viewer was told to close. It waits until no
    // open viewer for that publisher is left, then opens one and switches itself off.
    if (!reopenId_.empty()) {
      for (size_t i = 0; i < desk_->viewerCount(); ++i)
        if (desk_->viewer(i)->publisherId() == reopenId_ && !desk_->viewer(i)->closing()) return;
      camLog("test: viewer reopened for " + reopenId_);
      desk_->openCameraViewer(reopenId_, reopenName_);
      reopenView_ = false;
      return;
    }
    if (desk_->viewerCount() == 0 || desk_->viewer(0)->state() != 2) return;
    if (showingTick_ < 0) showingTick_ = hookTicks_;
    // With the picture first seen at tick 10, the viewer is closed at tick 16.
    if (hookTicks_ - showingTick_ < 6) return;
    ViewerCamWindow* v = desk_->viewer(0);
    // Id and name are stored before close(), because the window may not outlive it and the user
    // may leave before the reopening.
    reopenId_ = v->publisherId();
    const RoomUser* u = room_.model.findUser(reopenId_);
    reopenName_ = u ? u->displayName : std::u16string();
    camLog("test: viewer closed for " + reopenId_);
    v->close();
  }

  bool autoOpen_ = false, reopenView_ = false;
  std::set<std::string> autoView_;
  std::string autoKick_, kickFile_, snapshotPath_, viewSnapshotPath_, reopenId_;
  std::u16string reopenName_;
  // A tick of -1 means that the event has not happened yet.
  int hookTicks_ = 0, viewOpenedTick_ = -1, kickSeenTick_ = -1, showingTick_ = -1;
  RoomWin& room_;
  // This pointer and the next one are borrowed from room.features and stay null when the room has
  // no such part.
  PrivateMediaRoomPart* privateMedia_ = nullptr;
  PrivateChatRoom* privateChat_ = nullptr;
  CamWindowHost host_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Declared last and therefore destroyed first, while host_ and alive_, which its callbacks use,
  // still exist.
  std::unique_ptr<CameraDesk> desk_;
};

}  // namespace

std::shared_ptr<VideoRouteSink> cameraVideoSink(std::shared_ptr<VideoRoute> route) {
  return cameraRouteSink(std::move(route));
}

// Registers a factory that makes one CameraPart for each room it is called with. The features that
// CameraPart searches for have to be in the room before it.
void wireCameras() {
  registerRoomFeature(
      [](RoomWin& room) -> std::unique_ptr<RoomFeatures> { return std::make_unique<CameraPart>(room); });
}

}  // namespace app::services
