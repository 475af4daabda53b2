/*
 * Adapts the media-server client and the device capture to the publisher's ports by plain
 * forwarding, so the publisher depends on interfaces alone. All retry, state and error handling
 * stays with the caller.
 */
#include "webcam/cam_engines.h"

#include "media_server_client/client.h"
#include "webcam/capture.h"

namespace app {

namespace {

class LkCameraConnection final : public CamConnection {
 public:
  void connect(const lk::Client::Options& o, const lk::Client::Callbacks& c) override { client_.connect(o, c); }
  void disconnect() override { client_.disconnect(); }
  void setSubscriptionPermission(const std::vector<std::string>& ids) override {
    client_.setSubscriptionPermission(ids);
  }
  bool publishVideo(int w, int h, bool encrypted) override { return client_.publishVideo(w, h, encrypted); }
  bool sendVideo(const uint8_t* data, size_t size, uint32_t ts) override { return client_.sendVideo(data, size, ts); }

 private:
  lk::Client client_;
};

class DeviceCapture final : public CamSource {
 public:
  bool start(const std::u16string& id, double fps, cam::FrameCallback cb) override {
    return capture_.start(id, fps, std::move(cb));
  }
  void stop() override { capture_.stop(); }
  std::string lastError() override { return capture_.lastError(); }
  int state() const override { return capture_.state(); }
  unsigned frames() const override { return capture_.frames(); }

 private:
  cam::Capture capture_;
};

}  // namespace

// Shared, because the publisher, its frame core and the detached teardown can each hold the
// connection; the last holder frees it.
std::shared_ptr<CamConnection> newCameraConnection() { return std::make_shared<LkCameraConnection>(); }
// Held by one owner, which can stop it and start it again for the next session.
std::unique_ptr<CamSource> newCameraCapture() { return std::make_unique<DeviceCapture>(); }

}  // namespace app
