// The microphone engine: records 48 kHz mono in 20 ms blocks through the system's wave-in device,
// cleans and levels each block, encodes it with Opus and hands every frame to the owner's sink, on
// a thread of its own at the highest priority. In the voice test mode a sine tone replaces the
// microphone. Held by the talk floor through a shared pointer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "voice/platform.h"

namespace voice {

// Called on the capture thread with one encoded frame: bytes, byte count, samples (960).
using FrameSink = std::function<void(const uint8_t* data, size_t bytes, int samples)>;

class Capture {
 public:
  Capture();
  explicit Capture(Platform platform);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Starts capturing from the device (-1 = the system default). True at once when running. Else
  // creates the encoder (false, error "opus-encoder", when it cannot), starts the thread and, outside
  // the test mode, waits up to 1.5 s for the device; false when it failed to open.
  bool start(FrameSink sink, int deviceIndex);
  // Ends the thread and drops the sink.
  void stop();
  // "" or one of "opus-encoder", "no-microphone", "microphone-open-failed", "microphone-lost".
  std::string lastError() const;
  enum class OpenState { Starting = 0, Recording = 1, Failed = 2 };
  OpenState openState() const;

  // Set and read by the owner at any time; read by the capture thread once per block.
  std::atomic<int> inputVolume{100};  // percent; the owner keeps it within 0..400
  std::atomic<int> boost{0};          // 0..100 percent of the 12 dB low shelf
  std::atomic<bool> musicMode{false};
  std::atomic<int> level{0};  // 0..100, peak of the last block with decay

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace voice
