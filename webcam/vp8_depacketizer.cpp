/*
 * Turns the RTP packets of one VP8 source back into whole frames. push checks the header, settles
 * which SSRC to follow, widens the 16-bit sequence number to 64 bits and stores the payload in a
 * map ordered by that number. assemble then cuts complete frames from the front, and checkGaps
 * asks for missing numbers or gives up on them. They share the cursor next: nothing below it is
 * stored or awaited. poll runs the timed work without a packet, so it has to be called regularly
 * for repeats and giving up to happen when packets stop.
 */
#include "webcam/vp8_depacketizer.h"

#include <algorithm>

namespace cam {

namespace {

// Extended numbers start this far up, so a packet a little before the first one seen does not wrap
// below zero; a multiple of 65536 keeps the low 16 bits equal to the sequence number.
constexpr uint64_t kExtBase = uint64_t{1} << 32;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

struct Entry {
  uint32_t timestamp = 0;
  bool marker = false;
  bool start = false;
  bool key = false;
  std::vector<uint8_t> payload;
};

// NACKs already sent for one missing packet, kept under its extended number.
struct History {
  int count = 0;
  uint64_t lastMs = 0;
};

}  // namespace

// The second byte exists only with the top bit of the first, and its flags add the optional
// fields: a picture ID of one or two bytes, then one byte each for 0x40 and for 0x20 or 0x10.
// Example: 90 80 81 23 gives 2 + 2 = 4 and a frame start. Success guarantees at least one payload
// byte after the descriptor.
bool parseVp8Descriptor(const uint8_t* p, size_t length, size_t& descriptorLength, bool& startOfFrame) {
  if (!p || length < 2) return false;
  size_t len = 1;
  if (p[0] & 0x80) {
    len = 2;
    const uint8_t x = p[1];
    if (x & 0x80) {
      if (length < 3) return false;
      len += (p[2] & 0x80) ? 2 : 1;
    }
    if (x & 0x40) ++len;
    if (x & 0x30) ++len;
  }
  if (len >= length) return false;
  descriptorLength = len;
  startOfFrame = (p[0] & 0x17) == 0x10;
  return true;
}

// Each entry names one number and, as bits, any of the 16 after it: 100, 101 and 105 become pid
// 100 with blp 0x0011. Sorting is by plain value, so 65535 and 0 get separate entries; duplicates
// merge.
std::vector<uint8_t> buildRtcpNack(uint32_t mediaSsrc, std::vector<uint16_t> seqs) {
  std::sort(seqs.begin(), seqs.end());
  std::vector<uint16_t> entries;
  for (size_t i = 0; i < seqs.size();) {
    const uint16_t pid = seqs[i++];
    uint16_t blp = 0;
    while (i < seqs.size() && seqs[i] >= pid && seqs[i] - pid <= 16) {
      if (seqs[i] != pid) blp = static_cast<uint16_t>(blp | (1u << (seqs[i] - pid - 1)));
      ++i;
    }
    entries.push_back(pid);
    entries.push_back(blp);
  }
  if (entries.empty()) return {};
  // RTCP counts its length in 32-bit words minus one: 3 header words plus one per entry, less one.
  const size_t words = entries.size() / 2 + 2;
  std::vector<uint8_t> out = {0x81,
                              205,
                              static_cast<uint8_t>(words >> 8),
                              static_cast<uint8_t>(words),
                              0,
                              0,
                              0,
                              1,
                              static_cast<uint8_t>(mediaSsrc >> 24),
                              static_cast<uint8_t>(mediaSsrc >> 16),
                              static_cast<uint8_t>(mediaSsrc >> 8),
                              static_cast<uint8_t>(mediaSsrc)};
  for (uint16_t v : entries) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

struct Vp8Depacketizer::State {
  std::map<uint64_t, Entry> packets;
  bool waitingKey = true;
  bool haveBase = false;
  // First extended number not yet delivered or dropped.
  uint64_t next = 0;
  uint64_t highest = 0;
  bool haveSsrc = false;
  uint32_t ssrc = 0;
  uint64_t lastFromSsrcMs = 0;
  uint32_t candidate = 0;
  int candidateCount = 0;
  bool gapRunning = false;
  uint64_t gapSince = 0;
  // 0 means no request was made yet, so requestKeyFrame stores time 0 as 1.
  uint64_t lastKeyRequest = 0;
  std::map<uint64_t, History> history;
  std::vector<uint64_t> missing;  // scratch of checkGaps
};

Vp8Depacketizer::Vp8Depacketizer() : s_(std::make_unique<State>()) {}
Vp8Depacketizer::~Vp8Depacketizer() = default;

size_t Vp8Depacketizer::storedPackets() const { return s_->packets.size(); }

void Vp8Depacketizer::reset() {
  s_->packets.clear();
  s_->history.clear();
  s_->waitingKey = true;
  s_->haveBase = false;
  s_->next = s_->highest = 0;
  s_->gapRunning = false;
  s_->gapSince = 0;
}

// Delivery begins at this packet; one sent earlier that arrives later falls below next and is
// dropped.
void Vp8Depacketizer::startBase(uint16_t seq) {
  s_->haveBase = true;
  s_->next = s_->highest = kExtBase + seq;
}

void Vp8Depacketizer::requestKeyFrame(uint64_t nowMs, Vp8RtpResult& result) {
  if (s_->lastKeyRequest != 0 && nowMs < s_->lastKeyRequest + kKeyRequestSpacingMs) return;
  s_->lastKeyRequest = nowMs == 0 ? 1 : nowMs;
  result.needKeyFrame = true;
}

void Vp8Depacketizer::push(const uint8_t* p, size_t length, uint64_t nowMs, Vp8RtpResult& result) {
  State& s = *s_;
  if (!p || length < 12 || (p[0] & 0xC0) != 0x80) return;
  const int pt = p[1] & 0x7F;
  // RTCP types 200 to 204 look like payload types 72 to 76 once the top bit is masked off.
  if (pt >= 72 && pt <= 76) return;
  size_t header = 12 + 4 * size_t{static_cast<uint8_t>(p[0] & 0x0F)};
  if (header > length) return;
  if (p[0] & 0x10) {
    if (header + 4 > length) return;
    header += 4 + 4 * size_t{be16(p + header + 2)};
    if (header > length) return;
  }
  size_t end = length;
  if (p[0] & 0x20) {
    // The last byte counts the padding including itself: 100 bytes with a pad of 4 end at 96.
    const size_t pad = p[length - 1];
    if (pad > end - header) return;
    end -= pad;
  }
  if (end <= header) return;

  const uint16_t seq = be16(p + 2);
  const uint32_t ts = be32(p + 4);
  const bool marker = (p[1] & 0x80) != 0;
  const uint32_t ssrc = be32(p + 8);

  if (!s.haveSsrc) {
    s.haveSsrc = true;
    s.ssrc = ssrc;
  } else if (ssrc != s.ssrc) {
    const bool silent = nowMs >= s.lastFromSsrcMs + kSsrcSilenceMs;
    if (s.candidate != ssrc) {
      s.candidate = ssrc;
      s.candidateCount = 0;
    }
    // The candidate's first three packets are dropped and the fourth takes over; after a silence
    // the first one does. Any packet from the current source sets the count back to zero.
    if (!silent && ++s.candidateCount < kSsrcSwitchPackets) {
      result.ssrc = s.ssrc;
      return;
    }
    reset();
    s.ssrc = ssrc;
  }
  s.candidateCount = 0;
  s.lastFromSsrcMs = nowMs;
  result.ssrc = s.ssrc;

  uint64_t ext;
  if (!s.haveBase) {
    startBase(seq);
    ext = s.highest;
  } else {
    // The signed 16-bit difference carries the number across the wrap: after 65535, sequence
    // number 0 gives +1 and 65533 gives -2. A jump beyond 3000 either way is taken as a new
    // numbering.
    const int d = static_cast<int16_t>(static_cast<uint16_t>(seq - static_cast<uint16_t>(s.highest)));
    if (d < -kSeqJump || d > kSeqJump) {
      reset();
      startBase(seq);
      ext = s.highest;
    } else {
      ext = s.highest + static_cast<uint64_t>(static_cast<int64_t>(d));
      s.highest = std::max(s.highest, ext);
    }
  }
  if (ext < s.next || s.packets.count(ext)) return;
  const uint8_t* payload = p + header;
  const size_t payloadLen = end - header;
  size_t dlen = 0;
  bool start = false;
  if (!parseVp8Descriptor(payload, payloadLen, dlen, start)) return;
  Entry e;
  e.timestamp = ts;
  e.marker = marker;
  e.start = start;
  // A clear low bit in the first VP8 byte marks a key frame, but only the packet that starts a
  // frame carries that byte.
  e.key = start && (payload[dlen] & 0x01) == 0;
  e.payload.assign(payload + dlen, payload + payloadLen);
  s.packets.emplace(ext, std::move(e));
  // assemble goes first, so that checkGaps sees next already moved past finished frames.
  assemble(nowMs, result);
  checkGaps(nowMs, result);
}

void Vp8Depacketizer::assemble(uint64_t nowMs, Vp8RtpResult& result) {
  State& s = *s_;
  for (;;) {
    auto first = s.packets.find(s.next);
    if (first == s.packets.end()) break;
    // The beginning of this frame is not available, as when joining in the middle of one, so its
    // packets are dropped one by one.
    if (!first->second.start) {
      s.packets.erase(first);
      ++s.next;
      s.waitingKey = true;
      requestKeyFrame(nowMs, result);
      continue;
    }
    const uint32_t ts = first->second.timestamp;
    size_t total = 0;
    bool progress = false;
    for (auto it = first; it != s.packets.end(); ++it) {
      if (it != first && it->first != std::prev(it)->first + 1) break;  // a missing packet: wait
      if (it->second.timestamp != ts) {
        // The marker packet was lost: drop the partial frame and go on from the next one.
        s.packets.erase(first, it);
        s.next = it->first;
        s.waitingKey = true;
        requestKeyFrame(nowMs, result);
        progress = true;
        break;
      }
      total += it->second.payload.size();
      if (it->second.marker) {
        Vp8Frame f;
        f.keyFrame = first->second.key;
        f.timestamp = ts;
        f.bytes.reserve(total);
        auto last = std::next(it);
        for (auto q = first; q != last; ++q)
          f.bytes.insert(f.bytes.end(), q->second.payload.begin(), q->second.payload.end());
        s.next = it->first + 1;
        s.packets.erase(first, last);
        s.gapRunning = false;
        // A delta frame builds on earlier pictures, so complete ones are still discarded until a
        // key frame arrives.
        if (s.waitingKey && !f.keyFrame) {
          requestKeyFrame(nowMs, result);
        } else {
          s.waitingKey = false;
          result.frames.push_back(std::move(f));
        }
        progress = true;
        break;
      }
    }
    if (!progress) break;
  }
  s.history.erase(s.history.begin(), s.history.lower_bound(s.next));
}

void Vp8Depacketizer::checkGaps(uint64_t nowMs, Vp8RtpResult& result) {
  State& s = *s_;
  if (s.packets.empty() || !s.haveBase) {
    s.gapRunning = false;
    return;
  }
  const uint64_t top = s.packets.rbegin()->first;
  s.missing.clear();
  auto it = s.packets.lower_bound(s.next);
  // With next 10 and packets 11 and 13 stored, 10 and 12 are missing. Nothing above the highest
  // stored packet counts as lost.
  for (uint64_t e = s.next; e < top && s.missing.size() < kMaxMissing; ++e) {
    if (it != s.packets.end() && it->first == e) {
      ++it;
      continue;
    }
    s.missing.push_back(e);
  }
  bool giveUp = s.packets.size() > kMaxStored;
  if (s.missing.empty()) {
    s.gapRunning = false;
  } else {
    if (!s.gapRunning) {
      s.gapRunning = true;
      s.gapSince = nowMs;
    }
    // One clock serves all gaps, and assemble restarts it with each completed frame. The first 8
    // ms leave time for reordered packets; after that a number is asked for at most 6 times, 45 ms
    // or more apart.
    const uint64_t elapsed = nowMs >= s.gapSince ? nowMs - s.gapSince : 0;
    if (elapsed >= kNackDelayMs) {
      for (uint64_t e : s.missing) {
        History& h = s.history[e];
        if (h.count == 0 || (h.count < kMaxNacksPerPacket && nowMs >= h.lastMs + kNackRepeatMs)) {
          result.nacks.push_back(static_cast<uint16_t>(e & 0xFFFF));
          ++h.count;
          h.lastMs = nowMs;
        }
      }
    }
    if (elapsed > kGiveUpMs) giveUp = true;
  }
  if (!giveUp) return;
  // upper_bound passes over a packet stored at next itself, since that one belongs to the frame
  // being abandoned. Delivery resumes at the following frame start, or after everything stored if
  // there is none.
  auto start = s.packets.upper_bound(s.next);
  while (start != s.packets.end() && !start->second.start) ++start;
  if (start == s.packets.end()) {
    s.next = top + 1;
    s.packets.clear();
  } else {
    s.next = start->first;
    s.packets.erase(s.packets.begin(), start);
  }
  s.gapRunning = false;
  s.history.clear();
  s.waitingKey = true;
  requestKeyFrame(nowMs, result);
  // Complete frames may already be waiting behind the gap; a key frame among them ends the wait at
  // once.
  assemble(nowMs, result);
}

void Vp8Depacketizer::poll(uint64_t nowMs, Vp8RtpResult& result) {
  checkGaps(nowMs, result);
  // Repeats an earlier request, never makes the first one, until a key frame is delivered.
  if (s_->waitingKey && s_->lastKeyRequest != 0 && nowMs >= s_->lastKeyRequest + kKeyRequestRepeatMs)
    requestKeyFrame(nowMs, result);
  result.ssrc = s_->ssrc;
}

}  // namespace cam
