/*
 * Holds the portable half of the webcam capture: it ranks native formats, turns a delivered buffer
 * into a checked conversion input, paces frames, repairs JPEGs and runs the capture thread.
 * Capture::start resets a shared Impl and detaches a thread that runs either the test pattern or
 * runDeviceCapture; pictures then reach the callback under callbackMutex. The thread holds its own
 * reference to Impl, so it may outlive the Capture object. Stop, exited, state and frames are
 * atomics, while error and status text sit behind statusMutex. The thread writes exited last,
 * which tells start that Impl can be reused.
 */
#include "webcam/capture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/clock.h"
#include "webcam/cam_support.h"

namespace cam {

// The names are indexed by PixelKind, so their order must follow the enum; a kind outside the
// table gives "?".
const char* pixelKindName(int kind) {
  static const char* const names[] = {"?", "NV12", "YUY2", "UYVY", "I420", "YV12", "RGB32", "RGB24", "MJPG"};
  return kind >= 0 && kind <= kKindMjpg ? names[kind] : "?";
}

const char* errorCodeFor(uint32_t hr, const char* fallback) {
  switch (hr) {
    case 0x80070005u: return kErrAccessDenied;
    case 0x80070020u:
    case 0x800700AAu:
    case 0xC00D3704u: return kErrBusy;
    default: return fallback;
  }
}

// Adds penalties in one unit, so a poor kind can be outweighed by a better size. NV12 at 640x480
// and 30 fps costs (307200 - 76800) / 4 = 57600, while YUY2 at 320x240 costs only its kind, 40000,
// and is tried first. The weights are indexed by PixelKind.
int64_t formatScore(const FormatInfo& f) {
  static const int weights[] = {9, 0, 1, 2, 1, 1, 3, 3, 5};
  const int weight = f.kind >= 0 && f.kind <= kKindMjpg ? weights[f.kind] : 9;
  int64_t score = int64_t{weight} * 40000;
  const int64_t area = int64_t{f.width} * f.height;
  // Being smaller than the output in either direction costs a flat 300000 on top: 160x120 adds
  // 14400 + 300000. A larger picture is therefore usually preferred, though 1920x1080 adds 499200
  // and loses to it.
  if (f.width >= 320 && f.height >= 240)
    score += (area - 76800) / 4;
  else
    score += (76800 - area) / 4 + 300000;
  if (f.height > 0)
    score += static_cast<int64_t>(std::fabs(static_cast<double>(f.width) / f.height - 4.0 / 3.0) * 20000);
  // The jump at 14.5 lets a nominal 15 fps mode that reports slightly less go unpunished. At 10
  // fps the penalty is 200000 + 25000.
  if (f.fps < 14.5) score += 200000 + static_cast<int64_t>((15 - f.fps) * 5000);
  return score;
}

// Sorts indices rather than the formats themselves, so the caller can map each one back to the
// device's own numbering.
std::vector<size_t> rankFormats(const std::vector<FormatInfo>& formats) {
  std::vector<size_t> order(formats.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return formatScore(formats[a]) < formatScore(formats[b]); });
  return order;
}

// For the planar kinds this is the stride of the luma plane. RGB24 rows are padded to a multiple
// of four bytes: a width of 322 needs 966 bytes and gives -968.
long defaultStride(int kind, int width) {
  switch (kind) {
    case kKindYuy2:
    case kKindUyvy: return 2L * width;
    case kKindRgb32: return -4L * width;
    case kKindRgb24: return -((3L * width + 3) & ~3L);
    default: return width;
  }
}

