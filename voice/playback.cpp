#include "voice/playback.h"

#include <cstdio>
#include <string>
#include <thread>

#include "voice/dsp.h"
#include "voice/mixer.h"
#include "voice/onset_trace.h"
#include "voice/wav_writer.h"

namespace voice {

namespace {
// Blocks queued at the device: the speaker's share of the mouth-to-ear time. Three (60 ms): on a
// loaded machine the device's wakes under Wine come nearly always at most one block late, which the
// third block rides out; each block more costs 20 ms on every word.
constexpr int kBuffers = 3;
constexpr int64_t kStalledAfterMs = 1500;
constexpr int kOpenRetrySteps = 40;   // x 50 ms after the device could not be opened
constexpr int kErrorRetrySteps = 10;  // x 50 ms after a device error

enum SessionEnd { kStopped = 0, kOpenFailed = 1, kDeviceError = 2 };

// A block whose samples all stay within this (1/512 of full scale) holds nothing audible.
constexpr int kQuietPeak = 64;

bool quiet(const int16_t* block) {
  for (int k = 0; k < kBlockSamples; ++k)
    if (block[k] > kQuietPeak || block[k] < -kQuietPeak) return false;
  return true;
}

// The buffers of one device session in the order they were written. When a sound begins and every
// block still queued is silence, the device is reset before the sound is queued: what the system's
// sound path holds beyond our queue is silence too and is dropped (under Wine a stream settles at
// its start with up to 200 ms more than it reports played, and keeps it for its whole life), while
// the queued blocks are written again in their order, so nothing mixed is lost and the sound waits
// only behind our own queue.
struct Queue {
  WaveOut& dev;
  int16_t buffers[kBuffers][kBlockSamples] = {};
  int64_t writtenAs[kBuffers] = {};  // the write's number, in the session's order
  bool silent[kBuffers] = {};
  int64_t writes = 0;

  bool write(int slot, bool isQuiet) {
    writtenAs[slot] = writes++;
    silent[slot] = isQuiet;
    return dev.write(slot);
  }

  // Queues the block just mixed into slot (whose done mark is cleared): behind the queued blocks
  // written again after a reset when it is sound and every queued block is silence, else as it is.
  bool queue(int slot, bool& restarted) {
    const bool isQuiet = quiet(buffers[slot]);
    restarted = !isQuiet && onlySilenceQueued(slot);
    return restarted ? restartWith(slot) : write(slot, isQuiet);
  }

  // Every other queued block is silence, and at least one is queued.
  bool onlySilenceQueued(int slot) {
    int queued = 0;
    for (int k = 0; k < kBuffers; ++k) {
      if (k == slot || dev.done(k)) continue;
      if (!silent[k]) return false;
      ++queued;
    }
    return queued > 0;
  }

  bool restartWith(int slot) {
    int order[kBuffers];
    int n = 0;
    for (int k = 0; k < kBuffers; ++k) {
      if (k == slot || dev.done(k)) continue;
      int j = n++;
      for (; j > 0 && writtenAs[order[j - 1]] > writtenAs[k]; --j) order[j] = order[j - 1];
      order[j] = k;
    }
    dev.reset();
    for (int j = 0; j < n; ++j) {
      dev.clearDone(order[j]);
      if (!write(order[j], true)) return false;
    }
    dev.clearDone(slot);
    return write(slot, false);
  }
};
}  // namespace

struct Playback::Impl {
  Playback* owner;
  Platform platform;
  Mixer mixer;
  std::thread thread;
  std::atomic<bool> running{false};
  int device = -1;
  OnsetWatch onsets;
  unsigned tracedDepth = JitterStream::kMinDepth;

  Impl(Playback* o, Platform p) : owner(o), platform(std::move(p)) {}

  void mixBlock(int16_t* out) {
    int lv = owner->level.load();
    mixer.mix(out, owner->volume.load(), owner->muted.load(), platform.nowMs(), lv);
    owner->level = lv;
  }

