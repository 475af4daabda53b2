// A scripted clock and wave devices for driving the voice engines' threads in tests: time moves only
// when the engine waits or sleeps, and each wait completes at most one buffer.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "voice/dsp.h"
#include "voice/platform.h"

namespace voice::test {

// Sleeps in real time only and leaves the fake clock alone. Without it, an engine loop on fake
// time would spin flat out, as waits and sleeps here return at once.
inline void realPause() { std::this_thread::sleep_for(std::chrono::microseconds(100)); }

// Polls pred for up to five real seconds.
inline bool waitFor(const std::function<bool()>& pred) {
  // The deadline uses the real clock, so a fake clock that stands still cannot make this hang.
  // pred runs before the deadline is looked at, so it is tried at least once.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct FakeClock {
  // Milliseconds. Atomic because the in and out devices advance it under two different mutexes and
  // nowMs reads it under none.
  std::atomic<int64_t> now{100000};
  std::atomic<int> sleeps{0};
  void advance(int64_t ms) { now += ms; }
};

// Shared by the test and by every FakeWaveIn made from it. The counters live here rather than in
// the device, so block and add numbers run on when the engine closes one device and makes another.
// Hold mu to touch any field while engine threads run.
struct InScript {
  std::mutex mu;
  std::map<int, unsigned> openResult;  // by device; kWaveOk when absent
  std::vector<int> opened;             // devices tried, in order
  bool failPrepare = false;
  bool failStart = false;
  int failAddNumber = -1;          // the n-th add (0-based) fails
  int deliver = 1 << 30;           // blocks delivered before the device stalls
  bool stallAdvancesClock = true;  // while stalled, waits still move time
  std::set<int> shortBlocks;       // block numbers delivered with 1000 bytes
  // Maps an absolute sample index to its value; block 2 starts at index 2 * kBlockSamples. It is
  // called with mu held, so it must not lock mu itself.
  std::function<int16_t(int64_t)> sample = [](int64_t) { return int16_t{0}; };
  int adds = 0, delivered = 0, closes = 0, made = 0;
};

class FakeWaveIn final : public WaveIn {
 public:
  FakeWaveIn(std::shared_ptr<InScript> s, std::shared_ptr<FakeClock> c) : s_(std::move(s)), c_(std::move(c)) {}
  unsigned open(int device) override {
    std::lock_guard l(s_->mu);
    s_->opened.push_back(device);
    auto it = s_->openResult.find(device);
    return it == s_->openResult.end() ? kWaveOk : it->second;
  }
  bool prepare(int slot, int16_t* buffer, size_t bytes) override {
    std::lock_guard l(s_->mu);
    // wait() writes a whole block through the stored pointer, so any other size is refused. The
    // buffer stays the caller's and must outlive the last wait.
    if (s_->failPrepare || bytes != kBlockBytes) return false;
    bufs_[slot] = buffer;
    return true;
  }
  bool add(int slot) override {
    std::lock_guard l(s_->mu);
    // The count goes up on a failed add too, so with failAddNumber 2 the third add fails and the
    // fourth succeeds. The default of -1 matches no add.
    if (s_->adds++ == s_->failAddNumber) return false;
    queue_.push_back(slot);
    return true;
  }
  bool start() override {
    std::lock_guard l(s_->mu);
    return !s_->failStart;
  }
  void wait(int ms) override {
    {
      std::lock_guard l(s_->mu);
      // Slots complete in the order they were added, and only while the script still has blocks to
      // deliver. With no slot queued the device counts as stalled.
      if (s_->delivered < s_->deliver && !queue_.empty()) {
        int slot = queue_.front();
        queue_.pop_front();
        const int64_t base = int64_t{s_->delivered} * kBlockSamples;
        for (int i = 0; i < kBlockSamples; ++i) bufs_[slot][i] = s_->sample(base + i);
        // A short block changes only the reported size; the whole buffer has been filled all the
        // same.
        bytes_[slot] = s_->shortBlocks.count(s_->delivered) ? 1000 : kBlockBytes;
        done_[slot] = true;
        ++s_->delivered;
        // A delivered block costs its own 20 ms whatever timeout was asked for; only a stalled
        // wait uses up the full ms.
        c_->advance(20);
      } else if (s_->stallAdvancesClock) {
        c_->advance(ms);
      }
    }
    // Pauses after the mutex is released, so the test thread can change or read the script in
    // between.
    realPause();
  }
  // The per-device maps are not guarded by the mutex, and operator[] inserts false for an unknown
  // slot. Call done, clearDone and wait from one thread.
  bool done(int slot) override { return done_[slot]; }
  size_t bytesRecorded(int slot) override { return bytes_[slot]; }
  void clearDone(int slot) override { done_[slot] = false; }
  void close() override {
    std::lock_guard l(s_->mu);
    ++s_->closes;
  }

