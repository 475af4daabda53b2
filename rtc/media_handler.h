// Media handlers of a track: a chain that turns frames into RTP packets on the way out and reacts
// to RTCP on the way in (sender reports, NACK retransmissions, picture-loss callbacks).
// Handlers run with the peer connection's lock held; callbacks into the owner go through
// MediaContext::defer, which runs them after the lock is released.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rtc/byte_io.h"
#include "rtc/rtp.h"

namespace rtc {

struct MediaContext {
  std::function<void(binary)> sendRaw;  // an RTP or RTCP packet, past the chain
  std::function<void(std::function<void()>)> defer;
  int64_t nowMs = 0;
  uint64_t ntpNow = 0;     // 32.32 fixed-point NTP time
  uint32_t localSsrc = 0;  // the track's own SSRC, 0 when it has none
};

class MediaHandler {
 public:
  virtual ~MediaHandler() = default;
  // Outgoing messages in order: frames for a packetizer, RTP/RTCP packets after it.
  virtual void outgoing(std::vector<binary>& messages, const MediaContext& ctx) {}
  // Incoming RTCP concerning this track: a decrypted compound packet and its parse, made once
  // for all handlers of all tracks.
  virtual void incomingRtcp(const binary& packet, const rtcp::Parsed& parsed, const MediaContext& ctx) {}

  // Appends a handler at the end of the chain.
  void addToChain(std::shared_ptr<MediaHandler> handler);
  std::shared_ptr<MediaHandler> next() const { return next_; }

  // Runs the whole chain from this handler.
  void runOutgoing(std::vector<binary>& messages, const MediaContext& ctx);
  void runIncomingRtcp(const binary& packet, const rtcp::Parsed& parsed, const MediaContext& ctx);
  // Parses the packet, then runs the chain; nothing runs for a malformed packet.
  void runIncomingRtcp(const binary& packet, const MediaContext& ctx);

 private:
  std::shared_ptr<MediaHandler> next_;
};

// RTP settings of one sending track; the owner sets timestamp before each frame.
struct RtpPacketizationConfig {
  RtpPacketizationConfig(uint32_t ssrc, std::string cname, uint8_t payloadType, uint32_t clockRate);
  uint32_t ssrc;
  std::string cname;
  uint8_t payloadType;
  uint32_t clockRate;
  uint16_t sequenceNumber;  // next to send; random start
  uint32_t timestamp;       // of the next frame
  uint32_t startTimestamp;  // random start, the timestamp of time zero
};

// Base packetizer: one frame becomes the payloads of fragment(); each gets an RTP header with the
// config's SSRC, payload type, next sequence number and current timestamp; the last packet of a
// frame carries the marker bit.
class RtpPacketizer : public MediaHandler {
 public:
  explicit RtpPacketizer(std::shared_ptr<RtpPacketizationConfig> config);
  void outgoing(std::vector<binary>& messages, const MediaContext& ctx) override;
  std::shared_ptr<RtpPacketizationConfig> config() const { return config_; }

 protected:
  // Default: the frame as one payload.
  virtual std::vector<binary> fragment(binary frame);
  virtual bool markLastPacket() const { return true; }
  std::shared_ptr<RtpPacketizationConfig> config_;
};

// Opus and other audio: one frame per packet, no marker bit.
class AudioRtpPacketizer : public RtpPacketizer {
 public:
  AudioRtpPacketizer(std::shared_ptr<RtpPacketizationConfig> config, uint32_t clockRate = 48000);

 protected:
  bool markLastPacket() const override { return false; }
};

// The VP8 (RFC 7741) payloads of one frame: nearly equal parts of at most maxPayload bytes, each
// behind a 4-byte payload descriptor with the frame's 15-bit picture id; S bit on the first part.
std::vector<binary> vp8Payloads(const binary& frame, uint16_t pictureId, size_t maxPayload = 1100);

// VP8 frames as vp8Payloads splits them, the picture id counting up per frame.
class Vp8RtpPacketizer : public RtpPacketizer {
 public:
  explicit Vp8RtpPacketizer(std::shared_ptr<RtpPacketizationConfig> config) : RtpPacketizer(std::move(config)) {}

 protected:
  std::vector<binary> fragment(binary frame) override;

 private:
  uint16_t pictureId_ = 0;
};

// Sender reports with SDES CNAME, at most one a second while the track sends.
class RtcpSrReporter : public MediaHandler {
 public:
  explicit RtcpSrReporter(std::shared_ptr<RtpPacketizationConfig> config);
  void outgoing(std::vector<binary>& messages, const MediaContext& ctx) override;
  uint32_t packetCount() const { return packets_; }

 private:
  std::shared_ptr<RtpPacketizationConfig> config_;
  uint32_t packets_ = 0, octets_ = 0, lastTimestamp_ = 0;
  int64_t lastReport_ = -1;
  int64_t firstSend_ = -1;
};

// Keeps the last maxPackets RTP packets sent and resends those a generic NACK names.
class RtcpNackResponder : public MediaHandler {
 public:
  explicit RtcpNackResponder(size_t maxPackets = 512);
  void outgoing(std::vector<binary>& messages, const MediaContext& ctx) override;
  void incomingRtcp(const binary& packet, const rtcp::Parsed& parsed, const MediaContext& ctx) override;
  size_t retransmitted() const { return retransmitted_; }

 private:
  size_t max_;
  uint32_t ssrc_ = 0;
  std::map<uint16_t, binary> packets_;
  std::vector<uint16_t> order_;
  size_t head_ = 0;
  size_t retransmitted_ = 0;
};

// Calls back on a picture loss indication (or full intra request) for the track's SSRC.
class PliHandler : public MediaHandler {
 public:
  explicit PliHandler(std::function<void()> onPli);
  void outgoing(std::vector<binary>& messages, const MediaContext& ctx) override;
  void incomingRtcp(const binary& packet, const rtcp::Parsed& parsed, const MediaContext& ctx) override;

 private:
  std::function<void()> onPli_;
  uint32_t ssrc_ = 0;
};

// Marks a receiving track that reports and requests key frames; receiver reports themselves are
// sent by the peer connection for every received stream.
class RtcpReceivingSession : public MediaHandler {};

}  // namespace rtc
