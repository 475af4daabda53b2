// The own camera window: device choice, the publisher, the preview, the watcher list with kick,
// pause and resume, view requests (Accept, Reject, Ignore or a standing answer) and, in rooms with
// private media, the key grants.
#include <cstdlib>
#include <set>

#include "base/secure_wipe.h"
#include "base/text.h"
#include "core/net_private_tokens.h"
#include "core/error_texts.h"
#include "resources/language.h"
#include "shell/capture_protection.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/menu.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/progress_marquee.h"
#include "webcam/cam_support.h"
#include "webcam/cam_windows_win32.h"
#include "webcam/my_cam_model.h"

namespace app {

namespace {

constexpr unsigned kTimerId = 7101;
// The shortest time between a recorded stop and the next start; scheduleStart applies it.
constexpr uint32_t kRestartGapMs = 800;
// Glyphs of the form's image list ILCam.
constexpr int kGlyphPause = 1, kGlyphPlay = 2, kGlyphAsk = 3;

// One 100 ms timer drives the window: the click handlers mostly just change flags such as
// startPending_ and paused_, and onTimer then starts the publisher, fetches the preview, polls the
// watcher list and expires requests. State replies come back through onState, which updates the
// list and, when encrypted, passes the watchers to the grants. The grants hold a plain pointer to
// the publisher, so it must be cleared before the publisher is destroyed.
class MyCamWin final : public OwnCamWindow {
 public:
  MyCamWin(const CamWindowHost& host, std::unique_ptr<CamGrantsPort> grants, std::function<void()> detach)
      : host_(host), grants_(std::move(grants)), detach_(std::move(detach)) {}

  ~MyCamWin() override {
    *alive_ = false;
    *requestAlive_ = false;
    if (form_ && form_->hwnd) KillTimer(form_->hwnd, kTimerId);
    // The grants are reset while the publisher still exists, then lose their pointer to it, and
    // only then is the publisher destroyed.
    resetGrants();
    if (grants_) grants_->setPublisher(nullptr);
    publisher_.reset();
  }