 private:
  std::shared_ptr<InScript> s_;
  std::shared_ptr<FakeClock> c_;
  std::map<int, int16_t*> bufs_;
  std::deque<int> queue_;
  std::map<int, bool> done_;
  std::map<int, size_t> bytes_;
};

struct OutScript {
  std::mutex mu;
  // Used up one per open whatever the device, unlike the per-device results of InScript.
  std::deque<unsigned> openResults;            // results of successive opens; kWaveOk when empty
  std::vector<std::pair<int, int64_t>> opens;  // device and time of every open
  int failWriteNumber = -1;                    // the n-th write (0-based, over all sessions) fails
  int tokens = -1;                             // completions allowed (-1 = any number)
  bool idleAdvancesClock = false;              // waits without a completion move time
  std::vector<std::vector<int16_t>> played;
  std::vector<size_t> resetsAt;  // blocks played before each reset
  int writes = 0, closes = 0;
};

class FakeWaveOut final : public WaveOut {
 public:
  FakeWaveOut(std::shared_ptr<OutScript> s, std::shared_ptr<FakeClock> c) : s_(std::move(s)), c_(std::move(c)) {}
  unsigned open(int device) override {
    std::lock_guard l(s_->mu);
    // Recorded before the result is chosen, so failed opens and the times of retries show up as
    // well.
    s_->opens.emplace_back(device, c_->now.load());
    if (s_->openResults.empty()) return kWaveOk;
    unsigned r = s_->openResults.front();
    s_->openResults.pop_front();
    return r;
  }
  bool prepare(int slot, int16_t* buffer, size_t bytes) override {
    bufs_[slot] = buffer;
    return bytes == kBlockBytes;
  }
  bool write(int slot) override {
    std::lock_guard l(s_->mu);
    if (s_->writes++ == s_->failWriteNumber) return false;
    queue_.push_back(slot);
    return true;
  }
  void wait(int ms) override {
    {
      std::lock_guard l(s_->mu);
      if (!queue_.empty() && s_->tokens != 0) {
        int slot = queue_.front();
        queue_.pop_front();
        // Samples are copied when the block completes, not when it is written, so a buffer changed
        // while still queued shows up changed in played.
        s_->played.emplace_back(bufs_[slot], bufs_[slot] + kBlockSamples);
        done_[slot] = true;
        // With tokens at 2, two waits complete a block (2, 1, 0) and the third takes the idle
        // branch. A negative count is never lowered, so it never runs out.
        if (s_->tokens > 0) --s_->tokens;
        c_->advance(20);
      } else if (s_->idleAdvancesClock) {
        c_->advance(ms);
      }
    }
    realPause();
  }
  bool done(int slot) override { return done_[slot]; }
  void clearDone(int slot) override { done_[slot] = false; }
  void reset() override {
    std::lock_guard l(s_->mu);
    // Queued blocks are marked done without reaching played. With 3 played and 2 queued, this
    // records 3 and hands both slots back unheard.
    s_->resetsAt.push_back(s_->played.size());
    for (int slot : queue_) done_[slot] = true;
    queue_.clear();
  }
  void close() override {
    std::lock_guard l(s_->mu);
    ++s_->closes;
  }

 private:
  std::shared_ptr<OutScript> s_;
  std::shared_ptr<FakeClock> c_;
  std::map<int, int16_t*> bufs_;
  std::deque<int> queue_;
  std::map<int, bool> done_;
};

// Bundles one clock and both scripts, so capture, playback and sleeps all move the same time.
struct FakeMachine {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<InScript> in = std::make_shared<InScript>();
  std::shared_ptr<OutScript> out = std::make_shared<OutScript>();

  Platform platform() const {
    Platform p;
    // The lambdas capture these local pointers rather than this, so the Platform stays usable
    // after the FakeMachine is gone.
    auto clock_ = clock;
    auto in_ = in;
    auto out_ = out;
    p.makeWaveIn = [in_, clock_] {
      {
        std::lock_guard l(in_->mu);
        ++in_->made;
      }
      return std::make_unique<FakeWaveIn>(in_, clock_);
    };
    p.makeWaveOut = [out_, clock_] { return std::make_unique<FakeWaveOut>(out_, clock_); };
    p.nowMs = [clock_] { return clock_->now.load(); };
    p.sleepMs = [clock_](int64_t ms) {
      // A zero or negative sleep leaves time alone but is still counted and still pauses.
      if (ms > 0) clock_->advance(ms);
      ++clock_->sleeps;
      realPause();
    };
    p.raisePriority = [](ThreadPriority) {};
    p.createFile = [](const std::string& path) { return std::fopen(path.c_str(), "wb"); };
    return p;
  }
};

}  // namespace voice::test
