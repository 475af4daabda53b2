#include "voice/jitter_stream.h"

#include <algorithm>
#include <cstdint>

#include "voice/dsp.h"

namespace voice {

namespace {
constexpr int64_t kRegrowWindowMs = 400;
constexpr int kSequenceJump = 1000;
constexpr size_t kOverflowSlack = 11;  // packets beyond the target before trimming
constexpr size_t kTrimSlack = 2;       // packets beyond the target kept by trimming
constexpr int64_t kMaxGap = 8;
constexpr int kMaxConcealRun = 2;
// A lowered depth's packet is shed by the half-second window that ends with the two-second one.
static_assert(JitterStream::kGoodFramesToShrink % JitterStream::kGoodFramesToShed == 0);
}  // namespace

void JitterStream::restart() {
  packets_.clear();
  waiting_.clear();
  playing_ = false;
  next_.reset();
  dryFrame_.reset();
}

bool JitterStream::quiet(const int16_t* pcm, int count) {
  double energy = 0;
  for (int i = 0; i < count; ++i) energy += double(pcm[i]) * pcm[i];
  return count > 0 && energy <= double(kQuietRms) * kQuietRms * count;
}

// The two-second window ended; leastHeld_ packets were held at its emptiest moment, where the
// depth means to keep target - 1 in reserve. A window that held exactly the reserve, never
// touching it, shows that the depth is more than the traffic needs: it is lowered by one, and the
// shorter window that ends with it sheds the packet no longer kept in reserve.
void JitterStream::endOfWindow() {
  if (leastHeld_ == target_ - 1 && target_ > kMinDepth) {
    --target_;
    ++stats_.depthLowered;
  }
  goodFrames_ = 0;
  leastHeld_ = SIZE_MAX;
}

// The half-second window ended: packets held beyond the reserve all through it are a surplus that
// only adds delay, left out as quiet frames come.
void JitterStream::endOfShedWindow() {
  const size_t reserve = target_ - 1;
  if (leastHeldRecently_ != SIZE_MAX && leastHeldRecently_ > reserve)
    shedding_ = unsigned(std::min<size_t>(leastHeldRecently_ - reserve, kMaxDepth));
  shedFrames_ = 0;
  leastHeldRecently_ = SIZE_MAX;
}

std::optional<int64_t> JitterStream::oldestHeld() const {
  if (packets_.empty()) return std::nullopt;
  return packets_.begin()->first;
}

void JitterStream::push(uint16_t raw, const uint8_t* data, size_t len, int64_t nowMs) {
  if (len == 0 || len > kMaxPacketBytes || !data) return;
  lastPacketMs_ = nowMs;

  // A stream that ran dry and refills soon after needs a deeper buffer.
  if (!playing_ && underrunAt_) {
    if (adaptive_ && nowMs - *underrunAt_ < kRegrowWindowMs && target_ < kMaxDepth) {
      target_ = std::min(kMaxDepth, target_ + 2);
      ++stats_.depthRaised;
    }
    underrunAt_.reset();
  }

  int64_t e;
  if (highest_ < 0) {
    e = raw;
  } else {
    int d = static_cast<int16_t>(static_cast<uint16_t>(raw - lastRaw_));
    if (d < -kSequenceJump || d > kSequenceJump) {
      restart();
      ++stats_.resets;
      e = highest_ + 1;
    } else {
      e = highest_ + d;
    }
  }
  if (e > highest_) {
    highest_ = e;
    lastRaw_ = raw;
  }

  if (next_ && e < *next_) {
    ++stats_.late;
    // The frame was concealed because the buffer was empty, and its packet was only late: the
    // stream ran dry. It stops and buffers again, and the refill that follows deepens it.
    if (adaptive_ && playing_ && dryFrame_ == e) {
      playing_ = false;
      underrunAt_ = nowMs;
      ++stats_.underruns;
      dryFrame_.reset();
    }
    return;
  }
  auto [it, inserted] = packets_.insert_or_assign(e, Held{std::vector<uint8_t>(data, data + len), nowMs});
  (void)it;
  ++stats_.packets;
  if (!inserted) ++stats_.duplicates;
  if (packets_.size() > target_ + kOverflowSlack) {
    while (packets_.size() > target_ + kTrimSlack) {
      packets_.erase(packets_.begin());
      ++stats_.trimmed;
    }
    next_ = packets_.begin()->first;
  }
}

void JitterStream::appendDecoded(const int16_t* pcm, int count) {
  if (count > 0) waiting_.insert(waiting_.end(), pcm, pcm + count);
}

// Loss concealment of one frame; when even that fails, silence keeps the timing.
void JitterStream::concealOne() {
  int16_t pcm[kBlockSamples];
  int n = decoder_.conceal(pcm, kBlockSamples);
  if (n <= 0) {
    std::fill(std::begin(pcm), std::end(pcm), int16_t{0});
    n = kBlockSamples;
  }
  appendDecoded(pcm, n);
  ++stats_.concealed;
}

void JitterStream::pull(size_t n, int64_t nowMs) {
  int16_t pcm[kMaxFrameSamples];
  while (waiting_.size() < n) {
    if (!playing_) {
      if (packets_.size() < target_) return;
      playing_ = true;
      next_ = packets_.begin()->first;
      concealRun_ = 0;
      dryFrame_.reset();
      // Buffered afresh to the depth: nothing to shed, and the window starts now.
      shedding_ = 0;
      goodFrames_ = 0;
      leastHeld_ = SIZE_MAX;
      shedFrames_ = 0;
      leastHeldRecently_ = SIZE_MAX;
    }
    const int64_t next = *next_;
    auto own = packets_.find(next);
    if (own != packets_.end()) {
      int got = decoder_.decode(own->second.bytes.data(), own->second.bytes.size(), pcm, kMaxFrameSamples);
      lastDecodedArrivalMs_ = own->second.arrivedMs;
      packets_.erase(own);
      next_ = next + 1;
      concealRun_ = 0;
      if (got <= 0) {
        // A packet the decoder refuses costs one concealed frame; the stream goes on.
        ++stats_.decodeErrors;
        concealOne();
        continue;
      }
      ++stats_.decoded;
      if (!adaptive_) {
        appendDecoded(pcm, got);
        continue;
      }
      // A quiet frame is left out while the buffer holds more than its depth's reserve; the next
      // packet is there to follow it at once.
      if (shedding_ > 0 && !packets_.empty() && packets_.begin()->first == next + 1 && quiet(pcm, got)) {
        --shedding_;
        ++stats_.shed;
      } else {
        appendDecoded(pcm, got);
      }
      leastHeld_ = std::min(leastHeld_, packets_.size());
      leastHeldRecently_ = std::min(leastHeldRecently_, packets_.size());
      if (++goodFrames_ >= kGoodFramesToShrink) endOfWindow();
      if (++shedFrames_ >= kGoodFramesToShed) endOfShedWindow();
      continue;
    }
    if (!packets_.empty() && packets_.begin()->first > next) {
      const auto& oldest = *packets_.begin();
      int64_t gap = oldest.first - next;
      if (gap > kMaxGap) {
        next_ = oldest.first;
        ++stats_.jumps;
        continue;
      }
      if (gap == 1) {
        int got = decoder_.decodeFec(oldest.second.bytes.data(), oldest.second.bytes.size(), pcm, kBlockSamples);
        if (got > 0) {
          appendDecoded(pcm, got);
          ++stats_.fec;
        } else {
          ++stats_.decodeErrors;
          concealOne();
        }
      } else {
        concealOne();
      }
      next_ = next + 1;
      continue;
    }
    if (++concealRun_ > kMaxConcealRun) {
      playing_ = false;
      underrunAt_ = nowMs;
      ++stats_.underruns;
      return;
    }
    concealOne();
    if (packets_.empty()) dryFrame_ = next;
    next_ = next + 1;
  }
}

size_t JitterStream::takeInto(int32_t* acc, size_t n) {
  size_t k = std::min(n, waiting_.size());
  for (size_t i = 0; i < k; ++i) {
    int64_t sum = int64_t{acc[i]} + waiting_[i];
    acc[i] = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
  }
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(k));
  return k;
}

void JitterStream::flush() {
  packets_.clear();
  waiting_.clear();
  playing_ = false;
}

}  // namespace voice
