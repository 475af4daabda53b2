// One media section of a peer connection: a sending track (frames through its media handlers) or
// a receiving track (raw RTP packets delivered to onMessage). Owned through shared pointers; the
// peer connection keeps its tracks until it closes.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "rtc/byte_io.h"
#include "rtc/description.h"
#include "rtc/media_handler.h"

namespace rtc {

class Track {
 public:
  struct Impl;
  explicit Track(std::shared_ptr<Impl> impl);
  ~Track();

  std::string mid() const;
  Description::Direction direction() const;
  Description::Media description() const;

  // With a media handler: a frame through the chain. Without: one RTP or RTCP packet. False when
  // the track is not open.
  bool send(const binary& data);
  bool send(const uint8_t* data, size_t size);
  // One RTCP packet, past the media handler (a frame whose bytes happen to look like RTCP must
  // still be packetized, so the chain cannot tell the two apart). False when it is not RTCP or
  // the track is not open.
  bool sendRtcp(const binary& packet);
  bool sendRtcp(const uint8_t* data, size_t size);
  // Sends a picture loss indication for the stream received on this track.
  bool requestKeyframe();

  bool isOpen() const;
  bool isClosed() const;
  void close();

  void setMediaHandler(std::shared_ptr<MediaHandler> handler);
  std::shared_ptr<MediaHandler> getMediaHandler() const;

  // A track already open when its first open listener is set reports it to that listener at once
  // (on the caller's thread): the open is reported exactly once, however the two race.
  void onOpen(std::function<void()> cb);
  void onClosed(std::function<void()> cb);
  // Each received RTP packet (decrypted), on the connection's I/O thread.
  void onMessage(std::function<void(binary)> cb);
  void resetCallbacks();

  std::shared_ptr<Impl> impl() const { return impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace rtc
