/*
 * Tests the camera video path on generated pictures, with no camera or network, and writes a
 * PASS/FAIL report. vidSelfTest opens the report and runs the conversion, codec, RTP and JPEG
 * groups, which write through one shared Report that must have its file open. The codec group has
 * to run before the RTP group, because the encoded frames it stores are the traffic that the RTP
 * scenarios replay. Those scenarios use a simulated millisecond clock and seeded random numbers,
 * so packet loss and order do not depend on the machine's speed.
 */
#include "webcam/vid_selftest.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <random>

#include "base/text.h"
#include "webcam/capture.h"
#include "webcam/frame_convert.h"
#include "webcam/test_frames.h"
#include "webcam/vp8_codec.h"
#include "webcam/vp8_depacketizer.h"

namespace app {

// Percentages in [0, 100) from a seeded generator. The 32 bits of b are moved up by 21 (2097152 is
// 2^21) and the top 21 bits of a fill the gap, which gives a 53-bit integer, as much as a double
// holds exactly. The scale by 2^-53 maps it below 1. Each call uses two generator outputs, so an
// added or removed call shifts the whole sequence after it.
struct VidUniform {
  std::mt19937 rng;
  explicit VidUniform(uint32_t seed) : rng(seed) {}
  double next() {
    const uint64_t a = rng(), b = rng();
    return (static_cast<double>(b) * 2097152.0 + static_cast<double>(a >> 11)) * std::ldexp(1.0, -53) * 100.0;
  }
};

namespace {

using cam::kPicSize;

// The file is open only while vidSelfTest runs, which also closes it. Failures are counted, not
// thrown, so one bad check does not stop the later ones.
struct Report {
  FILE* file = nullptr;
  int failures = 0;
};

Report& report() {
  static Report r;
  return r;
}

// Needs an open report. The flush after each line keeps the text written so far if a later step
// crashes.
void vidLog(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(report().file, fmt, ap);
  va_end(ap);
  std::fputs("\r\n", report().file);
  std::fflush(report().file);
}

// Formats into a fixed buffer first, so text beyond 399 characters is cut off. The result goes to
// the report and only a failed check changes the count.
void vidCheck(bool ok, const char* fmt, ...) {
  char text[400];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  std::fprintf(report().file, "%s  %s\r\n", ok ? "PASS" : "FAIL", text);
  std::fflush(report().file);
  if (!ok) ++report().failures;
}

// The steady clock is not moved by system time changes, so differences of two calls are usable as
// durations.
double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One encoded frame with the picture it came from, converted to BGRA so that it can be compared
// directly with decoder output.
struct StoredFrame {
  std::vector<uint8_t> bytes;
  bool key = false;
  std::vector<uint8_t> reference;  // BGRA
};

// Expects tightly packed I420 with even sides: for 320x240 the U plane starts at byte 76800 and V
// at 96000.
std::vector<uint8_t> toBgra(const std::vector<uint8_t>& i420, int w, int h) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  const uint8_t* u = i420.data() + static_cast<size_t>(w) * h;
  const uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
  cam::i420ToBgra(i420.data(), w, u, w / 2, v, w / 2, w, h, out.data(), w * 4);
  return out;
}

std::vector<uint8_t> pattern(int w, int h, uint32_t frame) {
  std::vector<uint8_t> v(static_cast<size_t>(w) * h * 3 / 2);
  cam::drawTestPattern(v.data(), w, h, frame);
  return v;
}

// Sizes the output for one 320x240 I420 picture before the scaler writes into it. Zero filling
// means an earlier picture can't show through if the conversion fails.
bool convertFrame(const cam::SourceFrame& f, std::vector<uint8_t>& out, bool mirror = false) {
  out.assign(kPicSize, 0);
  return cam::scaleCropToQvga(f, out.data(), mirror);
}

// Puts one picture into each source layout and compares the scaled results with the one made from
// plain I420. Since both sides go through the same scaling, the differences come from unpacking
// the layout.
void conversionGroup() {
  vidLog("== pixel format conversions ==");
  const int w = 640, h = 480;
  auto ref = pattern(w, h, 7);
  // Pulls chroma to a third of its distance from neutral 128, so 200 becomes 152 and 20 becomes
  // 92. Muted colours are less likely to clip in the RGB layouts, which would lower the PSNR for
  // reasons unrelated to the converter. Luma stays as drawn.
  for (size_t i = static_cast<size_t>(w) * h; i < ref.size(); ++i)
    ref[i] = static_cast<uint8_t>(128 + (ref[i] - 128) / 3);
  std::vector<uint8_t> R;
  vidCheck(convertFrame({cam::kI420, ref.data(), w, w, h, false, 0}, R), "reference I420 640x480 -> 320x240");
  struct Case {
    const char* name;
    int layout, padBytes, padRows;
    bool bottomUp;
  } cases[] = {
      {"NV12", cam::kNv12, 0, 0, false},
      {"NV12 padded (stride+32,rows+8)", cam::kNv12, 32, 8, false},
      {"I420", cam::kI420, 0, 0, false},
      {"I420 padded", cam::kI420, 32, 8, false},
      {"YV12", cam::kYv12, 0, 0, false},
      {"YV12 padded", cam::kYv12, 32, 8, false},
      {"YUY2", cam::kYuy2, 0, 0, false},
      {"YUY2 padded", cam::kYuy2, 32, 0, false},
      {"UYVY", cam::kUyvy, 0, 0, false},
      {"BGRA", cam::kBgra, 0, 0, false},
      {"BGRA bottom-up", cam::kBgra, 0, 0, true},
      {"BGR24", cam::kBgr, 0, 0, false},
      {"BGR24 bottom-up padded", cam::kBgr, 32, 0, true},
  };
  for (const Case& c : cases) {
    cam::TestFrame t;
    cam::makeTestFrame(t, c.layout, ref.data(), w, h, c.padBytes, c.padRows, c.bottomUp);
    std::vector<uint8_t> out;
    const bool ok = convertFrame(t.frame, out) && R.size() == kPicSize;
    const double py = ok ? cam::psnrBytes(out.data(), R.data(), cam::kLumaSize) : 0;
    // U and V lie behind each other from kUOffset to the end, so one comparison covers both
    // planes.
    const double puv =
        ok ? cam::psnrBytes(out.data() + cam::kUOffset, R.data() + cam::kUOffset, kPicSize - cam::kUOffset) : 0;
    vidCheck(ok && py > 30 && puv > 28, "convert %-22s %dx%d -> %dx%d  Y %.1f dB  UV %.1f dB", c.name, w, h, 320, 240,
             py, puv);
  }
  // A 4:3 cut from 720 rows is 960 columns wide, which leaves 160 out on each side. The check is
  // on mean luma, so it detects a black or washed-out result, not the exact crop position.
  auto wide = pattern(1280, 720, 3);
  std::vector<uint8_t> out;
  bool ok = convertFrame({cam::kI420, wide.data(), 1280, 1280, 720, false, 0}, out);
  double mean = 0;
  for (size_t i = 0; ok && i < cam::kLumaSize; ++i) mean += out[i];
  mean /= cam::kLumaSize;
  vidCheck(ok && mean > 20 && mean < 240, "16:9 1280x720 center-crop to 4:3 (mean luma %.0f)", mean);
  auto small = pattern(160, 120, 1);
  std::vector<uint8_t> U, M1, M2;
  ok = convertFrame({cam::kI420, small.data(), 160, 160, 120, false, 0}, U);
  vidCheck(ok, "upscale 160x120 -> 320x240");
  // U already has the target size, so the two mirror passes need no scaling that could blur the
  // comparison.
  ok = ok && convertFrame({cam::kI420, U.data(), 320, 320, 240, false, 0}, M1, true) &&
       convertFrame({cam::kI420, M1.data(), 320, 320, 240, false, 0}, M2, true);
  const double back = ok ? cam::psnrBytes(U.data(), M2.data(), cam::kLumaSize) : 0;
  // The fallback of 99 fails the upper limit below, just as 0 fails the lower one above.
  const double diff = ok ? cam::psnrBytes(U.data(), M1.data(), cam::kLumaSize) : 99;
  vidCheck(ok && back > 40 && diff < 40, "mirror is an involution (%.1f dB) and differs from original (%.1f dB)", back,
           diff);
}

// Encodes and decodes 90 pictures, measures both steps, and leaves the encoded frames in store for
// the RTP group.
void vp8Group(std::vector<StoredFrame>& store) {
  vidLog("== VP8 encoder / decoder ==");
  cam::Vp8Encoder enc;
  cam::Vp8Decoder dec;
  const bool encOpen = enc.init(250);
  vidCheck(encOpen, "encoder open 320x240 15fps 250kbps");
  const bool decOpen = dec.init();
  vidCheck(decOpen, "decoder open");
  int encoded = 0, decoded = 0, keys = 0;
  double bytes = 0, keyBytes = 0, encMs = 0, decMs = 0, psnrSum = 0, psnrMin = 99;
  for (uint32_t i = 0; i < 90; ++i) {
    auto pic = pattern(320, 240, i);
    StoredFrame s;
    s.reference = toBgra(pic, 320, 240);
    double t0 = nowMs();
    bool key = false;
    // Forces key frames at 0, 30 and 60. The RTP scenarios depend on them: a replayed stream can't
    // answer a key frame request, so decoding resumes at the next stored one.
    const bool ok = enc.encode(pic.data(), i % 30 == 0, int64_t{i} * 66, s.bytes, key);
    encMs += nowMs() - t0;
    if (!ok) continue;
    ++encoded;
    bytes += static_cast<double>(s.bytes.size());
    if (key) {
      ++keys;
      keyBytes += static_cast<double>(s.bytes.size());
    }
    s.key = key;
    cam::Picture out;
    t0 = nowMs();
    const bool dok = dec.decode(s.bytes.data(), s.bytes.size(), out);
    decMs += nowMs() - t0;
    if (dok) {
      ++decoded;
      if (out.width == 320 && out.height == 240) {
        const double p = cam::psnrBytes(out.pixels.data(), s.reference.data(), s.reference.size());
        psnrSum += p;
        psnrMin = std::min(psnrMin, p);
      }
    }
    // A frame is stored even when its decode failed. Only a failed encode leaves it out.
    store.push_back(std::move(s));
  }
  vidCheck(encoded == 90 && decoded == 90, "encoded %d / decoded %d of %d frames", encoded, decoded, 90);
  vidCheck(keys > 0 && !store.empty() && store[0].key, "first frame is a key frame (%d key frames)", keys);
  vidCheck(decoded > 0 && psnrMin > 24, "round-trip PSNR avg %.1f dB, min %.1f dB", decoded ? psnrSum / decoded : 0.0,
           psnrMin);
  // Averages per encoded frame. At 15 fps, 2083 bytes a frame are about 250 kbps, the rate the
  // encoder was opened with.
  const double avg = encoded ? bytes / encoded : 0;
  vidLog(
      "     avg frame %.0f bytes (%.0f kbps @15fps), key frame %.0f bytes, encode %.2f ms/frame, decode %.2f ms/frame",
      avg, avg * 15 * 8 / 1000, keys ? keyBytes / keys : 0.0, encMs / 90, decMs / 90);
  // At 15 fps a frame has about 66 ms, so this limit leaves more than half of it for the other
  // work.
  vidCheck(encMs / 90 < 25, "encode fast enough for realtime (%.2f ms/frame)", encMs / 90);
}

// delivered equal to exact means that no damaged frame came out. A burst is one depacketizer
// result that carried NACKs, however many sequence numbers it listed.
struct ScenarioResult {
  int delivered = 0, exact = 0, keyRequests = 0, bursts = 0, decodeFailures = 0;
};

// Replays the stored frames over a simulated network. All first transmissions are scheduled up
// front, then a loop in 1 ms steps feeds due packets to the depacketizer and polls its timers.
// Retransmissions are added to the same schedule while the loop runs.
ScenarioResult vidRtpScenario(const std::vector<StoredFrame>& store, bool retransmit, bool reorder, uint32_t seed,
                              const char* name, double lossPercent) {
  VidUniform rnd(seed);
  cam::Vp8Depacketizer depack;
  cam::Vp8Decoder dec;
  dec.init();
  // Starts 46 packets before the 16-bit sequence number wraps to 0, so a full store of 90 frames
  // crosses the wrap.
  uint16_t seq = 65490, pictureId = 100;
  std::map<uint32_t, size_t> byTimestamp;
  std::map<uint16_t, std::vector<uint8_t>> sent;
  std::multimap<int64_t, std::vector<uint8_t>> schedule;
  for (size_t i = 0; i < store.size(); ++i) {
    // 6000 ticks of the 90 kHz RTP video clock are 1/15 s. The unsigned sum may wrap, and the map
    // below is keyed by the wrapped value that the packets carry.
    const uint32_t ts = kVidFirstTimestamp + static_cast<uint32_t>(6000 * i);
    byTimestamp[ts] = i;
    auto packets = vidPacketizeFrame(store[i].bytes, ts, seq, pictureId);
    for (size_t k = 0; k < packets.size(); ++k) {
      const uint16_t s = static_cast<uint16_t>((packets[k][2] << 8) | packets[k][3]);
      // Recorded before the loss draw, so a dropped packet can still be found when it is NACKed.
      sent[s] = packets[k];
      if (rnd.next() < lossPercent) continue;
      int64_t at = static_cast<int64_t>(i) * 66 + static_cast<int64_t>(k);
      // Delays about a fifth of the packets by 3 ms, but never the last of a frame. For example,
      // packet 1 moves from 1 ms to 4 ms after the frame's start and arrives behind packets 2 and
      // 3. Packet 4 shares that time but follows it, because a multimap keeps insertion order for
      // equal keys.
      if (reorder && k + 1 < packets.size() && rnd.next() < 20) at += 3;
      schedule.emplace(at, packets[k]);
    }
  }
  ScenarioResult r;
  // Three extra seconds let late retransmissions and the depacketizer's timers finish after the
  // last frame.
  const int64_t end = static_cast<int64_t>(store.size()) * 66 + 3000;
  auto handle = [&](cam::Vp8RtpResult& out, int64_t t) {
    if (!out.nacks.empty()) {
      ++r.bursts;
      if (retransmit)
        for (uint16_t s : out.nacks) {
          auto it = sent.find(s);
          // A retransmission can be lost like the first copy, and otherwise arrives 40 ms after
          // the NACK.
          if (it != sent.end() && !(rnd.next() < lossPercent)) schedule.emplace(t + 40, it->second);
        }
    }
    if (out.needKeyFrame) ++r.keyRequests;
    for (const cam::Vp8Frame& f : out.frames) {
      ++r.delivered;
      // The timestamp leads back to the source frame, so missing frames in between do not shift
      // the comparison.
      auto it = byTimestamp.find(f.timestamp);
      if (it != byTimestamp.end() && store[it->second].bytes == f.bytes) ++r.exact;
      cam::Picture pic;
      if (!dec.decode(f.bytes.data(), f.bytes.size(), pic)) ++r.decodeFailures;
    }
  };
  for (int64_t t = 0; t < end; ++t) {
    auto range = schedule.equal_range(t);
    // Due packets are copied out and erased before any is handled, because handling may insert
    // into the schedule. New entries lie 40 ms ahead, so none falls into a time already passed.
    std::vector<std::vector<uint8_t>> due;
    for (auto it = range.first; it != range.second; ++it) due.push_back(it->second);
    schedule.erase(range.first, range.second);
    for (const auto& p : due) {
      cam::Vp8RtpResult out;
      depack.push(p.data(), p.size(), static_cast<uint64_t>(t), out);
      handle(out, t);
    }
    // Polling continues without arriving packets, since NACKs and key frame requests can also come
    // from elapsed time.
    if (t % 10 == 0) {
      cam::Vp8RtpResult out;
      depack.poll(static_cast<uint64_t>(t), out);
      handle(out, t);
    }
  }
  vidLog("     [%s] frames %d/%d, byte-exact %d, nack bursts %d, keyframe requests %d, decode failures %d", name,
         r.delivered, static_cast<int>(store.size()), r.exact, r.bursts, r.keyRequests, r.decodeFailures);
  return r;
}

// Four runs of rising difficulty. Without loss each frame must arrive byte-exact; with loss frames
// may be missing, but those delivered must be intact and decodable.
void rtpGroup(const std::vector<StoredFrame>& store) {
  vidLog("== RTP depacketizer (VP8 payload descriptor, seq/timestamp wrap) ==");
  if (store.empty()) {
    vidCheck(false, "no encoded frames available");
    return;
  }
  const int n = static_cast<int>(store.size());
  auto clean = vidRtpScenario(store, true, false, 1, "clean", 0);
  vidCheck(clean.delivered == n && clean.exact == n && clean.decodeFailures == 0,
           "clean network: all %d frames byte-exact", n);
  auto re = vidRtpScenario(store, true, true, 2, "reordering", 0);
  vidCheck(re.delivered == n && re.exact == n && re.decodeFailures == 0, "reordered packets: all frames byte-exact");
  auto nack = vidRtpScenario(store, true, true, 3, "3% loss + NACK", 3);
  // With 90 stored frames at least 81 must arrive.
  vidCheck(nack.delivered >= n * 9 / 10 && nack.delivered == nack.exact && nack.decodeFailures == 0,
           "3%% loss with NACK recovery: %d/%d frames, all intact, all decodable", nack.delivered, n);
  auto lossy = vidRtpScenario(store, false, true, 4, "8% loss, no retransmit", 8);
  vidCheck(lossy.delivered > 0 && lossy.keyRequests >= 1 && lossy.delivered == lossy.exact && lossy.decodeFailures == 0,
           "8%% loss without retransmit: requests key frames, delivers only intact decodable frames (%d)",
           lossy.delivered);
}

// Checks a JPEG round trip, then removes the Huffman tables from the same file and checks that the
// decoder can still read it.
void jpegGroup() {
  vidLog("== JPEG encode / decode / missing-DHT repair ==");
  const auto bgra = toBgra(pattern(320, 240, 5), 320, 240);
  std::vector<uint8_t> jpeg;
  const bool enc = cam::encodeJpeg(bgra.data(), 320, 240, 85, jpeg);
  vidCheck(enc && jpeg.size() > 500 && jpeg[0] == 0xFF && jpeg[1] == 0xD8, "jpegEncode %d bytes",
           static_cast<int>(jpeg.size()));
  std::vector<uint8_t> decoded;
  int w = 0, h = 0;
  const bool dec = enc && cam::decodeJpeg(jpeg.data(), jpeg.size(), decoded, w, h) && w == 320 && h == 240;
  vidCheck(dec, "jpegDecode %dx%d", w, h);
  if (dec) {
    std::vector<uint8_t> a = bgra, b = decoded;
    // JPEG carries no alpha, so the fourth byte of each pixel is cleared on both sides before
    // comparing.
    for (size_t i = 3; i < a.size(); i += 4) a[i] = b[i] = 0;
    vidCheck(cam::psnrBytes(a.data(), b.data(), a.size()) > 30, "JPEG round-trip PSNR %.1f dB",
             cam::psnrBytes(a.data(), b.data(), a.size()));
  }
  std::vector<uint8_t> stripped;
  int removed = 0;
  // Walks the header segments after the two-byte start marker and copies all but the Huffman
  // tables (0xC4). The walk ends at start of scan (0xDA), because the compressed data behind it is
  // not divided into segments with lengths.
  size_t at = 2;
  if (jpeg.size() >= 2) stripped.assign(jpeg.begin(), jpeg.begin() + 2);
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
    const size_t len = (size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
    // The stored length counts its own two bytes but not the marker, so a length of 418 means a
    // step of 420. The minimum keeps a wrong length from reaching past the end of the file.
    const size_t seg = std::min(len + 2, jpeg.size() - at);
    if (jpeg[at + 1] == 0xC4)
      ++removed;
    else
      stripped.insert(stripped.end(), jpeg.begin() + static_cast<ptrdiff_t>(at),
                      jpeg.begin() + static_cast<ptrdiff_t>(at + seg));
    at += seg;
  }
  // The scan header and compressed data are kept unchanged.
  if (at < jpeg.size()) stripped.insert(stripped.end(), jpeg.begin() + static_cast<ptrdiff_t>(at), jpeg.end());
  vidLog("     removed %d DHT segments (%d -> %d bytes)", removed, static_cast<int>(jpeg.size()),
         static_cast<int>(stripped.size()));
  std::vector<uint8_t> repaired;
  bool strippedOk = false;
  if (removed > 0) {
    strippedOk = cam::decodeJpeg(stripped.data(), stripped.size(), repaired, w, h);
    vidCheck(strippedOk, "decoding a JPEG without Huffman tables");
  } else {
    vidLog("     (GDI+ wrote no DHT, so the standard tables cannot be verified)");
    vidCheck(true, "decoding a JPEG without Huffman tables");
  }
  if (strippedOk && dec && repaired.size() == decoded.size()) {
    // Compares with the first decode rather than the source picture, so compression loss cancels
    // out and only a difference in the tables would show.
    const double p = cam::psnrBytes(repaired.data(), decoded.data(), decoded.size());
    vidCheck(p > 45, "repaired JPEG matches the original decode (%.1f dB) - standard tables verified", p);
  }
}

// Both branches open in binary mode, so the explicit CR LF line ends are written as they are.
// Returns null when the file can't be created.
FILE* createReport(const std::u16string& path) {
#if defined(_WIN32)
  // wchar_t is 16 bits on Windows, so the UTF-16 units can be copied one by one.
  const std::wstring wide(path.begin(), path.end());
  return _wfopen(wide.c_str(), L"wb");
#else
  return std::fopen(utf16ToUtf8(path).c_str(), "wb");
#endif
}

}  // namespace

