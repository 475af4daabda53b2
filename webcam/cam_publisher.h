// The user's own camera session: capture, a camera token from the API server, a second,
// publish-only media-server connection under the identity "<session id>:camera", one 320 x 240 VP8
// track, the ready report and bounded retries after connection losses. Every captured picture goes
// to the shared PubCore, which encodes it, encrypts it with the camera's frame cipher when the
// session is encrypted and sends it. The publisher's operations run on the UI thread; PubCore's
// frame path runs on the capture thread. The engines and services sit behind narrow ports so the
// whole state machine runs natively against fakes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/net_reply.h"
#include "media_server_client/client.h"
#include "webcam/capture.h"
#include "webcam/vp8_codec.h"

namespace ivra::e2ee {
class FrameCrypto;
}

namespace app {

// The camera's media-server connection (an lk::Client).
class CamConnection {
 public:
  virtual ~CamConnection() = default;
  virtual void connect(const lk::Client::Options& options, const lk::Client::Callbacks& callbacks) = 0;
  virtual void disconnect() = 0;  // blocks until the connection's worker ended
  virtual void setSubscriptionPermission(const std::vector<std::string>& identities) = 0;
  virtual bool publishVideo(int width, int height, bool encrypted) = 0;
  virtual bool sendVideo(const uint8_t* data, size_t size, uint32_t timestampOffset) = 0;  // any thread
};

// The capture device (a cam::Capture).
class CamSource {
 public:
  virtual ~CamSource() = default;
  virtual bool start(const std::u16string& deviceId, double fps, cam::FrameCallback callback) = 0;
  virtual void stop() = 0;
  virtual std::string lastError() = 0;
  virtual int state() const = 0;  // 0 idle, 1 starting, 2 delivering, 3 failed
  virtual unsigned frames() const = 0;
};

using CamHttpRequest =
    std::function<void(const char* method, const std::string& path, const std::string& body,
                       const net::RequestOptions& options, net::ReplyCallback callback, net::AliveFlag alive)>;

struct CamServices {
  CamHttpRequest httpRequest;
  std::function<void(std::function<void()>)> postToUi;  // any thread
  std::function<uint32_t()> tick;                       // the system tick counter, ms
  std::function<int64_t()> steadyMs;                    // any thread; key-frame spacing
  std::function<std::shared_ptr<CamConnection>()> newConnection;
  std::function<std::unique_ptr<CamSource>()> newCapture;
  std::function<void(std::function<void()>)> runDetached;  // empty = a detached std::thread
  std::function<std::string()> caFile;                     // CA bundle for wss:, may be empty
  // The encrypted publication of a token reply: the "streamId" and "revision" members for the ready
  // body when the object is a valid publication, otherwise nothing.
  std::function<std::optional<std::string>(const JsonValue& publication)> readPublication;
  // Detached connection teardowns still running (read by the exit drain); may be null.
  std::atomic<int>* pendingTeardowns = nullptr;
  std::function<void(const std::string&)> log;  // empty = camLog
  // A test run against a local test server: only then may the media server be reached over ws:,
  // where the access token would travel in the clear.
  bool plainMediaAllowed = false;
  // A test run against a local test server that measures the camera path: every picture carries a
  // frame stamp (cam::writeFrameStamp), and the capture thread's CPU time goes to the log each second.
  bool frameStamps = false;
};

inline constexpr const char* kCamEncryption = "ivra-vp8-1";
inline constexpr int kCamWidth = 320;
inline constexpr int kCamHeight = 240;
inline constexpr size_t kCamPictureBytes = 115200;  // 320 x 240 I420

// The frame path shared between the publisher (UI thread) and the capture's callback.
class PubCore {
 public:
  explicit PubCore(std::function<int64_t()> steadyMs, std::function<void(const std::string&)> log);
  ~PubCore();

  // One captured 320 x 240 I420 picture, on the capture thread.
  void onFrame(const uint8_t* i420, int64_t timestampMs);

  std::atomic<bool> live{false};
  std::atomic<bool> keyFrameWanted{true};
  bool stampFrames = false;  // set before the capture starts

  std::mutex frameMutex;
  std::vector<uint8_t> latest;  // empty until the first picture
  uint32_t frameCount = 0;
  std::shared_ptr<CamConnection> sending;

  std::mutex codecMutex;
  bool encryptionRequired = false;
  std::shared_ptr<ivra::e2ee::FrameCrypto> cipher;
  bool keyReady = false;
  cam::Vp8Encoder encoder;
  int64_t firstTimestamp = -1;
  int64_t lastKeyFrameMs = 0;
  uint32_t sentFrames = 0;

 private:
  std::function<int64_t()> now_;
  std::function<void(const std::string&)> log_;
};

class CamPublisher {
 public:
  enum State : int32_t { kIdle = 0, kStarting = 1, kLive = 2, kFailed = 3 };

  CamPublisher(CamServices services, std::string sessionId, std::string privateToken, bool encrypted);
  ~CamPublisher();
  CamPublisher(const CamPublisher&) = delete;
  CamPublisher& operator=(const CamPublisher&) = delete;

  void start(const std::u16string& deviceId);
  void stop(bool paused);
  void tick();  // every 100 ms
  // Encrypted sessions with a connection: exactly these identities may subscribe.
  void setSubscribers(const std::vector<std::string>& identities);
  void setCrypto(std::shared_ptr<ivra::e2ee::FrameCrypto> cipher);
  void setKeyReady(bool ready);
  // The latest picture as 320 x 240 BGRA when it is newer than the caller's counter.
  bool takePreview(cam::Picture& out, uint32_t& counter);

  int32_t state() const;
  bool reconnecting() const;
  std::string lastError() const;
  bool encrypted() const;
  // The encrypted publication of the token reply; null when none is held.
  const JsonValue* encryptedPublication() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// Hands the client's disconnect to a detached thread counted in the pending teardowns.
void teardownClientDetached(std::shared_ptr<CamConnection> client, const CamServices& services);

}  // namespace app
