// WebRTC peer connection: one bundled ICE/DTLS-SRTP transport carrying the media sections of the
// offer/answer exchange. Runs its own I/O thread; callbacks arrive on that thread or on the thread
// of the call that caused them, never with a library lock held.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rtc/candidate.h"
#include "rtc/data_channel.h"
#include "rtc/description.h"
#include "rtc/track.h"

namespace rtc {

struct IceServer {
  enum class Type { Stun, Turn };
  enum class RelayType { TurnUdp, TurnTcp, TurnTls };

  // "stun:host[:port]", "turn:host[:port][?transport=udp|tcp]", "turns:..." with optional
  // credentials in the fields. Throws std::invalid_argument for anything else.
  explicit IceServer(const std::string& url);
  IceServer(std::string host, uint16_t port);
  IceServer(std::string host, uint16_t port, std::string username, std::string password,
            RelayType relayType = RelayType::TurnUdp);

  std::string hostname;
  uint16_t port = 3478;
  Type type = Type::Stun;
  std::string username, password;
  RelayType relayType = RelayType::TurnUdp;
};

enum class TransportPolicy { All, Relay };

struct Configuration {
  std::vector<IceServer> iceServers;
  TransportPolicy iceTransportPolicy = TransportPolicy::All;  // Relay: only TURN-relayed candidates
  bool forceMediaTransport = false;                           // accepted for callers; the media transport is always on
  bool disableAutoNegotiation = false;                        // no automatic answer to a remote offer
  std::optional<std::string> bindAddress;                     // only this local IPv4 address gives host candidates
  bool enableDataChannels = false;                            // off: no SCTP; application sections are refused (port 0)
  // Resolves ICE-server host names (IPv4 first); the system resolver when unset. Called once per
  // connection, by the first call that needs the transport, without the connection's lock.
  std::function<std::vector<Address>(const std::string& host, uint16_t port)> resolver;
};

class PeerConnection {
 public:
  enum class State { New = 0, Connecting = 1, Connected = 2, Disconnected = 3, Failed = 4, Closed = 5 };
  enum class GatheringState { New = 0, InProgress = 1, Complete = 2 };

  PeerConnection();
  explicit PeerConnection(Configuration config);
  ~PeerConnection();
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;

  // Offer (or, with a remote offer pending, the answer). Unspec picks the one that fits.
  void setLocalDescription(Description::Type type = Description::Type::Unspec);
  // Throws std::invalid_argument for descriptions the connection cannot use.
  void setRemoteDescription(const Description& description);
  // Throws std::invalid_argument before a remote description exists or for a bad candidate.
  void addRemoteCandidate(const Candidate& candidate);

  std::optional<Description> localDescription() const;
  std::optional<Description> remoteDescription() const;

  // Adds a local media section (sending when its direction includes send).
  std::shared_ptr<Track> addTrack(const Description::Media& media);

  // A data channel on the SCTP association (enableDataChannels only). Needs the descriptions to be
  // exchanged (the transport's roles are known then); it opens once the association is up. Throws
  // std::logic_error otherwise.
  std::shared_ptr<DataChannel> createDataChannel(const std::string& label, const std::string& protocol = "");
  void onDataChannel(std::function<void(std::shared_ptr<DataChannel>)> cb);

  State state() const;
  GatheringState gatheringState() const;
  // "host 127.0.0.1:5000 -> host 127.0.0.1:6000" once connected.
  std::string selectedPair() const;
  void close();

  void onLocalDescription(std::function<void(Description)> cb);
  void onLocalCandidate(std::function<void(Candidate)> cb);
  void onStateChange(std::function<void(State)> cb);
  void onGatheringStateChange(std::function<void(GatheringState)> cb);
  void onTrack(std::function<void(std::shared_ptr<Track>)> cb);
  void resetCallbacks();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

const char* stateName(PeerConnection::State s);

}  // namespace rtc