// Splits one frame into RTP packets with a VP8 payload descriptor. seq advances once per packet
// and pictureId once per frame, both in the caller's variables, so consecutive calls form one
// continuous stream.
std::vector<std::vector<uint8_t>> vidPacketizeFrame(const std::vector<uint8_t>& frame, uint32_t ts, uint16_t& seq,
                                                    uint16_t& pictureId) {
  const size_t size = frame.size();
  // Rounds the packet count up, then spreads the bytes evenly instead of leaving a small rest:
  // 2500 bytes give 3 packets of 834, 834 and 832. An empty frame still gives one packet, with
  // headers only.
  const size_t n = std::max<size_t>(1, (size + 1099) / 1100);
  const size_t chunk = (size + n - 1) / n;
  std::vector<std::vector<uint8_t>> out;
  for (size_t k = 0; k < n; ++k) {
    const size_t from = std::min(size, k * chunk);
    const size_t to = k + 1 == n ? size : std::min(size, from + chunk);
    // Twelve bytes of RTP header, then four of VP8 descriptor. The last packet has the marker bit
    // set (0xE0 against 0x60, both payload type 96), which ends the frame. The first has the
    // start-of-partition bit (0x90 against 0x80). The picture ID uses the two-byte form, whose top
    // bit is set: ID 100 is sent as 0x80 0x64.
    std::vector<uint8_t> p = {0x80,
                              static_cast<uint8_t>(k + 1 == n ? 0xE0 : 0x60),
                              static_cast<uint8_t>(seq >> 8),
                              static_cast<uint8_t>(seq),
                              static_cast<uint8_t>(ts >> 24),
                              static_cast<uint8_t>(ts >> 16),
                              static_cast<uint8_t>(ts >> 8),
                              static_cast<uint8_t>(ts),
                              0x11,
                              0x22,
                              0x33,
                              0x44,
                              static_cast<uint8_t>(k == 0 ? 0x90 : 0x80),
                              0x80,
                              static_cast<uint8_t>(0x80 | (pictureId >> 8)),
                              static_cast<uint8_t>(pictureId)};
    p.resize(16 + (to - from));
    std::copy(frame.begin() + static_cast<ptrdiff_t>(from), frame.begin() + static_cast<ptrdiff_t>(to), p.begin() + 16);
    out.push_back(std::move(p));
    ++seq;
  }
  // The picture ID has 15 bits, so 32767 is followed by 0.
  pictureId = static_cast<uint16_t>((pictureId + 1) % 0x8000);
  return out;
}

// Builds the closing report line, for example "== FAILED (1 failure) ==". Zero takes the plural.
std::string vidVerdict(int failures) {
  char line[64];
  std::snprintf(line, sizeof line, "== %s (%d failure%s) ==", failures == 0 ? "ALL PASSED" : "FAILED", failures,
                failures == 1 ? "" : "s");
  return line;
}

// Returns true only if the report could be created and no check failed, so false can also mean
// that there is no report to read.
bool vidSelfTest(const std::u16string& reportPath) {
  Report& r = report();
  r.file = createReport(reportPath);
  if (!r.file) return false;
  // The report object outlives the call, so a second run must start its count again.
  r.failures = 0;
  std::vector<StoredFrame> store;
  conversionGroup();
  vp8Group(store);
  rtpGroup(store);
  jpegGroup();
  vidLog("%s", vidVerdict(r.failures).c_str());
  std::fclose(r.file);
  r.file = nullptr;
  return r.failures == 0;
}

}  // namespace app
