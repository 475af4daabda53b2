// Receive side of one VP8 camera track (RTP payload format of RFC 7741): packets in, whole frames out
// in order, with the sequence numbers to ask for again (generic NACK) and when to ask for a key frame.
// Retransmissions come back as the original packets on the media SSRC: the video track is negotiated
// without RTX, so there is no second stream to unwrap. Not thread-safe; the owner serialises calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace cam {

struct Vp8Frame {
  std::vector<uint8_t> bytes;
  bool keyFrame = false;
  uint32_t timestamp = 0;
};

// What one push or poll produced; the caller owns it and clears it between calls as it likes.
struct Vp8RtpResult {
  std::vector<Vp8Frame> frames;
  std::vector<uint16_t> nacks;
  bool needKeyFrame = false;
  uint32_t ssrc = 0;
  void clear() {
    frames.clear();
    nacks.clear();
    needKeyFrame = false;
    ssrc = 0;
  }
};

// The length of the VP8 payload descriptor and whether it starts a frame (S set, partition 0).
bool parseVp8Descriptor(const uint8_t* payload, size_t length, size_t& descriptorLength, bool& startOfFrame);

// RTCP transport-layer feedback, generic NACK (RFC 4585), from sender SSRC 1; empty for no numbers.
std::vector<uint8_t> buildRtcpNack(uint32_t mediaSsrc, std::vector<uint16_t> sequenceNumbers);

class Vp8Depacketizer {
 public:
  static constexpr int64_t kSeqJump = 3000;
  static constexpr size_t kMaxMissing = 64;
  static constexpr size_t kMaxStored = 600;
  static constexpr int kMaxNacksPerPacket = 6;
  static constexpr uint64_t kNackDelayMs = 8;
  static constexpr uint64_t kNackRepeatMs = 45;
  static constexpr uint64_t kGiveUpMs = 450;
  static constexpr uint64_t kKeyRequestSpacingMs = 700;
  static constexpr uint64_t kKeyRequestRepeatMs = 1000;
  // Another SSRC takes over the track only once it has sent this many packets with none from the
  // current source in between, or the current source has been silent this long: a stray packet of
  // another source must not restart the stream each time.
  static constexpr int kSsrcSwitchPackets = 4;
  static constexpr uint64_t kSsrcSilenceMs = 1000;

  Vp8Depacketizer();
  ~Vp8Depacketizer();
  Vp8Depacketizer(const Vp8Depacketizer&) = delete;
  Vp8Depacketizer& operator=(const Vp8Depacketizer&) = delete;

  // Forgets packets, history and the sequence base and waits for a key frame; keeps the SSRC and the
  // time of the last key-frame request.
  void reset();
  void push(const uint8_t* packet, size_t length, uint64_t nowMs, Vp8RtpResult& result);
  void poll(uint64_t nowMs, Vp8RtpResult& result);

  size_t storedPackets() const;

 private:
  struct State;
  void assemble(uint64_t nowMs, Vp8RtpResult& result);
  void checkGaps(uint64_t nowMs, Vp8RtpResult& result);
  void requestKeyFrame(uint64_t nowMs, Vp8RtpResult& result);
  void startBase(uint16_t seq);
  std::unique_ptr<State> s_;
};

}  // namespace cam
