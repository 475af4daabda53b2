/*
 * Two thin adapters join a video route to the voice connection that carries the cameras. Tracks
 * and RTP packets pass straight down into the route, while key-frame requests and RTCP travel back
 * up through a client object made at each attach. The sink shares ownership of the route, but the
 * client holds its connection weakly, so a route that keeps the client does not keep the
 * connection alive.
 */
#include "talk_floor/camera_route_sink.h"

#include "webcam/video_route.h"

namespace app {

namespace {

// The route's view of the connection. Held weakly: a request after the connection ended does
// nothing.
class ConnectionVideoClient final : public VideoClient {
 public:
  explicit ConnectionVideoClient(std::weak_ptr<VoiceConnection> connection) : connection_(std::move(connection)) {}
  void requestKeyFrame(const std::string& mid) override {
    if (auto c = connection_.lock()) c->requestKeyFrame(mid);
  }
  void sendRtcp(const std::string& mid, const std::vector<uint8_t>& packet) override {
    if (auto c = connection_.lock()) c->sendRtcp(mid, packet);
  }

 private:
  std::weak_ptr<VoiceConnection> connection_;
};

class RouteSink final : public VideoRouteSink {
 public:
  explicit RouteSink(std::shared_ptr<VideoRoute> route) : route_(std::move(route)) {}
  void attach(const std::shared_ptr<VoiceConnection>& connection) override {
    // A new client for each attach binds its requests to that one connection; a client left from
    // an earlier attach cannot reach this one.
    route_->attach(std::make_shared<ConnectionVideoClient>(connection));
  }
  void detach() override { route_->detach(); }
  void onTrack(const std::string& mid, const std::string& identity) override { route_->onTrack(mid, identity); }
  void onRtp(const std::string& mid, const uint8_t* bytes, size_t length) override {
    route_->onRtp(mid, bytes, length);
  }

 private:
  std::shared_ptr<VideoRoute> route_;
};

}  // namespace

std::shared_ptr<VideoRouteSink> cameraRouteSink(std::shared_ptr<VideoRoute> route) {
  return route ? std::make_shared<RouteSink>(std::move(route)) : nullptr;
}

}  // namespace app
