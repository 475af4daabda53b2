/*
 * Carries camera pictures from the capture to the media server and keeps that path going.
 * PubCore::onFrame keeps the newest picture for takePreview and, once live and, if encrypted,
 * keyed, encodes, encrypts and sends it. Impl runs the control side: capture, token, connection,
 * publishing, then the ready report. After a lost connection it waits and goes back to the token
 * step while the capture runs on. Both sides meet in PubCore under frameMutex and codecMutex, and
 * the generation number discards replies and events of earlier attempts. The owner must call tick
 * regularly, or retries and timeouts do not happen.
 */
#include "webcam/cam_publisher.h"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "base/secure_wipe.h"
#include "core/net_private_tokens.h"
#include "e2ee/frame_crypto.h"
#include "webcam/cam_support.h"
#include "webcam/cpu_time.h"
#include "webcam/frame_convert.h"
#include "webcam/frame_stamp.h"

namespace app {

namespace {

constexpr uint32_t kRetryDelayMs = 1500;
constexpr uint32_t kLossWindowMs = 60000;
// Counts the losses that are retried: three within the window each lead to a retry, and the fourth
// ends the camera.
constexpr size_t kLossesBeforeFatal = 3;
constexpr uint32_t kNoFramesMs = 6000;
constexpr uint32_t kPublishTimeoutMs = 20000;
constexpr int64_t kKeyFrameIntervalMs = 4000;
constexpr int kTargetKbps = 350;

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// --- PubCore ---

PubCore::PubCore(std::function<int64_t()> steadyMs, std::function<void(const std::string&)> log)
    : now_(std::move(steadyMs)), log_(std::move(log)) {}

PubCore::~PubCore() {
  // Waits for a frame still being encoded before the cipher is closed.
  std::lock_guard<std::mutex> lock(codecMutex);
  if (cipher) cipher->close();
}

// Works in two stages under separate locks: frameMutex covers the stored picture and the
// connection, codecMutex the slower encoding and sending, so takePreview does not wait for the
// encoder.
void PubCore::onFrame(const uint8_t* i420, int64_t timestampMs) {
  std::shared_ptr<CamConnection> client;
  std::vector<uint8_t> stamped;
  uint32_t sequence = 0;
  {
    std::lock_guard<std::mutex> lock(frameMutex);
    // Counted and stored before the live check, so the preview also works while the camera is
    // still connecting.
    sequence = ++frameCount;
    if (stampFrames) {
      stamped.assign(i420, i420 + kCamPictureBytes);
      cam::writeFrameStamp(stamped.data(), kCamWidth, kCamHeight,
                           {sequence, static_cast<uint32_t>(static_cast<uint64_t>(now_()))});
      // From here on the preview and the encoder both use the stamped copy, which lives until the
      // function returns.
      i420 = stamped.data();
    }
    latest.assign(i420, i420 + kCamPictureBytes);
    // This copy keeps the connection alive through the send, even if dropConnection clears the
    // shared pointer meanwhile.
    client = sending;
  }
  // Measured after this frame's whole path: capture, encode, encrypt and send.
  struct CpuReport {
    bool on;
    uint32_t sequence;
    const std::function<void(const std::string&)>& log;
    // A destructor, so it reports on every return below. The object is declared before the codec
    // lock and therefore logs after that lock is released.
    ~CpuReport() {
      if (on && sequence % 15 == 0)
        log("stamp cpu #" + std::to_string(sequence) + " thread=" + std::to_string(cam::threadCpuMs()) +
            " process=" + std::to_string(cam::processCpuMs()));
    }
  } report{stampFrames, sequence, log_};
  if (!live.load() || !client) return;

  std::lock_guard<std::mutex> lock(codecMutex);
  // With encryption required, nothing is even encoded until a cipher is set and its key is ready,
  // so no plain picture can be sent.
  if (encryptionRequired && !(cipher && keyReady)) return;
  if (!encoder.isOpen() && !encoder.init(kTargetKbps)) return;
  // Taken from the first frame that passes the checks above, not from the start of the capture, so
  // RTP time begins at 0 there.
  if (firstTimestamp < 0) firstTimestamp = timestampMs;
  const int64_t now = now_();
  // The request is cleared before encoding, so one that arrives during encoding stays set for the
  // next frame. The failure paths below set it again.
  const bool wanted = keyFrameWanted.exchange(false);
  // Zero means that no key frame counts as sent yet.
  const bool force = wanted || lastKeyFrameMs == 0 || now - lastKeyFrameMs > kKeyFrameIntervalMs;

  std::vector<uint8_t> out;
  try {
    bool keyFrame = false;
    if (!encoder.encode(i420, force, timestampMs, out, keyFrame) || out.empty()) {
      if (force) keyFrameWanted = true;
      return;
    }
    if (encryptionRequired) {
      if (!cipher) {
        secureWipe(out);
        return;
      }
      std::vector<uint8_t> sealed = cipher->encrypt(std::span<const uint8_t>(out.data(), out.size()));
      // The unencrypted encoding is wiped before its buffer is replaced by the sealed one.
      secureWipe(out);
      out = std::move(sealed);
    }
    if (keyFrame) lastKeyFrameMs = now;
    // RTP video time runs at 90 ticks per millisecond: capture times 1000 and 1066 give 0 and
    // 5940. The product is cut to 32 bits, so it wraps as RTP timestamps do.
    const uint32_t rtpTs = static_cast<uint32_t>(static_cast<uint64_t>(timestampMs - firstTimestamp) * 90u);
    if (client->sendVideo(out.data(), out.size(), rtpTs)) {
      ++sentFrames;
      if (sentFrames == 1 || sentFrames % 150 == 0)
        log_("sent video frame #" + std::to_string(sentFrames) + " (" + std::to_string(out.size()) + " bytes" +
             (keyFrame ? ", key)" : ")"));
    } else {
      // Later frames would build on one the viewers did not get, so the next must be a key frame.
      keyFrameWanted = true;
      lastKeyFrameMs = 0;
    }
  } catch (const std::exception&) {
    keyFrameWanted = true;
  }
  // Also reached after an exception, when the buffer may still hold the unencrypted encoding.
  secureWipe(out);
}

// --- CamPublisher ---

struct CamPublisher::Impl : std::enable_shared_from_this<CamPublisher::Impl> {
  CamServices services;
  std::string sessionId;
  std::string privateToken;
  bool encrypted = false;
  std::optional<JsonValue> publication;  // the token reply's encrypted publication
  std::string publicationJson;           // its "streamId" and "revision" members
  // Cleared by the publisher's destructor; reply handlers and posted events check it before they
  // touch this object.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  std::shared_ptr<PubCore> core;
  std::unique_ptr<CamSource> capture;
  std::shared_ptr<CamConnection> client;
  int32_t state = kIdle;
  bool reconnecting = false, tokenRequested = false, retryPending = false, connected = false, canPublish = false,
       publishing = false;
  std::u16string deviceId;
  // Raised by each token request and each dropped connection. Work started under an older value is
  // ignored when it comes back.
  int64_t generation = 0;
  std::string lastError;
  uint32_t tokenRequestTime = 0, retryTime = 0, frameChangeTime = 0, lastFrameCount = 0;
  std::vector<uint32_t> lossTimes;

