// The interop probes' shared peer: the JSON-lines protocol on stdin/stdout (descriptions, candidates,
// commands), the options, the peer connection with a data channel echo, an Opus tone out and Opus
// decoded in, the counters. A probe supplies its VP8 path through the hooks below.
//   --role offer|answer [--bind IP] [--stun URL] [--turn URL USER PASS] [--relay] [--no-first-key]
//   [--drop-every N] [--recv-drop-every N] [--audio-only] [--video-only] [--data]
#pragma once

#include <opus/opus.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "rtc/peer_connection.h"
#include "rtc/rtp.h"

namespace probe {

// One JSON line to stdout, whole and flushed.
void emit(const std::string& line);

struct Options {
  std::string role = "offer";
  std::string bind = "127.0.0.1";
  std::string stunUrl, turnUrl, turnUser, turnPass;
  bool relay = false, noFirstKey = false, audio = true, video = true, data = false;
  int dropEvery = 0, recvDropEvery = 0;
};

// Encodes frame n of a moving test pattern to VP8.
class VideoSource {
 public:
  virtual ~VideoSource() = default;
  virtual rtc::binary encode(int n, bool forceKey, bool* key) = 0;
};

class Peer {
 public:
  Peer();
  virtual ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Parses the options, answers the commands on stdin until "quit" or end of input.
  int run(int argc, char** argv);

 protected:
  struct VideoCounters {
    int framesDecoded = 0, decodeErrors = 0, nacksSent = 0;
  };

  // The probe's VP8 path.
  virtual std::shared_ptr<rtc::RtpPacketizer> makeVideoPacketizer(std::shared_ptr<rtc::RtpPacketizationConfig> cfg) = 0;
  virtual std::unique_ptr<VideoSource> makeVideoSource() = 0;
  // A received video RTP packet (already parsed as h); track is the receiving track.
  virtual void receiveVideo(const rtc::binary& p, const rtc::RtpHeader& h, const std::weak_ptr<rtc::Track>& track) = 0;
  virtual VideoCounters videoCounters() = 0;
  // Called once the receiving video track is set up.
  virtual void videoReceiverAdded(std::shared_ptr<rtc::Track> track) {}
  // Called every 10 ms from a thread of its own while the probe runs, when wantsPoll() is true.
  virtual bool wantsPoll() const { return false; }
  virtual void poll() {}

  Options opt;
  std::mutex m;  // guards channels, missing, recvCount and the probes' own receive state
  int videoPt = 96, rtxPt = -1;
  std::atomic<int> videoRecv{0}, rtxReceived{0}, nackRecovered{0};
  std::set<uint16_t> missing;  // dropped on receive, NACKed, not yet recovered
  int recvCount = 0;

 private:
  rtc::Configuration config();
  void wireChannel(std::shared_ptr<rtc::DataChannel> ch, bool ours);
  void setupSender(std::shared_ptr<rtc::Track> t, bool isVideo);
  void setupReceiver(std::shared_ptr<rtc::Track> t, bool isVideo);
  void stats();
  void wire();
  void startOffer();
  void answer(const std::string& sdp);
  void sendLoop();

  std::unique_ptr<rtc::PeerConnection> pc;
  std::shared_ptr<rtc::Track> audio, video;
  std::shared_ptr<rtc::RtpPacketizationConfig> audioCfg, videoCfg;
  std::shared_ptr<rtc::RtcpNackResponder> nack;
  std::atomic<bool> forceKey{false}, connected{false}, quit{false};
  std::atomic<int> plisReceived{0}, audioSent{0}, videoSent{0}, keyframesSent{0};
  std::atomic<int> audioRecv{0}, audioDecoded{0};
  std::atomic<int> dcOpen{0}, dcEchoed{0}, dcReplies{0};
  std::vector<std::shared_ptr<rtc::DataChannel>> channels;
  OpusDecoder* opusDec = nullptr;
  int audioPt = 111;
  uint32_t ssrcAudio = 0x1a2b3c01, ssrcVideo = 0x1a2b3c02;
};

}  // namespace probe