  bool build() override {
    form_ = std::make_unique<vcl::Form>();
    if (!form_->loadFromPack("TFRMMYCAM", host_.owner)) return false;
    vcl::setCaptureProtection(form_->hwnd, true);
    // Controls in the form resource that this window does not use are hidden; a name that is not
    // found is skipped.
    for (const char* legacy : {"Button3", "btnStart", "btnStop", "cbx_VideoInput", "cbx_AudioRate", "cbx_AudioInput",
                               "Button2", "GroupBox1", "btnUpdateOSD", "chkRALL", "chkAALL", "Image1", "lblID"}) {
      if (vcl::Ctl* c = form_->findByName(legacy)) c->setVisible(false);
    }
    list_ = form_->findListView("UL");
    btnKick_ = form_->findGlossyBtn("btnKick");
    btnPause_ = form_->findGlossyBtn("btnPause");
    btnDevice_ = form_->findGlossyBtn("btn16");
    btnPerm_ = form_->findGlossyBtn("cmbPerm");
    pnlRequest_ = form_->findPanel("pnlRequest");
    pnlCount_ = form_->findPanel("pnlCount");
    pnlLoading_ = form_->findPanel("pnlLoading");
    lblStat_ = form_->findLabel("lblStat");
    lblRequester_ = form_->findLabel("lblRequester");
    marquee_ = form_->findProgressMarquee("vstprbr1");
    imgPlay_ = form_->findImage("imgPlay");
    panel1_ = form_->findPanel("Panel1");
    // The rest of the class uses these pointers without checking them, so a form lacking one of
    // them must fail here. Controls looked up by name elsewhere are optional and tested where they
    // are used.
    if (!list_ || !btnKick_ || !btnPause_ || !btnDevice_ || !btnPerm_ || !pnlRequest_ || !pnlCount_ || !pnlLoading_ ||
        !lblStat_ || !lblRequester_ || !marquee_ || !imgPlay_ || !panel1_)
      return false;

    list_->setBounds(208, 60, 202, 120);
    pnlLoading_->setBounds(27, 75, pnlLoading_->width(), pnlLoading_->height());
    pnlLoading_->bringToFront();
    lblStat_->setBounds(0, 89, 160, 28);
    lblRequester_->setBounds(24, 12, 165, 13);
    paintBox_ = vcl::addPaintBox(panel1_, panel1_->width(), panel1_->height());
    paintBox_->setBounds(0, 0, panel1_->width(), panel1_->height());
    paintBox_->onPaint = [this](HDC dc, int x, int y, int w, int h) {
      // While paused or before the first frame an empty picture is drawn, so no old frame stays
      // visible.
      if (hasPreview_ && !paused_) {
        drawPicture(dc, x, y, w, h, preview_);
      } else {
        cam::Picture none;
        drawPicture(dc, x, y, w, h, none);
      }
    };
    imgPlay_->bringToFront();
    if (host_.avatars) list_->setImageLists(nullptr, host_.avatars);

    list_->onSelectionChanged = [this](vcl::ListView*) { updateKick(); };
    list_->onItemActivated = [this](vcl::ListView*, int item) {
      // Row numbers can index watchers_ directly because updateWatchers fills the list in the same
      // order.
      if (encrypted_ && item >= 0 && size_t(item) < watchers_.size() && host_.showSecurityCode)
        host_.showSecurityCode(watchers_[size_t(item)].userId);
    };
    btnKick_->setEnabled(false);
    btnKick_->onClick = [this](vcl::Ctl*) { kickSelected(); };
    btnPause_->onClick = [this](vcl::Ctl*) { togglePause(); };
    imgPlay_->onClick = [this](vcl::Ctl*) { togglePause(); };
    for (const char* mover : {"Panel4", "lblTitle", "Image3"}) {
      if (vcl::Ctl* c = form_->findByName(mover))
        c->onMouseDown = [this](vcl::Ctl*, int, int, vcl::MouseButton b) {
          if (b == vcl::MouseButton::Left) form_->beginDragMove();
        };
    }
    if (vcl::Ctl* c = form_->findByName("btnClose")) c->onClick = [this](vcl::Ctl*) { close(); };
    // Answering false leaves the form in place: close() hides it and arranges the removal itself.
    form_->onCloseQuery = [this] {
      close();
      return false;
    };
    // Listing the devices again at each opening of the menu picks up cameras plugged in or removed
    // meanwhile.
    btnDevice_->onBeforePopup = [this](vcl::Ctl*) { rebuildDeviceMenu(); };
    if (vcl::PopupMenu* m = form_->findPopupMenu("PopupMenu2")) {
      // The position in this array is the CamPermission value, so the order must follow the enum:
      // 0 ask, 1 accept, 2 reject.
      const char* names[] = {"AskMe1", "AcceptAll1", "RejectAll1"};
      for (int mode = 0; mode < 3; ++mode) {
        if (vcl::MenuItem* item = vcl::findMenuItem(m->items, names[mode]))
          item->onClick = [this, mode](vcl::MenuItem*) { setPermissionMode(mode); };
      }
    }
    const char* answers[][2] = {{"btnAccept", "accept"}, {"btnReject", "reject"}, {"btnIgnore", "ignore"}};
    for (auto& a : answers) {
      if (vcl::Ctl* c = form_->findByName(a[0])) {
        std::string action = a[1];
        c->onClick = [this, action](vcl::Ctl*) { respondFirst(action); };
      }
    }
    form_->onMessage = [this](unsigned msg, WPARAM w, LPARAM, LRESULT& result) {
      if (msg != WM_TIMER || w != kTimerId) return false;
      onTimer();
      result = 0;
      return true;
    };

    // Accept All at the start needs both the host's permission and the environment variable, whose
    // value is not looked at; otherwise the window starts with Ask Me.
    setPermissionMode(host_.acceptAllAllowed && std::getenv("IVRA_CAM_ACCEPT_ALL") ? kAcceptAll : kAskMe);
    fitRequestPanel();
    if (host_.owner) form_->centerOver(host_.owner);
    std::string error;
    devices_ = cam::listDevices(&error);
    if (devices_.empty()) {
      btnDevice_->setCaption(u"");
      setStatus(error.empty() ? resourceString("UnitMycam_rsNoCam") : errorText(error), false);
    } else {
      // This only schedules the start; the camera itself is opened by a later timer tick.
      selectDevice(0);
    }
    form_->show(SW_SHOW);
    form_->setTimer(kTimerId, 100);
    return true;
  }