  uint32_t now() const { return services.tick(); }
  void log(const std::string& line) const {
    if (services.log)
      services.log(line);
    else
      camLog(line);
  }

  // A request with the private token's header line, which is wiped once the request took its copy.
  void request(const char* path, const std::string& body, net::ReplyCallback callback, net::AliveFlag flag) {
    net::RequestOptions o;
    o.extraHeaders = net::privateTokenHeaders({}, privateToken);
    services.httpRequest("POST", path, body, o, std::move(callback), std::move(flag));
    secureWipe(o.extraHeaders);
  }

  template <typename F>
  net::ReplyCallback replyHandler(F handler) {
    // Weak, so a pending request does not keep a destroyed publisher's state alive. The handler
    // gets the generation of the time of asking and must compare it itself.
    std::weak_ptr<Impl> weak = weak_from_this();
    const int64_t gen = generation;
    return [weak, gen, handler = std::move(handler)](const net::Reply& reply) {
      auto self = weak.lock();
      if (self && *self->alive) handler(*self, reply, gen);
    };
  }

  void post(const char* path, const std::string& body, net::ReplyCallback callback) {
    request(path, body, std::move(callback), alive);
  }

  void start(const std::u16string& device) {
    if (state == kStarting || state == kLive) return;
    // Only an idle or failed camera gets here; what is left of the last session is dropped without
    // a stop request.
    stopSession(false, false);
    state = kStarting;
    lastError.clear();
    lossTimes.clear();
    reconnecting = false;
    deviceId = device;
    core->live = false;
    core->keyFrameWanted = true;
    {
      // The timing is reset before the capture starts, so its first frame cannot be measured
      // against the previous session.
      std::lock_guard<std::mutex> lock(core->codecMutex);
      core->firstTimestamp = -1;
      core->lastKeyFrameMs = 0;
    }
    lastFrameCount = 0;
    frameChangeTime = now();
    log("camera: start");
    if (!capture) capture = services.newCapture();
    // The callback holds the core, not Impl, so a late frame still finds valid memory after the
    // publisher is gone.
    std::shared_ptr<PubCore> c = core;
    const bool started =
        capture && capture->start(deviceId, 15, [c](const uint8_t* i420, int64_t ts) { c->onFrame(i420, ts); });
    // The token is requested only once the capture has started, so a device that cannot be opened
    // costs no server request.
    if (started) return requestToken();
    std::string code = capture ? capture->lastError() : std::string();
    fail(code.empty() ? cam::kErrOpenFailed : code);
  }