// Checks the geometry against the buffer length before a converter sees it. The result points into
// data and owns nothing, so it is valid only as long as the buffer stays locked.
std::optional<SourceFrame> describeBuffer(const FormatInfo& f, const uint8_t* data, size_t length) {
  SourceFrame s;
  int bytesPerPixel = 1;
  switch (f.kind) {
    case kKindNv12: s.layout = kNv12; break;
    case kKindYuy2: s.layout = kYuy2, bytesPerPixel = 2; break;
    case kKindUyvy: s.layout = kUyvy, bytesPerPixel = 2; break;
    case kKindI420: s.layout = kI420; break;
    case kKindYv12: s.layout = kYv12; break;
    case kKindRgb32: s.layout = kBgra, bytesPerPixel = 4; break;
    case kKindRgb24: s.layout = kBgr, bytesPerPixel = 3; break;
    default: return std::nullopt;
  }
  if (!data || f.width < 2 || f.height < 2 || f.width > 16384 || f.height > 16384) return std::nullopt;
  long stride = f.stride != 0 ? f.stride : defaultStride(f.kind, f.width);
  const bool rgb = s.layout == kBgra || s.layout == kBgr;
  // The sign matters only for the RGB kinds, where it means bottom-up rows; from here on the
  // stride is a plain row length.
  s.bottomUp = rgb && stride < 0;
  stride = std::labs(stride);
  // A stride shorter than a row would make the scaler read past the buffer.
  if (stride < int64_t{f.width} * bytesPerPixel || stride > (1L << 20)) return std::nullopt;
  const bool planar = s.layout == kNv12 || s.layout == kI420 || s.layout == kYv12;
  int planeHeight = f.height;
  if (planar) {
    // Drivers may pad the luma plane below the visible rows, which moves the chroma planes. The
    // row count is recovered from the length, as a 4:2:0 buffer holds stride * rows * 3 / 2 bytes:
    // 3133440 bytes at stride 1920 give 1088 rows for a 1080-line picture. More than 128 extra
    // rows are not taken as padding, and the visible height is used.
    const int64_t rows = static_cast<int64_t>(length) * 2 / (stride * 3);
    if (rows >= f.height && rows <= int64_t{f.height} + 128) planeHeight = static_cast<int>(rows);
    if (static_cast<int64_t>(length) < int64_t{planeHeight} * stride * 3 / 2) return std::nullopt;
  } else if (static_cast<int64_t>(length) < stride * f.height) {
    return std::nullopt;
  }
  s.data = data;
  s.stride = static_cast<int>(stride);
  s.width = f.width;
  s.height = f.height;
  s.planeHeight = planar ? planeHeight : 0;
  return s;
}

// The interval is 4 ms shorter than the nominal one, so a frame arriving slightly early is not
// dropped: 15 fps gives 66 - 4 = 62. Rates below 1 count as 1, and very high rates end at an
// interval of at least 1 ms. Setting last_ far in the past makes the first frame due at once.
FramePacer::FramePacer(double fps, int64_t startMs) : start_(startMs) {
  const int64_t q = static_cast<int64_t>(1000 / std::max(fps, 1.0));
  interval_ = q - 4;
  if (q < 6) interval_ = std::max<int64_t>(interval_, 1);
  last_ = startMs - (int64_t{1} << 40);
}

// Only asks; the slot is used up by mark, so a caller can drop a frame after this without delaying
// the next one.
bool FramePacer::due(int64_t nowMs) const { return nowMs - last_ >= interval_; }

int64_t FramePacer::mark(int64_t nowMs) {
  // Counts from the actual delivery and not from the planned time, so a stall is not followed by a
  // burst of catch-up frames.
  last_ = nowMs;
  return nowMs - start_;
}