  void raise() override {
    if (!form_ || !form_->hwnd || closing_) return;
    if (IsIconic(form_->hwnd)) ShowWindow(form_->hwnd, SW_RESTORE);
    SetWindowPos(form_->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(form_->hwnd);
  }

  // The new generation makes onState discard a reply that is still on its way, and the zeroed
  // lastPoll_ lets the next tick ask again without waiting for the interval.
  void restartGrants() override {
    ++grantGeneration_;
    if (encrypted_ && publisher_ && grants_) grants_->restart();
    lastPoll_ = 0;
  }

  void addRequest(const std::string& requestId, const std::string& fromUserId, const std::u16string& name) override {
    if (closing_ || requestId.empty()) return;
    CamRequest r{requestId, fromUserId, name, now()};
    // With a standing answer the request never enters the queue, so the panel does not open for
    // it.
    if (mode_ != kAskMe) return respond(r, autoAnswer(mode_));
    if (!requests_.add(r)) return;
    refreshRequests();
    if (form_ && form_->hwnd) {
      // SWP_NOACTIVATE brings the window to the top without taking the keyboard focus from what
      // the user is doing; the flash draws attention instead.
      SetWindowPos(form_->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
      FlashWindow(form_->hwnd, TRUE);
    }
  }

  bool encrypted() const override { return encrypted_; }
  bool closing() const override { return closing_; }
  bool paused() const override { return paused_; }
  bool snapshot(const std::u16string& path) override { return form_ && form_->snapshot(path); }
  std::set<std::string> watcherIds() const override {
    std::set<std::string> ids;
    for (const CamWatcher& w : watchers_) ids.insert(w.userId);
    return ids;
  }

 private:
  uint32_t now() const { return host_.tick ? host_.tick() : GetTickCount(); }
  bool privateMedia() const { return host_.hasPrivateMedia && host_.hasPrivateMedia(); }
  bool privateMediaPending() const { return host_.privateMediaPending && host_.privateMediaPending(); }

  // The private token travels in the extra headers, and both local copies are wiped as soon as the
  // call has been handed over. requestAlive_ goes along with the request and turns false in the
  // destructor.
  void request(const char* method, const std::string& path, const std::string& body, net::ReplyCallback cb) {
    net::RequestOptions o;
    std::string token = host_.privateToken ? host_.privateToken() : std::string();
    o.extraHeaders = net::privateTokenHeaders({}, token);
    secureWipe(token);
    if (host_.request) host_.request(method, path, body, o, std::move(cb), requestAlive_);
    secureWipe(o.extraHeaders);  // the request keeps its own copy
  }

  void setStatus(const std::u16string& text, bool busy) {
    // The timer calls this up to ten times a second, so an unchanged status must not repaint the
    // form. statusSet_ lets the very first call through, even one with an empty text that equals
    // the initial value.
    if (statusSet_ && text == status_ && busy == busy_) return;
    statusSet_ = true;
    status_ = text;
    busy_ = busy;
    lblStat_->setCaption(text);
    marquee_->setVisible(busy);
    pnlLoading_->setVisible(!text.empty());
    if (!text.empty()) pnlLoading_->bringToFront();
    form_->invalidate();
  }

  void repaint() {
    if (paintBox_) paintBox_->invalidate();
  }

  void rebuildDeviceMenu() {
    // The menu items capture positions in devices_, so the list and the menu have to be rebuilt
    // together.
    devices_ = cam::listDevices();
    vcl::PopupMenu* menu = form_->findPopupMenu("PopupMenu1");
    if (!menu) return;
    menu->clear();
    if (devices_.empty()) {
      vcl::MenuItem* none = menu->addItem(resourceString("UnitMycam_rsNoCam"), -1, nullptr);
      none->Enabled = false;
      return;
    }
    for (size_t i = 0; i < devices_.size(); ++i) {
      vcl::MenuItem* item =
          menu->addItem(devices_[i].name, -1, [this, i](vcl::MenuItem*) { selectDevice(static_cast<int>(i)); });
      // The current device is recognised by id, since its position may have changed with the new
      // listing.
      item->Checked = devices_[i].id == deviceId_;
    }
  }

  void selectDevice(int index) {
    if (closing_ || index < 0 || size_t(index) >= devices_.size()) return;
    deviceIndex_ = index;
    deviceId_ = devices_[size_t(index)].id;
    btnDevice_->setCaption(devices_[size_t(index)].name);
    // The stop time is recorded only when a publisher was really dropped; a first selection
    // therefore starts without the gap.
    if (publisher_) {
      dropPublisher();
      lastStop_ = now();
    }
    btnPause_->ImageIdx = kGlyphPause;
    btnPause_->invalidate();
    imgPlay_->setVisible(false);
    paused_ = false;
    scheduleStart();
  }

  // Sets the earliest start time and returns; onTimer does the start. With a stop at tick 10000
  // and a call at 10300, the 800 ms gap is not over, so startTime_ becomes 10800. A lastStop_ of 0
  // means nothing has been stopped yet.
  void scheduleStart() {
    startPending_ = true;
    startTime_ = now();
    if (lastStop_ != 0 && now() - lastStop_ < kRestartGapMs) startTime_ = lastStop_ + kRestartGapMs;
    failureShown_ = false;
    hasPreview_ = false;
    repaint();
    setStatus(tr(u"Loading ..."), true);
  }

  void dropPublisher() {
    if (grants_) grants_->setPublisher(nullptr);
    publisher_.reset();
  }

  // Unlike restartGrants, this resets the grants even without a publisher. It depends on
  // encrypted_ still describing the publication that is ending, so call it before that flag
  // changes.
  void resetGrants() {
    ++grantGeneration_;
    lastPoll_ = 0;
    if (encrypted_ && grants_) grants_->reset();
  }

  void onTimer() {
    if (closing_ || !form_) return;
    // Checked on every tick, so losing the right to send closes the window in the middle of a
    // broadcast too.
    if (host_.maySendCamera && !host_.maySendCamera()) return onNotAllowed();
    // The room turned private media on while the camera ran in the clear: it starts again encrypted.
    if (publisher_ && !encrypted_ && !paused_ && !startPending_ && privateMedia()) {
      camLog("camera: private media on, publishing encrypted");
      dropPublisher();
      scheduleStart();
    }
    // Until the room's private media is known nothing starts: a camera started in the clear in a
    // room with private media would send plain video until it is started again.
    if (startPending_ && !paused_ && static_cast<int32_t>(now() - startTime_) >= 0 && !privateMediaPending()) {
      startPending_ = false;
      // The order matters: the reset still needs the old encrypted_ value, and the old publisher
      // is gone before the new one is constructed, so the two do not exist side by side.
      resetGrants();
      encrypted_ = privateMedia();
      dropPublisher();
      publisher_ =
          std::make_unique<CamPublisher>(host_.publisherServices ? host_.publisherServices() : CamServices{},
                                         host_.sessionId ? host_.sessionId() : std::string(),
                                         host_.privateToken ? host_.privateToken() : std::string(), encrypted_);
      // The grants get the publisher before it starts, so they are attached by the time it goes
      // live.
      if (encrypted_ && grants_) grants_->setPublisher(publisher_.get());
      publisher_->start(deviceId_);
    }
    if (publisher_ && !paused_) {
      publisher_->tick();
      const int32_t st = publisher_->state();
      if (st == CamPublisher::kFailed) {
        // failureShown_ limits the reset and the repaint to the first tick that sees the failure;
        // scheduleStart and a pause clear it. The error text is passed on each tick, and setStatus
        // drops repeats.
        if (!failureShown_) {
          resetGrants();
          failureShown_ = true;
          hasPreview_ = false;
          repaint();
        }
        setStatus(errorText(publisher_->lastError()), false);
      } else {
        if (publisher_->takePreview(preview_, previewCounter_)) {
          hasPreview_ = true;
          repaint();
        }
        if (publisher_->reconnecting())
          setStatus(tr(u"Reconnecting ..."), true);
        else if (st == CamPublisher::kLive && hasPreview_)
          setStatus(u"", false);
        else
          setStatus(tr(u"Loading ..."), true);
        // Encrypted rooms ask more often because their replies also feed the grants. A lastPoll_
        // of 0 skips the wait, but a second request is not sent while one is in flight.
        const uint32_t interval = encrypted_ ? 900 : 2000;
        if (st == CamPublisher::kLive && !pollInFlight_ && (lastPoll_ == 0 || now() - lastPoll_ >= interval))
          pollState();
        // A publication that is no longer live must not keep its grants, for instance while the
        // publisher reconnects.
        if (encrypted_ && st != CamPublisher::kLive && grants_ && grants_->hasPublication()) resetGrants();
      }
    }
    // This stands outside the publisher branch, so requests expire during a pause or without a
    // camera as well.
    if (requests_.expire(now())) refreshRequests();
  }

  void onNotAllowed() {
    if (host_.showSendError) host_.showSendError("camera-not-allowed");
    close();
  }

  void pollState() {
    pollInFlight_ = true;
    // Zero is reserved for "poll at once", so a clock that reads 0 is stored as 1.
    lastPoll_ = now() == 0 ? 1 : now();
    const uint32_t gen = grantGeneration_;
    const std::string sid = host_.sessionId ? host_.sessionId() : std::string();
    // The reply may arrive after the window is gone, so the callback looks at the flag through a
    // weak pointer before it touches any member.
    std::weak_ptr<bool> alive = alive_;
    request("GET", "/api/v1/room/video/state?sessionId=" + net::percentEncode(sid), "",
            [this, alive, gen](const net::Reply& reply) {
              auto a = alive.lock();
              if (a && *a) onState(reply, gen);
            });
  }

  void onState(const net::Reply& reply, uint32_t gen) {
    // Cleared before the early returns below; otherwise one discarded reply would stop the polling
    // for good.
    pollInFlight_ = false;
    // A generation mismatch means the grants were reset or restarted after this request was sent,
    // so its watcher list may still hold someone just kicked.
    if (closing_ || paused_ || gen != grantGeneration_) return;
    if (reply.status == 401) {
      if (host_.reconnectNow) host_.reconnectNow();
      return;
    }
    if (reply.ok() && reply.json.isObject()) {
      updateWatchers(reply.json);
      if (encrypted_ && grants_) {
        std::vector<std::string> ids;
        for (const CamWatcher& w : watchers_) ids.push_back(w.userId);
        grants_->sync(reply.json, ids);
      }
    } else if (encrypted_ && publisher_ && grants_) {
      // A failed or malformed reply does not confirm who is watching, so the subscribers are
      // blocked instead of synced. The list on screen keeps its last content.
      grants_->blockSubscribers();
    }
  }

  void updateWatchers(const JsonValue& state) {
    std::vector<CamWatcher> next = parseWatchers(state, host_.sessionId ? host_.sessionId() : std::string());
    // The comparison covers names, avatars and order; leaving on equality spares the list a
    // rebuild on every poll.
    if (next == watchers_) return;
    std::string selected;
    const int sel = list_->selectedIndex();
    // The selected user's id must be read before watchers_ is replaced, because the row number
    // belongs to the old list. If that user has left, nothing is reselected and updateKick settles
    // the button.
    if (sel >= 0 && size_t(sel) < watchers_.size()) selected = watchers_[size_t(sel)].userId;
    watchers_ = std::move(next);
    list_->clear();
    int reselect = -1;
    for (size_t i = 0; i < watchers_.size(); ++i) {
      list_->addItem(watchers_[i].userName, watchers_[i].avatar);
      if (watchers_[i].userId == selected) reselect = static_cast<int>(i);
    }
    if (reselect >= 0) list_->selectItem(reselect);
    updateKick();
  }

  void updateKick() {
    const int sel = list_->selectedIndex();
    btnKick_->setEnabled(sel >= 0 && size_t(sel) < watchers_.size());
  }

  void kickSelected() {
    const int sel = list_->selectedIndex();
    if (sel >= 0 && size_t(sel) < watchers_.size()) kick(watchers_[size_t(sel)].userId);
  }

  // A kick moves the camera to a new key: the removed watcher's key no longer opens frames.
  bool kick(const std::string& userId) override {
    if (closing_ || userId.empty()) return false;
    camLog("kick " + userId);
    // The grants are reset before the request goes out, without waiting for the server. They
    // restart on any reply, a refusal included, since otherwise the remaining watchers would stay
    // without keys. The returned true means only that the request was handed over.
    resetGrants();
    const std::string body =
        "{\"sessionId\":" + jsonQuote(host_.sessionId()) + ",\"userId\":" + jsonQuote(userId) + "}";
    std::weak_ptr<bool> alive = alive_;
    request("POST", "/api/v1/room/camera/watcher-remove", body, [this, alive](const net::Reply&) {
      auto a = alive.lock();
      if (a && *a) restartGrants();
    });
    return true;
  }

  // Pausing stops the publisher but keeps the object, which onTimer then leaves alone. Resuming
  // throws it away and goes through scheduleStart, so a quick pause and resume still observes the
  // restart gap.
  void togglePause() {
    if (closing_ || deviceId_.empty()) return;
    if (paused_) {
      btnPause_->ImageIdx = kGlyphPause;
      btnPause_->invalidate();
      imgPlay_->setVisible(false);
      dropPublisher();
      paused_ = false;
      scheduleStart();
      return;
    }
    paused_ = true;
    // Cancels a start that has been scheduled but not yet carried out.
    startPending_ = false;
    resetGrants();
    if (publisher_) publisher_->stop(true);
    lastStop_ = now();
    hasPreview_ = false;
    failureShown_ = false;
    btnPause_->ImageIdx = kGlyphPlay;
    btnPause_->invalidate();
    imgPlay_->setVisible(true);
    imgPlay_->bringToFront();
    setStatus(u"", false);
    repaint();
  }

  void setPermissionMode(int mode) {
    mode_ = mode;
    static const char16_t* captions[] = {u"Ask Me", u"Accept All", u"Reject All"};
    btnPerm_->setCaption(tr(captions[mode]));
    // The three mode glyphs follow each other in the image list, so Reject All (2) shows glyph 3 +
    // 2 = 5.
    btnPerm_->ImageIdx = kGlyphAsk + mode;
    btnPerm_->invalidate();
    if (vcl::PopupMenu* m = form_->findPopupMenu("PopupMenu2")) {
      const char* names[] = {"AskMe1", "AcceptAll1", "RejectAll1"};
      for (int i = 0; i < 3; ++i)
        if (vcl::MenuItem* item = vcl::findMenuItem(m->items, names[i])) item->Checked = i == mode;
    }
    // Switching to a standing answer also settles the requests already waiting.
    if (mode != kAskMe) respondAll(autoAnswer(mode));
  }

  // Label and count are written only when a request exists; with none left the panel is hidden and
  // the window shrinks.
  void refreshRequests() {
    if (const CamRequest* first = requests_.oldest()) {
      lblRequester_->setCaption(resourceString("UnitMain_rsRequestBy") + first->name);
      pnlCount_->setCaption(utf8ToUtf16(std::to_string(requests_.size())));
    }
    pnlRequest_->setVisible(!requests_.empty());
    fitRequestPanel();
  }

  void fitRequestPanel() {
    const int height = myCamClientHeight(!requests_.empty());
    // appliedHeight_ begins at 0, which matches neither height, so the first call sets the size
    // and later ones act only on a change.
    if (height == appliedHeight_) return;
    appliedHeight_ = height;
    form_->setClientSize(kMyCamClientWidth, height);
  }

  // The buttons answer the oldest request, the one whose name the panel shows; the next in line
  // then takes its place.
  void respondFirst(const std::string& action) {
    CamRequest r;
    if (!requests_.takeFirst(r)) return;
    respond(r, action);
    refreshRequests();
  }

  void respondAll(const std::string& action) {
    for (const CamRequest& r : requests_.takeAll()) respond(r, action);
    refreshRequests();
  }

  // Every answer is sent to the server, "ignore" included. Accepting restarts the grants at once,
  // and the reply to any answer other than a handled 401 restarts them again, so the watcher list
  // is fetched anew after the server has acted.
  void respond(const CamRequest& r, const std::string& action) {
    if (action == "accept") {
      // The accepted request is a new viewing window, without the key an earlier one had.
      if (encrypted_ && grants_) grants_->forgetGrant(r.fromUserId);
      restartGrants();
    }
    const std::string body = "{\"sessionId\":" + jsonQuote(host_.sessionId()) +
                             ",\"requestId\":" + jsonQuote(r.requestId) + ",\"action\":" + jsonQuote(action) + "}";
    std::weak_ptr<bool> alive = alive_;
    request("POST", "/api/v1/room/camera/respond", body, [this, alive](const net::Reply& reply) {
      auto a = alive.lock();
      if (!a || !*a || closing_) return;
      if (reply.status == 401 && host_.reconnectNow) return host_.reconnectNow();
      restartGrants();
    });
  }

  void close() {
    if (closing_) return;
    closing_ = true;
    if (publisher_) publisher_->stop(false);
    if (form_) form_->hide();
    // close() runs inside the window's own click, close-query and timer handlers, so detaching is
    // posted to happen after they return. The posted function holds copies and the weak flag
    // instead of this, and does nothing if the window has been destroyed by then.
    std::weak_ptr<bool> alive = alive_;
    auto detach = detach_;
    auto post = host_.postToUi;
    if (post)
      post([alive, detach] {
        auto a = alive.lock();
        if (a && *a && detach) detach();
      });
  }

  CamWindowHost host_;
  std::unique_ptr<CamGrantsPort> grants_;
  std::function<void()> detach_;
  // Two flags with the same life: alive_ is tested by this class's own callbacks, requestAlive_ is
  // given to the host with each request.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<bool> requestAlive_ = std::make_shared<bool>(true);
  std::unique_ptr<vcl::Form> form_;
  std::unique_ptr<CamPublisher> publisher_;
  std::vector<cam::DeviceEntry> devices_;
  int deviceIndex_ = -1;
  // Empty until a device is chosen; togglePause does nothing while it is.
  std::u16string deviceId_;
  vcl::ListView* list_ = nullptr;
  vcl::GlossyBtn *btnKick_ = nullptr, *btnPause_ = nullptr, *btnDevice_ = nullptr, *btnPerm_ = nullptr;
  vcl::Panel *pnlRequest_ = nullptr, *pnlCount_ = nullptr, *pnlLoading_ = nullptr, *panel1_ = nullptr;
  vcl::Label *lblStat_ = nullptr, *lblRequester_ = nullptr;
  vcl::ProgressMarquee* marquee_ = nullptr;
  vcl::Image* imgPlay_ = nullptr;
  vcl::PaintBox* paintBox_ = nullptr;
  int appliedHeight_ = 0;
  std::u16string status_;
  bool busy_ = false, statusSet_ = false;
  cam::Picture preview_;
  uint32_t previewCounter_ = 0;
  bool hasPreview_ = false, closing_ = false, paused_ = false, startPending_ = false, failureShown_ = false,
       pollInFlight_ = false, encrypted_ = false;
  // Tick times in milliseconds, with 0 as a special value: no stop recorded for lastStop_, poll at
  // the next chance for lastPoll_. grantGeneration_ only counts up and is compared for equality.
  uint32_t startTime_ = 0, lastStop_ = 0, lastPoll_ = 0, grantGeneration_ = 0;
  int mode_ = kAskMe;
  // Kept in step with the rows of list_, which is what lets a selected row be turned into a user
  // id.
  std::vector<CamWatcher> watchers_;
  CamRequestQueue requests_;
};

}  // namespace

std::unique_ptr<OwnCamWindow> newMyCamWindow(const CamWindowHost& host, std::unique_ptr<CamGrantsPort> grants,
                                             std::function<void()> detach) {
  // The constructor only stores its arguments; build() has to succeed before the window can be
  // used.
  return std::make_unique<MyCamWin>(host, std::move(grants), std::move(detach));
}

}  // namespace app