  void requestToken() {
    ++generation;
    // The publish timeout runs from here and covers the token reply, the connection and the
    // publishing together.
    tokenRequestTime = now();
    // Makes stopSession tell the server about the end of this session.
    tokenRequested = true;
    connected = canPublish = publishing = false;
    log(reconnecting ? "camera: token (reconnect)" : "camera: token");
    std::string body = "{\"sessionId\":" + jsonQuote(sessionId);
    if (encrypted) body += ",\"cameraEncryption\":" + jsonQuote(kCamEncryption);
    body += "}";
    post("/api/v1/room/video/token", body,
         replyHandler([](Impl& self, const net::Reply& reply, int64_t gen) { self.onToken(reply, gen); }));
  }

  bool acceptableUrl(const std::string& url) const {
    if (startsWith(url, "wss://")) return true;
    return startsWith(url, "ws://") && services.plainMediaAllowed;
  }

  void onToken(const net::Reply& reply, int64_t gen) {
    if (gen != generation || state != kStarting) return;
    if (!reply.ok()) {
      const std::string code = reply.errorCode();
      const int s = reply.status;
      // No transport, a timeout or an unavailable gateway may pass, so these are retried as a
      // loss. Another error, such as 403, ends the camera at once.
      if (!reply.transportOk || s == 408 || s == 502 || s == 503 || s == 504)
        return onLoss("video token " + code, code);
      return fail(code);
    }
    const std::string url = reply.json.getString("url");
    std::string token = reply.json.getString("token");
    if (encrypted) {
      // A publication belongs to one token reply, so the old one is discarded even if the new
      // reply brings none; an encrypted camera then cannot connect.
      publication.reset();
      publicationJson.clear();
      const JsonValue* p = reply.json.find("encryptedPublication");
      if (p && p->isObject() && services.readPublication) {
        if (std::optional<std::string> members = services.readPublication(*p)) {
          publication = *p;
          publicationJson = *members;
        }
      }
    }
    // The token must be for this session's camera identity: session "abc" accepts only
    // "abc:camera".
    const bool usable = !url.empty() && !token.empty() && reply.json.getString("identity") == sessionId + ":camera" &&
                        (!encrypted || publication);
    if (usable && !acceptableUrl(url)) {
      log("camera: token refused: media server address is not wss");
    } else if (usable) {
      connect(url, token);
      secureWipe(token);
      return;
    }
    secureWipe(token);
    fail("livekit-camera-token-unavailable");
  }

  // Media-server events run on the UI thread, only for the connection they belong to.
  template <typename F>
  auto posted(F handler) {
    // The generation is captured when the callback is made, so connect must run under the
    // generation of its own token request.
    std::weak_ptr<Impl> weak = weak_from_this();
    const int64_t gen = generation;
    auto postToUi = services.postToUi;
    return [weak, gen, postToUi, handler](auto&&... args) {
      // The arguments are copied, since the caller's references may be gone when the UI thread
      // runs this. The checks are made there too, so events already queued when a connection is
      // dropped have no effect.
      postToUi([weak, gen, handler, args...]() {
        auto self = weak.lock();
        if (!self || !*self->alive || self->generation != gen) return;
        handler(*self, args...);
      });
    };
  }

