// Cameras over the talk floor's connection: tracks and packets reach the viewer registered for the
// publisher, and the viewer's key-frame requests and RTCP go back through the connection that
// carries the stream, never through one that has ended or been detached.
#include "talk_floor/camera_route_sink.h"

#include <gtest/gtest.h>

#include "talk_floor/tests/talk_fakes.h"
#include "webcam/video_route.h"

namespace {

struct RecordingSink : app::VideoSink {
  std::vector<std::string> tracks;
  size_t bytes = 0;
  void onTrack(const std::string& mid) override { tracks.push_back(mid); }
  void onRtp(const std::string&, const uint8_t*, size_t length) override { bytes += length; }
};

TEST(CameraRouteSink, CarriesVideoInAndRequestsBack) {
  auto route = std::make_shared<app::VideoRoute>();
  auto viewer = std::make_shared<RecordingSink>();
  route->addSink("alice:camera", viewer);
  std::shared_ptr<app::VideoRouteSink> sink = app::cameraRouteSink(route);
  ASSERT_NE(sink, nullptr);
  auto connection = std::make_shared<talktest::FakeConnection>();
  sink->attach(connection);

  sink->onTrack("3", "alice:camera");
  const uint8_t packet[12] = {0x80, 96};
  sink->onRtp("3", packet, sizeof packet);
  EXPECT_EQ(viewer->tracks, std::vector<std::string>{"3"});
  EXPECT_EQ(viewer->bytes, sizeof packet);

  route->requestKeyFrame("3");
  route->sendRtcp("3", {0x81, 205, 0, 3});
  EXPECT_EQ(connection->keyFrameRequests, std::vector<std::string>{"3"});
  ASSERT_EQ(connection->rtcp.size(), 1u);
  EXPECT_EQ(connection->rtcp[0].first, "3");
  EXPECT_EQ(connection->rtcp[0].second, (std::vector<uint8_t>{0x81, 205, 0, 3}));

  // Detached (the floor's connection closed): requests go nowhere.
  sink->detach();
  route->requestKeyFrame("3");
  EXPECT_EQ(connection->keyFrameRequests.size(), 1u);

  // A connection that ended without a detach is not kept alive nor called.
  auto next = std::make_shared<talktest::FakeConnection>();
  sink->attach(next);
  std::weak_ptr<talktest::FakeConnection> gone = next;
  next.reset();
  EXPECT_TRUE(gone.expired());
  route->requestKeyFrame("3");
  route->sendRtcp("3", {0x81});
}

TEST(CameraRouteSink, NoRouteNoSink) { EXPECT_EQ(app::cameraRouteSink(nullptr), nullptr); }

}  // namespace
