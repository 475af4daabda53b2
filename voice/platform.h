// What the voice engines take from the machine: the wave-in and wave-out devices, the clock, the
// thread priority and the diagnostic switches. systemPlatform() gives the real ones (WinMM on
// Windows; natively no audio device); tests hand the engines their own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace voice {

// Results of the system's wave calls that the engines tell apart.
constexpr unsigned kWaveOk = 0;
constexpr unsigned kWaveBadDeviceId = 2;
constexpr unsigned kWaveNoDriver = 6;

// A wave-in device for 48 kHz mono 16-bit PCM, signalling completed buffers through one event.
// Buffers live with the caller; slots number them.
class WaveIn {
 public:
  virtual ~WaveIn() = default;
  // device -1 is the system's default (the wave mapper); returns kWaveOk or the system's result.
  virtual unsigned open(int device) = 0;
  virtual bool prepare(int slot, int16_t* buffer, size_t bytes) = 0;
  virtual bool add(int slot) = 0;
  virtual bool start() = 0;
  // Waits until a buffer completes or ms pass.
  virtual void wait(int ms) = 0;
  virtual bool done(int slot) = 0;
  virtual size_t bytesRecorded(int slot) = 0;
  virtual void clearDone(int slot) = 0;
  // Stops and resets the device, unprepares the buffers, closes the device and the event.
  virtual void close() = 0;
};

class WaveOut {
 public:
  virtual ~WaveOut() = default;
  virtual unsigned open(int device) = 0;
  virtual bool prepare(int slot, int16_t* buffer, size_t bytes) = 0;
  virtual bool write(int slot) = 0;
  virtual void wait(int ms) = 0;
  virtual bool done(int slot) = 0;
  virtual void clearDone(int slot) = 0;
  // Stops playing and flushes what the device and the system hold; every written buffer comes back
  // marked done before it returns.
  virtual void reset() = 0;
  // Resets the device, unprepares the buffers, closes the device and the event.
  virtual void close() = 0;
};

enum class ThreadPriority { AboveNormal, Highest };

struct Platform {
  std::function<std::unique_ptr<WaveIn>()> makeWaveIn;
  std::function<std::unique_ptr<WaveOut>()> makeWaveOut;
  std::function<int64_t()> nowMs;  // a steady clock
  std::function<void(int64_t ms)> sleepMs;
  std::function<void(ThreadPriority)> raisePriority;
  std::function<FILE*(const std::string& utf8Path)> createFile;  // for writing, binary
  // IVRA_VOICE_TEST: tone instead of the microphone, WAV file instead of speakers; off when
  // IVRA_VOICE_DEVICES is also "1" (a test that gives the program sound devices of its own, such as
  // a private sound server, keeps the rest of the test mode: the automatic talk test)
  bool testMode = false;
  double toneHz = 0;     // IVRA_TEST_TONE
  std::string dumpPath;  // IVRA_VOICE_DUMP
  std::string tracePath;  // IVRA_VOICE_TRACE (voice/onset_trace.h)
};

// The machine's devices and clock; the switches read from the environment (the test mode once per
// process, IVRA_VOICE_DEVICES, the tone, dump and trace paths at each call).
Platform systemPlatform();

// The voice test mode from the variable's value: at most 7 characters, the first "1".
bool parseVoiceTestMode(const char* value);
// IVRA_VOICE_TEST of this process, read once and kept.
bool voiceTestMode();

}  // namespace voice