  void connect(const std::string& url, const std::string& token) {
    client = services.newConnection();
    lk::Client::Callbacks cb;
    cb.onJoined = posted([](Impl& self, const std::string&, const std::string&, bool) {
      self.connected = true;
      self.publishVideo();
    });
    cb.onDisconnected = posted(
        [](Impl& self, const std::string& reason) { self.onLoss("closed: " + reason, "camera-publish-failed"); });
    cb.onCanPublish = posted([](Impl& self, bool allowed) {
      if (allowed) {
        self.canPublish = true;
        self.publishVideo();
      } else if (self.state == kStarting || self.state == kLive) {
        // A refused permission would be refused again, so it fails instead of going through the
        // retry path.
        self.fail("camera-start-not-allowed");
      }
    });
    cb.onTrackOpen = posted([](Impl& self, lk::Kind kind) {
      if (kind == lk::Kind::Video) self.onPublished();
    });
    cb.onPublishError = posted([](Impl& self, lk::Kind kind, const std::string&) {
      if (kind == lk::Kind::Video) self.onLoss("publish lost", "camera-publish-failed");
    });
    // Weak, because the core holds the connection while live and a strong pointer back could keep
    // both alive. The request only sets a flag, so it needs no trip to the UI thread.
    std::weak_ptr<PubCore> weakCore = core;
    cb.onKeyFrameRequest = [weakCore] {
      if (auto c = weakCore.lock()) c->keyFrameWanted = true;
    };
    auto logFn = services.log;
    cb.onLog = [logFn](const std::string& line) {
      if (logFn)
        logFn("lk: " + line);
      else
        camLog("lk: " + line);
    };
    lk::Client::Options o;
    o.url = url;
    o.token = token;
    // A certificate file matters only for a TLS address.
    if (startsWith(url, "wss:") && services.caFile) o.caFile = services.caFile();
    o.autoSubscribe = false;
    log("camera: connecting to " + url);
    try {
      client->connect(o, cb);
    } catch (const std::system_error&) {
      onLoss("connect failed", "camera-publish-failed");
    }
    secureWipe(o.token);
  }

  void publishVideo() {
    // Joining and the publish permission can arrive in either order and each calls this; the
    // second of them publishes, and the flag stops repeats.
    if (!client || !connected || !canPublish || publishing) return;
    publishing = true;
    log("camera: publishing video");
    // Sent before the track is published, so an encrypted track starts with nobody allowed until
    // setSubscribers names the watchers.
    if (encrypted) client->setSubscriptionPermission({});
    client->publishVideo(kCamWidth, kCamHeight, encrypted);
  }

  void onPublished() {
    if (state != kStarting || !client) return;
    log("camera: publish ready");
    state = kLive;
    reconnecting = false;
    {
      std::lock_guard<std::mutex> lock(core->frameMutex);
      // The connection is in place and a key frame requested before live is set, so the first
      // frame sent can be decoded on its own.
      core->sending = client;
    }
    core->keyFrameWanted = true;
    core->live = true;
    if (encrypted && !publication) return fail("camera-encrypted-publication-missing");
    std::string body = "{\"sessionId\":" + jsonQuote(sessionId);
    if (encrypted) body += ",\"cameraEncryption\":" + jsonQuote(kCamEncryption) + "," + publicationJson;
    body += "}";
    post("/api/v1/room/video/ready", body, replyHandler([](Impl& self, const net::Reply& reply, int64_t gen) {
           // Success needs no action. An error ends the camera without a retry, unless the session
           // has moved on.
           if (gen != self.generation || self.state == kIdle || self.state == kFailed || reply.ok()) return;
           self.fail(reply.errorCode());
         }));
  }

  void onLoss(const std::string& reason, const std::string& code) {
    if (state != kStarting && state != kLive) return;
    log("camera: connection lost (" + reason + ")");
    // Only the connection goes; the capture keeps running, so the preview continues during the
    // wait.
    dropConnection();
    const uint32_t t = now();
    // With losses at 0, 10 and 20 s, one at 30 s finds three entries and fails. At 61 s the entry
    // for 0 s has expired, two remain and the camera retries.
    std::erase_if(lossTimes, [t](uint32_t when) { return t - when > kLossWindowMs; });
    if (lossTimes.size() >= kLossesBeforeFatal) return fail(code);
    lossTimes.push_back(t);
    state = kStarting;
    reconnecting = true;
    retryPending = true;
    retryTime = t + kRetryDelayMs;
  }

