// The viewer of one publisher's camera: reassembles VP8 frames from the route's packets, decrypts
// them with the camera's frame cipher once the stream is encrypted, decodes them to BGRA and keeps
// the latest picture for the viewer window; asks for key frames and sends NACKs through the route.
// Packets arrive on the connection's threads, the window's calls on the UI thread; one mutex guards
// the state and is never held while the route is called. The route holds its sinks, so the window
// removes its viewer from the route when it closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "webcam/video_route.h"
#include "webcam/vp8_codec.h"

namespace ivra::e2ee {
class FrameCrypto;
}

namespace app {

class CamViewer : public VideoSink {
 public:
  struct Stats {
    uint32_t packetsIn = 0, framesIn = 0, badDecodes = 0, keyRequests = 0, decoded = 0;
    bool decoderReady = false, encrypted = false, decryptReady = false;
  };

  CamViewer(std::shared_ptr<VideoRoute> route, std::string identity);
  ~CamViewer() override;
  CamViewer(const CamViewer&) = delete;
  CamViewer& operator=(const CamViewer&) = delete;

  // The cipher of the stream's key. The viewer only uses it: its owner (the private conversation
  // that received the key) closes it, so a window opened later on the same stream can use it too.
  void setCrypto(std::shared_ptr<ivra::e2ee::FrameCrypto> crypto);
  void setDecryptReady(bool ready);
  // Every 100 ms from the window: timed-out frames, key-frame requests, statistics.
  void tick();
  // The latest picture when its sequence differs from the caller's; updates the caller's number.
  bool takePicture(cam::Picture& out, uint32_t& sequence);
  // Called on the packet thread (no lock held) each time a packet completed a new picture, so the
  // window can show every picture when it arrives rather than the latest one at its next tick.
  void setPictureNotify(std::function<void()> notify);
  Stats stats();

  void onTrack(const std::string& mid) override;
  void onRtp(const std::string& mid, const uint8_t* data, size_t length) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace app
