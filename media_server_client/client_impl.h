// One connection of lk::Client: the worker thread and its task queue, the signalling socket, the
// state learned from the join, the participant directory, the keep-alive, and the two peer
// connections with their tracks. Everything that is not marked otherwise runs on the worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media_server_client/client.h"
#include "media_server_client/sdp_text.h"
#include "media_server_client/signal_codec.h"
#include "media_server_client/vp8_packetizer.h"
#include "rtc/media_handler.h"
#include "rtc/peer_connection.h"
#include "rtc/websocket.h"

namespace lk {

struct Client::Impl : std::enable_shared_from_this<Client::Impl> {
  using Task = std::function<void()>;

  struct PendingTrack {
    Kind kind = Kind::Audio;
    std::string cid;
    int32_t width = 0, height = 0;
    bool encrypted = false;
  };

  Impl(Options options, Callbacks callbacks);
  ~Impl();

  // Connection and worker.
  void start();  // starts the worker thread; throws std::system_error
  void post(Task task);
  void run();
  bool runOneTask();  // runs the oldest queued task, if any (the worker's step; tests call it too)
  void log(const std::string& line);
  void reportDisconnect(const std::string& reason);
  void sendSignal(const std::string& bytes);
  void openSignalling();
  void onSignalMessage(const std::string& bytes);
  void handleJoin(std::string_view body);
  void handleParticipantInfo(const ParticipantRecord& record, bool self);
  void handleLeave(std::string_view body);
  void handleRequestResponse(std::string_view body);
  void keepAlive();
  void close();
  bool onWorker() const { return worker.get_id() == std::this_thread::get_id(); }
  int64_t now() const { return clock ? clock() : nowMsDefault(); }
  static int64_t nowMsDefault();

  // Peer connections.
  rtc::Configuration makeRtcConfig(bool autoNegotiation) const;
  void ensureSubscriber();
  void ensurePublisher();
  void handleOffer(std::string_view body);
  void handleAnswer(std::string_view body);
  void handleTrickle(std::string_view body);
  void handleTrackPublished(std::string_view body);
  void sendAnswer(const std::string& sdp);
  void sendOffer(const std::string& sdp);
  void sendTrickle(const rtc::Candidate& candidate, int target);
  void sendAddTrack(const PendingTrack& track);
  void addRemoteCandidate(rtc::PeerConnection& pc, const std::string& midAndCandidate);
  void announceRemoteTracks();
  void setUpRemoteTrack(std::shared_ptr<rtc::Track> track);
  void createLocalTrack(const PendingTrack& track);
  void publish(PendingTrack track);
  void unpublish(Kind kind);
  void closePublisher();
  // Detaches the publishing tracks and their senders' state; the caller closes them.
  void takeLocalTracks(std::shared_ptr<rtc::Track>& audio, std::shared_ptr<rtc::Track>& video);
  void checkPublisherFailure(std::weak_ptr<rtc::PeerConnection> pc, rtc::PeerConnection::State state);
  bool sendAudio(const uint8_t* data, size_t size, uint32_t samples);  // caller's thread
  bool sendVideo(const uint8_t* data, size_t size, uint32_t offset);   // caller's thread
  void sendRtcpOnTrack(const std::string& mid, const std::vector<uint8_t>& bytes);
  void requestKeyFrameOnTrack(const std::string& mid);

  // Options and callbacks, copied at connect.
  const Options options;
  const Callbacks cb;
  std::atomic<bool> closed{false};
  std::atomic<bool> closeStarted{false};
  bool disconnectReported = false;

  // Worker.
  std::thread worker;
  std::mutex taskMutex;
  std::condition_variable taskWake;
  std::deque<Task> tasks;
  bool stop = false;

  // Test seams: the clock, and a sink that takes the encoded requests instead of the socket.
  std::function<int64_t()> clock;
  std::function<void(const std::string&)> signalSink;

  // Signalling and join state.
  std::shared_ptr<rtc::WebSocket> ws;
  bool joined = false;
  bool subscriberPrimary = true;
  bool canPublish = false;
  std::string ownIdentity, ownSid;
  int32_t pingIntervalMs = 10000;
  int32_t pingTimeoutMs = 15000;
  int64_t lastReceiveMs = 0;
  int64_t nextPingMs = 0;
  std::vector<rtc::IceServer> iceServers;
  std::atomic<int64_t> turnExpiryMs{0};
  std::map<std::string, std::string> participants;  // participant sid -> identity
  std::map<std::string, std::string> trackOwners;   // track sid -> identity

  // Subscriber.
  std::shared_ptr<rtc::PeerConnection> subscriber;
  uint32_t lastOfferId = 0;
  bool subscriberRemoteSet = false;
  std::vector<std::string> pendingSubscriberCandidates;  // mid, LF, candidate
  std::vector<MediaSection> offerSections;
  std::map<std::string, std::string> announcedTracks;  // mid -> track id last reported
  std::map<std::string, std::shared_ptr<rtc::Track>> receivingTracks;

  // Publisher.
  std::shared_ptr<rtc::PeerConnection> publisher;
  bool publisherRemoteSet = false;
  std::vector<std::string> pendingPublisherCandidates;
  uint32_t publisherOfferCounter = 0;
  int32_t localMidCounter = 0;
  bool audioPublished = false, videoPublished = false;
  std::list<PendingTrack> pendingTracks;

  // Local media, guarded by mediaMutex.
  std::mutex mediaMutex;
  std::shared_ptr<rtc::Track> audioTrack, videoTrack;
  std::shared_ptr<rtc::RtpPacketizationConfig> audioConfig, videoConfig;
  std::shared_ptr<rtc::RtcpSrReporter> audioSrReporter;
  std::shared_ptr<Vp8Packetizer> videoPacketizer;
  uint64_t audioSamplesSent = 0;
  std::atomic<bool> audioOpen{false}, videoOpen{false};
};

}  // namespace lk