  void tick() {
    if (state != kStarting && state != kLive) return;
    if (capture && capture->state() == 3) {
      std::string code = capture->lastError();
      return fail(code.empty() ? cam::kErrOpenFailed : code);
    }
    const uint32_t t = now();
    const unsigned frames = capture ? capture->frames() : 0;
    // The timer for missing frames runs only while the capture is in state 2 and its count stands
    // still; in other states it is set back on every tick.
    if (frames != lastFrameCount || !capture || capture->state() != 2) {
      lastFrameCount = frames;
      frameChangeTime = t;
    } else if (t - frameChangeTime > kNoFramesMs) {
      log("camera: no frames for 6 s");
      return fail(cam::kErrDisconnected);
    }
    // A pending retry comes before the publish timeout, which is measured from the old token
    // request and might already have run out.
    if (retryPending) {
      // The signed difference survives the wrap of the 32-bit tick: with retryTime 0xFFFFFFF0 and
      // t 5 it is 21, so the retry is due.
      if (static_cast<int32_t>(t - retryTime) >= 0) {
        retryPending = false;
        requestToken();
      }
    } else if (state == kStarting && t - tokenRequestTime > kPublishTimeoutMs) {
      onLoss("timeout", "camera-publish-failed");
    }
  }

  void fail(const std::string& code) {
    // The first error is kept; later ones do not replace it.
    if (state == kFailed) return;
    log("camera failed: " + code);
    lastError = code;
    stopSession(true, false);
    state = kFailed;
  }

  void stopSession(bool sendStop, bool paused) {
    dropConnection();
    if (capture) capture->stop();
    // Without a token request the server has no session to end. The flag is cleared below, so a
    // second call sends nothing.
    if (sendStop && tokenRequested) {
      std::string body = "{\"sessionId\":" + jsonQuote(sessionId) + (paused ? ",\"paused\":true}" : "}");
      // No alive flag is passed, because the destructor clears that flag before it sends this last
      // request.
      request("/api/v1/room/video/stop", body, nullptr, nullptr);
    }
    reconnecting = false;
    tokenRequested = false;
  }