// The four standard Huffman tables (ITU-T T.81 Annex K.3) as DHT segments.
const std::vector<uint8_t>& standardHuffmanSegments() {
  // Built once on first use; the initialisation of a function-local static is thread-safe.
  static const std::vector<uint8_t> segments = [] {
    static const uint8_t lumDcBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    static const uint8_t chrDcBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
    static const uint8_t dcVals[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    static const uint8_t lumAcBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
    static const uint8_t lumAcVals[162] = {
        0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
        0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
        0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
        0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
        0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
        0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
        0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
        0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
        0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
    static const uint8_t chrAcBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
    static const uint8_t chrAcVals[162] = {
        0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
        0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
        0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
        0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
        0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
        0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
        0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
        0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
        0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
    // Each segment has 21 bytes before its values: marker 2, length 2, table id 1 and code counts
    // 16. With 12 values per DC table and 162 per AC table the total is 84 + 24 + 324 = 432.
    std::vector<uint8_t> out(4 * 21 + 2 * 12 + 2 * 162);
    size_t at = 0;
    auto add = [&](uint8_t classId, const uint8_t* bits, const uint8_t* vals, size_t count) {
      // The length field counts itself, the id and the 16 counts but not the marker: 31 for a DC
      // table, 181 for an AC table.
      const size_t len = 19 + count;
      out[at++] = 0xFF;
      out[at++] = 0xC4;
      out[at++] = static_cast<uint8_t>(len >> 8);
      out[at++] = static_cast<uint8_t>(len);
      out[at++] = classId;
      std::memcpy(out.data() + at, bits, 16);
      at += 16;
      std::memcpy(out.data() + at, vals, count);
      at += count;
    };
    // In the id byte the high half selects DC (0) or AC (1), the low half the table number: 0 for
    // luminance, 1 for chrominance.
    add(0x00, lumDcBits, dcVals, 12);
    add(0x10, lumAcBits, lumAcVals, 162);
    add(0x01, chrDcBits, dcVals, 12);
    add(0x11, chrAcBits, chrAcVals, 162);
    return out;
  }();
  return segments;
}

// Walks the header segments from SOI up to the first start of scan and never looks into the
// entropy-coded data. On false, out is left untouched.
bool repairJpeg(const uint8_t* p, size_t n, std::vector<uint8_t>& out, bool* inserted) {
  if (inserted) *inserted = false;
  if (!p || n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
  bool haveTables = false;
  size_t i = 2;
  while (i + 4 <= n) {
    if (p[i] != 0xFF) return false;
    while (i + 1 < n && p[i + 1] == 0xFF) ++i;  // fill bytes
    if (i + 4 > n) return false;
    const uint8_t marker = p[i + 1];
    // These markers stand alone without a length field, so reading one would misplace the walk.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      i += 2;
      continue;
    }
    if (marker == 0xDA) {
      // Both branches yield a temporary, so the shared tables are copied here; the const reference
      // keeps that copy alive to the end of the block.
      const auto& tables = haveTables ? std::vector<uint8_t>() : standardHuffmanSegments();
      out.resize(n + tables.size());
      // The tables must precede the scan that uses them, so they go directly before the SOS marker
      // at i; everything else keeps its order.
      std::memcpy(out.data(), p, i);
      if (!tables.empty()) std::memcpy(out.data() + i, tables.data(), tables.size());
      std::memcpy(out.data() + i + tables.size(), p + i, n - i);
      if (haveTables) return true;
      if (inserted) *inserted = true;
      return true;
    }
    // The length is big-endian and includes its own two bytes, hence the minimum of 2. A length
    // running past the end simply ends the loop, and the function returns false.
    const size_t len = (size_t{p[i + 2]} << 8) | p[i + 3];
    if (len < 2) return false;
    if (marker == 0xC4) haveTables = true;
    i += 2 + len;
  }
  return false;
}

bool testCameraEnabled() {
  const char* v = std::getenv("IVRA_CAM_TEST");
  if (!v) return false;
  const size_t n = std::strlen(v);
  // "1" switches it on; an empty value, "0", "01" and values of eight or more characters do not.
  return n >= 1 && n <= 7 && v[0] != '0';
}

void captureLog(const std::string& text) { app::camLogRaw(text); }

// Keeps the first error of a run, since later ones tend to be consequences. State 3 is set last,
// so whoever sees it also finds the error text.
void Capture::Impl::fail(const char* code) {
  {
    std::lock_guard<std::mutex> lock(statusMutex);
    if (error.empty()) error = code;
  }
  captureLog(std::string("capture failed: ") + code);
  state = 3;
}

void Capture::Impl::setStatus(const std::string& text) {
  std::lock_guard<std::mutex> lock(statusMutex);
  status = text;
}

// The callback runs with callbackMutex held, which lets stop() wait for a call in progress. A
// callback must therefore not call start() or stop() on the same Capture: the mutex is not
// recursive.
void Capture::Impl::deliver(const uint8_t* i420, int64_t timestampMs) {
  if (state.load() != 2) {
    state = 2;
    captureLog("first frame");
  }
  ++frames;
  std::lock_guard<std::mutex> lock(callbackMutex);
  if (callback) callback(i420, timestampMs);
}

namespace {

// Reports state 2 before the first picture and does its own counting and callback instead of going
// through deliver. It polls every 2 ms until the pacer is due, so a stop request is noticed
// quickly.
void runTestCamera(Capture::Impl& s, double fps) {
  s.setStatus("synthetic test pattern 320x240");
  s.state = 2;
  FramePacer pacer(fps, ivra::steadyMs());
  std::vector<uint8_t> picture(kPicSize);
  uint32_t n = 0;
  while (!s.stop) {
    const int64_t now = ivra::steadyMs();
    if (!pacer.due(now)) {
      ivra::sleepMs(2);
      continue;
    }
    drawTestPattern(picture.data(), kPicWidth, kPicHeight, n++);
    const int64_t ts = pacer.mark(now);
    ++s.frames;
    std::lock_guard<std::mutex> lock(s.callbackMutex);
    if (s.callback) s.callback(picture.data(), ts);
  }
}

// The thread is detached, so it takes the shared pointer by value: Impl stays alive even after the
// Capture object is gone or has moved on to a new one.
void captureThread(std::shared_ptr<Capture::Impl> s, std::u16string deviceId, double fps) {
  try {
    if (testCameraEnabled())
      runTestCamera(*s, fps);
    else
      runDeviceCapture(*s, deviceId, fps);
  } catch (...) {
    s->fail(kErrOpenFailed);
  }
  // State must be settled before exited becomes true: from then on start() may reuse this Impl,
  // and a late write would overwrite its new state 1. A failure stays visible as 3.
  if (s->state != 3) s->state = 0;
  s->exited = true;
}

}  // namespace

Capture::Capture() : impl_(std::make_shared<Impl>()) {}
Capture::~Capture() { stop(); }

// Impl begins with exited true, so the first start passes straight through. The impl_ pointer
// itself has no lock, so start must not overlap other calls on the same object.
bool Capture::start(const std::u16string& deviceId, double fps, FrameCallback callback) {
  if (!impl_->exited) {
    if (!impl_->stop) return false;
    captureLog("starting a new capture while the previous thread is still stuck");
    // The stuck thread keeps the old Impl, whose stop flag stays set, so it can neither disturb
    // the new run nor be revived by it.
    impl_ = std::make_shared<Impl>();
  }
  Impl& s = *impl_;
  {
    std::lock_guard<std::mutex> lock(s.statusMutex);
    s.error.clear();
    s.status.clear();
  }
  {
    std::lock_guard<std::mutex> lock(s.callbackMutex);
    s.callback = std::move(callback);
  }
  s.frames = 0;
  s.stop = false;
  s.exited = false;
  // All fields are reset before the thread exists; done later, they could wipe out what the thread
  // has already reported.
  s.state = 1;
  try {
    std::thread(captureThread, impl_, deviceId, fps).detach();
  } catch (...) {
    // No thread will set this now, and without it the next start would be refused.
    s.exited = true;
    s.fail(kErrOpenFailed);
    return false;
  }
  return true;
}

void Capture::stop() {
  Impl& s = *impl_;
  s.stop = true;
  for (int i = 0; i < 5 && !s.exited; ++i) ivra::sleepMs(10);
  if (!s.exited) captureLog("capture thread still stopping; it ends on its own");
  {
    // Waits for a callback in progress, possibly beyond the 50 ms above. Once stop returns, the
    // callback is not called again, so the caller may destroy what it refers to.
    std::lock_guard<std::mutex> lock(s.callbackMutex);
    s.callback = nullptr;
  }
  if (s.exited && s.state != 3) s.state = 0;  // a failed run keeps its state until the next start
}

std::string Capture::lastError() {
  std::lock_guard<std::mutex> lock(impl_->statusMutex);
  return impl_->error;
}

std::string Capture::statusText() {
  std::lock_guard<std::mutex> lock(impl_->statusMutex);
  return impl_->status;
}

int Capture::state() const { return impl_->state; }
unsigned Capture::frames() const { return impl_->frames; }

}  // namespace cam
