// The webcam capture: opens a video capture device, picks one of its native formats, reads frames
// on a thread of its own, converts each to a 320 x 240 I420 picture and hands it with a millisecond
// timestamp to a callback, at most at the requested rate. With IVRA_CAM_TEST set (1 to 7 characters,
// not beginning with "0") a synthetic test camera replaces the device. The device path is Media
// Foundation (capture_mf_win32.cpp); natively there is none. The rules that path follows (format
// scoring, strides, plane heights, pacing, error mapping) are here, portable.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "webcam/frame_convert.h"

namespace cam {

using FrameCallback = std::function<void(const uint8_t* i420, int64_t timestampMs)>;

// Pixel kinds of a native format.
enum PixelKind : int {
  kKindOther = 0,
  kKindNv12 = 1,
  kKindYuy2 = 2,
  kKindUyvy = 3,
  kKindI420 = 4,
  kKindYv12 = 5,
  kKindRgb32 = 6,
  kKindRgb24 = 7,
  kKindMjpg = 8
};
const char* pixelKindName(int kind);

struct FormatInfo {
  int kind = kKindOther;
  int width = 0;
  int height = 0;
  long stride = 0;  // default stride; negative = bottom-up rows; 0 = not given
  double fps = 30;
};

struct DeviceEntry {
  std::u16string name;
  std::u16string id;  // the device's symbolic link
};

inline constexpr const char* kErrUnsupported = "camera-unsupported";
inline constexpr const char* kErrNotFound = "camera-not-found";
inline constexpr const char* kErrAccessDenied = "camera-access-denied";
inline constexpr const char* kErrBusy = "camera-busy";
inline constexpr const char* kErrOpenFailed = "camera-open-failed";
inline constexpr const char* kErrNoFormat = "camera-no-format";
inline constexpr const char* kErrDisconnected = "camera-disconnected";

// The error code of an operating-system result (HRESULT), or the default.
const char* errorCodeFor(uint32_t hresult, const char* fallback);

// Lower is better: kind, size against 320 x 240, aspect against 4:3 and a penalty below 14.5 fps.
int64_t formatScore(const FormatInfo& f);
// Indices of the formats in the order to try them (by score; equal scores keep their order).
std::vector<size_t> rankFormats(const std::vector<FormatInfo>& formats);

// The stride a kind has when the format gives none (negative for the bottom-up RGB kinds).
long defaultStride(int kind, int width);
// The conversion input for one delivered buffer, or nothing when the buffer is too short or the
// kind cannot be converted directly (MJPG is decoded first, see decodeJpeg).
std::optional<SourceFrame> describeBuffer(const FormatInfo& f, const uint8_t* data, size_t length);

// Paces delivery at the requested rate; the first frame is due at once.
class FramePacer {
 public:
  explicit FramePacer(double fps = 15, int64_t startMs = 0);
  int64_t intervalMs() const { return interval_; }
  bool due(int64_t nowMs) const;
  // Records a delivered frame and returns its timestamp (ms since the pacer started).
  int64_t mark(int64_t nowMs);

 private:
  int64_t interval_;
  int64_t start_;
  int64_t last_;
};

// JPEG helpers (portable): the standard Huffman tables inserted before the scan of a JPEG that
// carries none (cameras often send MJPG frames without them). Returns false when the marker walk
// fails (not a JPEG, or no start of scan); out is the input, repaired when needed.
bool repairJpeg(const uint8_t* data, size_t length, std::vector<uint8_t>& out, bool* inserted = nullptr);
const std::vector<uint8_t>& standardHuffmanSegments();

// JPEG decoding and encoding through the system's imaging library; false natively.
bool decodeJpeg(const uint8_t* data, size_t length, std::vector<uint8_t>& bgra, int& width, int& height);
bool encodeJpeg(const uint8_t* bgra, int width, int height, int quality, std::vector<uint8_t>& out);

// Whether the synthetic test camera is switched on (IVRA_CAM_TEST).
bool testCameraEnabled();
bool cameraApiPresent();
std::vector<DeviceEntry> listDevices(std::string* error = nullptr);

class Capture {
 public:
  struct Impl;
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // False while a previous run is still going (and not asked to stop), or when the thread cannot
  // be started.
  bool start(const std::u16string& deviceId, double fps, FrameCallback callback);
  // Asks the thread to end and removes the callback. Waits at most 50 ms: a thread stuck in a
  // device read is left to end on its own (it keeps only its own state) so the UI never blocks.
  void stop();
  std::string lastError();
  std::string statusText();
  int state() const;  // 0 idle, 1 starting, 2 running, 3 failed
  unsigned frames() const;

 private:
  std::shared_ptr<Impl> impl_;
};

struct Capture::Impl {
  std::atomic<bool> stop{false};
  std::atomic<bool> exited{true};
  std::atomic<int> state{0};
  std::atomic<unsigned> frames{0};
  std::mutex statusMutex;
  std::string error;
  std::string status;
  std::mutex callbackMutex;
  FrameCallback callback;

  void fail(const char* code);
  void setStatus(const std::string& text);
  // Counts and delivers one picture; sets state 2 on the first.
  void deliver(const uint8_t* i420, int64_t timestampMs);
};

// The device path of the capture thread (Media Foundation on Windows; natively it fails
// "camera-unsupported").
void runDeviceCapture(Capture::Impl& state, const std::u16string& deviceId, double fps);

// Log lines of the capture go to IVRA_CAM_LOG.
void captureLog(const std::string& text);

// --camera-probe: writes the report; with grab, captures 4 s from the first device and saves the
// last picture as JPEG beside it. False when the report cannot be written.
bool runCameraProbe(const std::u16string& reportPath, bool grab);

}  // namespace cam