  // The voice trace's line for a mixed block that begins a sound: when it was mixed, when its
  // packet came, what the stream held, and how many blocks were queued at the device before it.
  // Also a line for each change of the heard stream's depth.
  void traceMixed(const int16_t* block, int queued) {
    const Mixer::Heard& h = mixer.lastHeard();
    if (h.depth != 0 && h.depth != tracedDepth) {
      tracedDepth = h.depth;
      appendTrace(platform.tracePath, "depth to=" + std::to_string(h.depth));
    }
    const int onset = onsets.onset(block, kBlockSamples);
    if (onset < 0) return;
    const double now = wallMs();
    const double arrived = h.arrivedMs < 0 ? 0 : now - double(platform.nowMs() - h.arrivedMs);
    char line[200];
    std::snprintf(line, sizeof line, "play onset=%d mixed=%.1f arrived=%.1f held=%zu depth=%u queued=%d", onset, now,
                  arrived, h.held, h.depth, queued);
    appendTrace(platform.tracePath, line);
  }

  void run() {
    platform.raisePriority(ThreadPriority::AboveNormal);
    if (platform.testMode) {
      dumpLoop();
      return;
    }
    while (running) {
      SessionEnd end = deviceSession();
      if (end == kStopped) break;
      int steps = end == kOpenFailed ? kOpenRetrySteps : kErrorRetrySteps;
      for (int i = 0; i < steps && running; ++i) platform.sleepMs(50);
    }
  }

  SessionEnd deviceSession() {
    std::unique_ptr<WaveOut> dev = platform.makeWaveOut();
    unsigned r = dev->open(device);
    if (r != kWaveOk && device != -1) r = dev->open(-1);
    if (r != kWaveOk) {
      dev->close();
      return kOpenFailed;
    }
    Queue q{*dev};
    SessionEnd end = kStopped;
    for (int i = 0; i < kBuffers && end == kStopped; ++i) {
      if (!dev->prepare(i, q.buffers[i], kBlockBytes)) {
        end = kDeviceError;
        break;
      }
      mixBlock(q.buffers[i]);
      if (!q.write(i, quiet(q.buffers[i]))) end = kDeviceError;
    }
    int64_t lastProgress = platform.nowMs();
    while (running && end == kStopped) {
      dev->wait(50);
      if (!platform.tracePath.empty()) {
        int done = 0;
        for (int i = 0; i < kBuffers; ++i) done += dev->done(i);
        if (done > 1) appendTrace(platform.tracePath, "late done=" + std::to_string(done));
      }
      bool progress = false;
      for (int i = 0; i < kBuffers; ++i) {
        if (!dev->done(i)) continue;
        mixBlock(q.buffers[i]);
        if (!platform.tracePath.empty()) {
          int queued = 0;
          for (int k = 0; k < kBuffers; ++k) queued += k != i && !dev->done(k);
          traceMixed(q.buffers[i], queued);
        }
        dev->clearDone(i);
        bool restarted = false;
        const bool ok = q.queue(i, restarted);
        if (restarted && !platform.tracePath.empty()) appendTrace(platform.tracePath, "reset");
        if (!ok) {
          end = kDeviceError;
          break;
        }
        progress = true;
        lastProgress = platform.nowMs();
      }
      if (end == kStopped && !progress && platform.nowMs() - lastProgress > kStalledAfterMs) end = kDeviceError;
    }
    dev->close();
    return end;
  }

  void dumpLoop() {
    WavWriter wav(platform.dumpPath.empty() ? nullptr : platform.createFile(platform.dumpPath));
    int16_t block[kBlockSamples];
    int64_t deadline = platform.nowMs();
    while (running) {
      mixBlock(block);
      wav.append(block, kBlockSamples);
      deadline += 20;
      platform.sleepMs(deadline - platform.nowMs());
    }
    wav.finish();
  }
};

Playback::Playback() : Playback(systemPlatform()) {}

Playback::Playback(Platform platform) : impl_(std::make_shared<Impl>(this, std::move(platform))) {}

Playback::~Playback() { stop(); }

void Playback::push(const std::string& key, uint16_t seq, const uint8_t* data, size_t len) {
  if (len == 0 || len > kMaxPacketBytes) return;
  impl_->mixer.push(key, seq, data, len, impl_->platform.nowMs());
}

bool Playback::start(int deviceIndex) {
  Impl& m = *impl_;
  if (m.running) return true;
  if (m.thread.joinable()) m.thread.join();
  m.device = deviceIndex;
  m.running = true;
  m.thread = std::thread([&m] { m.run(); });
  return true;
}

void Playback::stop() {
  Impl& m = *impl_;
  if (!m.running) return;
  m.running = false;
  if (m.thread.joinable()) m.thread.join();
  m.mixer.clear();
}

size_t Playback::streamCount() const { return impl_->mixer.streamCount(); }

}  // namespace voice