  void dropConnection() {
    // Raised first, so replies and events still on their way from this connection are already
    // stale.
    ++generation;
    core->live = false;
    {
      std::lock_guard<std::mutex> lock(core->frameMutex);
      core->sending.reset();
    }
    {
      // Waits for a frame in progress, then takes the cipher away. An encrypted camera sends
      // nothing more until setCrypto supplies a new one, also after a reconnect.
      std::lock_guard<std::mutex> lock(core->codecMutex);
      if (core->cipher) core->cipher->close();
      core->cipher.reset();
      publication.reset();
      publicationJson.clear();
    }
    if (client) teardownClientDetached(std::move(client), services);
    client.reset();
    retryPending = connected = canPublish = publishing = false;
  }
};

// Disconnects away from the calling thread, so the UI does not wait for it.
void teardownClientDetached(std::shared_ptr<CamConnection> client, const CamServices& services) {
  if (!client) return;
  std::atomic<int>* counter = services.pendingTeardowns;
  // Raised before the work is handed over, so the count covers a teardown that has not started
  // yet.
  if (counter) counter->fetch_add(1);
  auto work = [client, counter]() mutable {
    client->disconnect();
    client.reset();
    if (counter) counter->fetch_sub(1);
  };
  if (services.runDetached) return services.runDetached(std::move(work));
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error&) {
    // If no thread can be created, the count is taken back and the connection is only released.
    if (counter) counter->fetch_sub(1);
    client.reset();
  }
}

CamPublisher::CamPublisher(CamServices services, std::string sessionId, std::string privateToken, bool encrypted)
    : impl_(std::make_shared<Impl>()) {
  impl_->services = std::move(services);
  impl_->sessionId = std::move(sessionId);
  impl_->privateToken = std::move(privateToken);
  impl_->encrypted = encrypted;
  // The log function is copied because the core can outlive Impl through the capture's callback.
  auto logFn = impl_->services.log;
  impl_->core = std::make_shared<PubCore>(
      impl_->services.steadyMs ? impl_->services.steadyMs : [] { return steadyMs(); },
      [logFn](const std::string& line) {
        if (logFn)
          logFn(line);
        else
          camLog(line);
      });
  impl_->core->stampFrames = impl_->services.frameStamps;
  // Turns the encryption requirement on before the first frame, with no cipher yet.
  if (encrypted) setCrypto(nullptr);
}

CamPublisher::~CamPublisher() {
  *impl_->alive = false;
  // After a failure this sends no second stop request, since fail has already cleared
  // tokenRequested.
  if (impl_->state != kIdle) impl_->stopSession(true, false);
  secureWipe(impl_->privateToken);
}

void CamPublisher::start(const std::u16string& deviceId) { impl_->start(deviceId); }

void CamPublisher::stop(bool paused) {
  {
    // The cipher goes first, so no further frame is encrypted while the session is being closed.
    std::lock_guard<std::mutex> lock(impl_->core->codecMutex);
    if (impl_->core->cipher) impl_->core->cipher->close();
    impl_->core->cipher.reset();
  }
  if (impl_->state != kIdle) {
    impl_->log(paused ? "camera: pause" : "camera: stop");
    impl_->stopSession(true, paused);
  }
  impl_->state = kIdle;
}

void CamPublisher::tick() { impl_->tick(); }

void CamPublisher::setSubscribers(const std::vector<std::string>& identities) {
  // Without a connection the list is not remembered, and each new connection starts with an empty
  // one, so the caller must pass it again after a reconnect.
  if (impl_->encrypted && impl_->client) impl_->client->setSubscriptionPermission(identities);
}

void CamPublisher::setCrypto(std::shared_ptr<ivra::e2ee::FrameCrypto> cipher) {
  PubCore& c = *impl_->core;
  std::lock_guard<std::mutex> lock(c.codecMutex);
  // Setting the same cipher again keeps its ready key. The first call passes even with null,
  // because the requirement is still off.
  if (c.encryptionRequired && cipher == c.cipher) return;
  if (c.cipher) c.cipher->close();
  c.encryptionRequired = true;
  // Readiness belongs to one cipher, so setKeyReady(true) has to follow each new one.
  c.keyReady = false;
  c.cipher = std::move(cipher);
  c.keyFrameWanted = true;
  c.lastKeyFrameMs = 0;
}

void CamPublisher::setKeyReady(bool ready) {
  PubCore& c = *impl_->core;
  std::lock_guard<std::mutex> lock(c.codecMutex);
  if (!c.encryptionRequired || c.keyReady == ready) return;
  c.keyReady = ready;
  // Viewers who have just received the key need a frame that does not depend on earlier ones.
  if (ready) c.keyFrameWanted = true;
}

bool CamPublisher::takePreview(cam::Picture& out, uint32_t& counter) {
  PubCore& c = *impl_->core;
  std::lock_guard<std::mutex> lock(c.frameMutex);
  // counter is the number of the last frame the caller took; an unchanged number or a missing
  // first picture leaves out untouched.
  if (c.frameCount == counter || c.latest.size() != kCamPictureBytes) return false;
  counter = c.frameCount;
  const uint8_t* y = c.latest.data();
  // The planes lie one after the other: for 320 x 240, U starts at byte 76800 and V at 96000.
  const uint8_t* u = y + kCamWidth * kCamHeight;
  const uint8_t* v = u + (kCamWidth / 2) * (kCamHeight / 2);
  out.width = kCamWidth;
  out.height = kCamHeight;
  out.pixels.assign(static_cast<size_t>(kCamWidth) * kCamHeight * 4, 0);
  cam::i420ToBgra(y, kCamWidth, u, kCamWidth / 2, v, kCamWidth / 2, kCamWidth, kCamHeight, out.pixels.data(),
                  kCamWidth * 4);
  return true;
}

int32_t CamPublisher::state() const { return impl_->state; }
bool CamPublisher::reconnecting() const { return impl_->reconnecting; }
std::string CamPublisher::lastError() const { return impl_->lastError; }
bool CamPublisher::encrypted() const { return impl_->encrypted; }
const JsonValue* CamPublisher::encryptedPublication() const {
  // The pointer holds only until the publication is replaced or the connection dropped, so callers
  // should not keep it.
  return impl_->publication ? &*impl_->publication : nullptr;
}

}  // namespace app
