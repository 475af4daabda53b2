// One remote sender's stream: its Opus decoder and jitter buffer. Packets are numbered by extending
// the 16-bit RTP sequence number; the buffer starts playing once it holds the target depth, rebuilds
// a single lost frame from the next packet's forward error correction data, conceals longer gaps,
// jumps over gaps above eight frames and stops after repeated concealment. The depth grows when the
// stream runs dry and refills quickly; a frame concealed because nothing was held, whose packet
// then arrives, counts as running dry too (a sender whose packets come in bursts longer than the
// depth would otherwise lose a frame to almost every burst for good). While it plays, each window
// of good frames shows how many packets were held at the emptiest moment: a two-second window that
// never needed the last packet of the depth lowers it by one, and packets held beyond the depth's
// reserve all through a half-second window (after a stall delivered a burst, the sound device
// stopped taking frames for a moment, or the depth was lowered) are shed by leaving out as many
// quiet frames, so the latency comes back within a second of quiet.
//
// Not thread-safe: the mixer serialises push and pull under its mutex. Time is passed in (ms).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "voice/opus_codec.h"

namespace voice {

constexpr size_t kMaxPacketBytes = 1500;

struct StreamStats {
  uint64_t packets = 0;       // packets stored (duplicates included)
  uint64_t duplicates = 0;    // packets that replaced a stored one
  uint64_t late = 0;          // refused: below the play position
  uint64_t trimmed = 0;       // dropped because the buffer overflowed
  uint64_t resets = 0;        // numbering restarted after a jump above 1000
  uint64_t decoded = 0;       // frames decoded from their own packet
  uint64_t fec = 0;           // frames rebuilt from the next packet's FEC data
  uint64_t concealed = 0;     // frames of loss concealment (decoder errors included)
  uint64_t jumps = 0;         // play position moved over a gap above eight frames
  uint64_t underruns = 0;     // playing stopped: repeated concealment, or a dry frame's packet came late
  uint64_t decodeErrors = 0;  // packets the decoder refused
  uint64_t depthRaised = 0;
  uint64_t depthLowered = 0;
  uint64_t shed = 0;  // quiet frames left out to bring a deep buffer back to its target
};

class JitterStream {
 public:
  static constexpr unsigned kMinDepth = 3;
  static constexpr unsigned kMaxDepth = 8;
  static constexpr int kMaxFrameSamples = 5760;  // 120 ms, the longest Opus packet
  // A window of good frames (2 s): the depth the stream needed over it decides the next one.
  static constexpr int kGoodFramesToShrink = 100;
  // A shorter window (0.5 s): packets held beyond the reserve all through it are a surplus.
  static constexpr int kGoodFramesToShed = 25;
  // A frame at most this loud (RMS) is quiet enough to be left out when the buffer sheds a frame.
  static constexpr int kQuietRms = 600;

  // adaptive false keeps the depth at kMinDepth (a fixed 60 ms buffer, for comparisons).
  explicit JitterStream(bool adaptive = true) : adaptive_(adaptive) {}

  // Creates the decoder; false when libopus refuses.
  bool init() { return decoder_.create(); }

  // Stores one packet received at nowMs. Empty payloads and payloads above 1500 bytes are ignored.
  void push(uint16_t seq, const uint8_t* data, size_t len, int64_t nowMs);

  // Decodes until at least n samples wait, or the stream has nothing to play.
  void pull(size_t n, int64_t nowMs);

  // Adds up to n waiting samples to acc and removes them; returns how many were added.
  size_t takeInto(int32_t* acc, size_t n);

  // Drops packets and waiting samples and stops playing (mute).
  void flush();

  bool playing() const { return playing_; }
  unsigned targetDepth() const { return target_; }
  size_t heldPackets() const { return packets_.size(); }
  size_t waitingSamples() const { return waiting_.size(); }
  std::optional<int64_t> nextToPlay() const { return next_; }
  std::optional<int64_t> oldestHeld() const;
  int64_t highest() const { return highest_; }
  int64_t lastPacketMs() const { return lastPacketMs_; }
  int concealRun() const { return concealRun_; }
  // When the packet decoded last was received (the nowMs of its push; -1 before the first).
  int64_t lastDecodedArrivalMs() const { return lastDecodedArrivalMs_; }
  const StreamStats& stats() const { return stats_; }

 private:
  void appendDecoded(const int16_t* pcm, int count);
  void concealOne();
  void restart();
  void endOfWindow();
  void endOfShedWindow();
  static bool quiet(const int16_t* pcm, int count);

  struct Held {
    std::vector<uint8_t> bytes;
    int64_t arrivedMs;
  };

  bool adaptive_;
  VoiceDecoder decoder_;
  std::map<int64_t, Held> packets_;
  int64_t highest_ = -1;
  uint16_t lastRaw_ = 0;
  std::optional<int64_t> next_;
  bool playing_ = false;
  int concealRun_ = 0;
  std::vector<int16_t> waiting_;
  int64_t lastPacketMs_ = 0;
  int64_t lastDecodedArrivalMs_ = -1;
  unsigned target_ = kMinDepth;
  std::optional<int64_t> underrunAt_;
  std::optional<int64_t> dryFrame_;  // the last frame concealed while no packet was held
  int goodFrames_ = 0;
  size_t leastHeld_ = SIZE_MAX;  // packets held after a played frame, least over the window
  int shedFrames_ = 0;
  size_t leastHeldRecently_ = SIZE_MAX;  // the same over the shorter window
  unsigned shedding_ = 0;        // quiet frames still to leave out
  StreamStats stats_;
};

}  // namespace voice
