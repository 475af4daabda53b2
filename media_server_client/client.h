// The media-server client: one connection to a media server that speaks the LiveKit signalling
// protocol (version 15) over a WebSocket, with a subscriber peer connection that receives the room's
// tracks and a publisher peer connection for the local Opus and VP8 tracks. Every method may be
// called from any thread; events arrive through Callbacks on the threads named there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media_server_client/signal_codec.h"

namespace lk {

class Client {
 public:
  struct Options {
    std::string url;     // the media server's WebSocket base address (ws:// or wss://)
    std::string token;   // access token; travels in the URL query and is never logged
    std::string caFile;  // PEM CA bundle for the TLS check; empty = the library's default
    bool autoSubscribe = true;
  };

  // Any member may be empty. Threads: "worker" is the connection's own thread, "media" one of the
  // transport's I/O threads. No callback may call disconnect() on its own client.
  struct Callbacks {
    std::function<void(const std::string& identity, const std::string& sid, bool subscriberPrimary)>
        onJoined;                                                              // worker
    std::function<void(const std::string& reason)> onDisconnected;             // worker
    std::function<void(bool canPublish)> onCanPublish;                         // worker
    std::function<void(Kind kind)> onTrackOpen;                                // worker
    std::function<void(Kind kind, const std::string& reason)> onPublishError;  // worker
    // A receiving mid got (or, with an empty track id, lost) a publisher's track.
    std::function<void(const std::string& mid, const std::string& identity, const std::string& trackId, Kind kind)>
        onRemoteTrack;                                                                                       // worker
    std::function<void(const std::string& mid, Kind kind, const uint8_t* packet, uint32_t length)> onMedia;  // media
    std::function<void()> onKeyFrameRequest;                                                                 // media
    std::function<void(const std::string& identity)> onParticipantLeft;                                      // worker
    std::function<void(const std::string& line)> onLog;                                                      // either
  };

  struct Impl;

  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Closes any current connection, then starts a new one. Throws std::system_error when the worker
  // thread cannot be started; every later failure arrives once through onDisconnected.
  void connect(const Options& options, const Callbacks& callbacks);
  // Ends the current connection and waits for its worker (not when called on that worker).
  void disconnect();
  // True when the connection's TURN credentials expire within 10 seconds.
  bool turnCredentialsExpiring();
  bool publishAudio();
  bool publishVideo(int width, int height, bool encrypted);
  void unpublishAudio();
  // Every listed identity may subscribe to all of this participant's tracks.
  void setSubscriptionPermission(const std::vector<std::string>& identities);
  // One encoded Opus frame of the given number of 48 kHz samples.
  bool sendAudio(const uint8_t* data, size_t size, uint32_t samples);
  // One encoded VP8 frame; the offset is in 90 kHz units from the stream's start.
  bool sendVideo(const uint8_t* data, size_t size, uint32_t timestampOffset);
  // An RTCP packet on the receiving track of a mid, and a key-frame request for it.
  void sendRtcp(const std::string& mid, const std::vector<uint8_t>& bytes);
  void requestKeyFrame(const std::string& mid);

 private:
  std::shared_ptr<Impl> current();
  std::mutex mutex_;
  std::shared_ptr<Impl> impl_;
};

// Waits (at most 2000 ms) for the transport's threads at program exit, after every client closed.
void shutdown();

}  // namespace lk
