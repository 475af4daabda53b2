// The speaker engine: one jitter-buffered stream per remote sender, mixed every 20 ms and played
// through the system's wave-out device on a thread of its own at above-normal priority. In the voice
// test mode the mix goes to the WAV file that IVRA_VOICE_DUMP names instead. Held by the talk floor
// through a shared pointer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "voice/platform.h"

namespace voice {

class Playback {
 public:
  Playback();
  explicit Playback(Platform platform);
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Any thread: one Opus packet of the sender key (first 16 characters of the media id, "/", the SSRC
  // as eight lower-case hex digits) with its RTP sequence number.
  void push(const std::string& key, uint16_t seq, const uint8_t* data, size_t len);
  // Starts the playback thread on the device (-1 = the system default); true (also when running).
  bool start(int deviceIndex);
  // Ends the thread, then deletes every stream with its decoder.
  void stop();
  // Number of senders currently kept.
  size_t streamCount() const;

  // Set and read by the owner at any time.
  std::atomic<bool> muted{false};  // every stream is emptied at each mix
  std::atomic<int> volume{100};    // percent; the talk floor sends 0..200
  std::atomic<int> level{0};       // 0..100, output peak with decay

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace voice
