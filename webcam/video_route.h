// Other users' cameras arrive on the room's voice connection: every received video RTP packet comes
// with the mid of its receiving track, and the route forwards it to the sink registered for the
// publisher identity (user id + ":camera") that the mid carries. Key-frame requests and RTCP go back
// through the connection. Track and packet calls come from the connection's threads, sinks are
// added and removed on the UI thread; sinks and the connection are always called with the route's
// mutex released, on copied pointers, so a sink may call back into the route.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lk {
class Client;
}

namespace app {

class VideoSink {
 public:
  virtual ~VideoSink() = default;
  // The publisher's video is now carried by the receiving track with this mid.
  virtual void onTrack(const std::string& mid) = 0;
  virtual void onRtp(const std::string& mid, const uint8_t* data, size_t length) = 0;
};

// What the route asks of the connection.
class VideoClient {
 public:
  virtual ~VideoClient() = default;
  virtual void requestKeyFrame(const std::string& mid) = 0;
  virtual void sendRtcp(const std::string& mid, const std::vector<uint8_t>& packet) = 0;
};

// The media-server client as the route's connection (both calls only post work to its worker, so
// they are safe from inside its callbacks).
std::shared_ptr<VideoClient> videoClientOf(std::shared_ptr<lk::Client> client);

class VideoRoute {
 public:
  void attach(std::shared_ptr<VideoClient> client);
  void detach();
  void onTrack(const std::string& mid, const std::string& identity);
  void onRtp(const std::string& mid, const uint8_t* data, size_t length);
  void addSink(const std::string& identity, std::shared_ptr<VideoSink> sink);
  void removeSink(const std::string& identity);
  // Removes the identity's sink only when it is this one (a replaced viewer leaves its successor).
  void removeSink(const std::string& identity, const VideoSink* sink);
  void requestKeyFrame(const std::string& mid);
  void sendRtcp(const std::string& mid, const std::vector<uint8_t>& packet);

 private:
  std::mutex mutex_;
  std::shared_ptr<VideoClient> client_;
  std::map<std::string, std::string> trackToPublisher_;
  std::map<std::string, std::string> publisherToTrack_;
  std::map<std::string, std::shared_ptr<VideoSink>> sinks_;
};

}  // namespace app
