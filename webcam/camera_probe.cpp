// --camera-probe: what the machine offers for capture, and with --grab four seconds from the first
// device with its last picture saved as JPEG beside the report.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "base/text.h"
#include "webcam/capture.h"

namespace cam {

namespace {

// Opens for binary writing, replacing an existing file; binary mode keeps the report's own \r\n as
// written and the JPEG bytes unchanged. The caller closes the handle.
FILE* openForWriting(const std::u16string& path) {
#if defined(_WIN32)
  // Each UTF-16 unit fits one wchar_t on Windows, so copying the units one by one keeps surrogate
  // pairs intact.
  const std::wstring wide(path.begin(), path.end());
  return _wfopen(wide.c_str(), L"wb");
#else
  return std::fopen(app::utf16ToUtf8(path).c_str(), "wb");
#endif
}

}  // namespace

// Only a report that cannot be opened gives false. A failed capture or a missing device still
// returns true, because the outcome is in the report's text.
bool runCameraProbe(const std::u16string& reportPath, bool grab) {
  FILE* f = openForWriting(reportPath);
  if (!f) return false;
  std::fprintf(f, "ivra camera probe\r\nmedia foundation: %s\r\n", cameraApiPresent() ? "available" : "MISSING");
  std::string error;
  const std::vector<DeviceEntry> devices = listDevices(&error);
  std::fprintf(f, "devices: %d %s\r\n", static_cast<int>(devices.size()), error.c_str());
  for (const DeviceEntry& d : devices)
    std::fprintf(f, "  - %s\r\n    %s\r\n", app::utf16ToUtf8(d.name).c_str(), app::utf16ToUtf8(d.id).c_str());
  if (grab && !devices.empty()) {
    std::fputs("capturing from the first device for 4 seconds...\r\n", f);
    // Puts the device list on disk first, so it survives if the capture hangs or crashes the
    // process.
    std::fflush(f);
    std::mutex m;
    std::vector<uint8_t> last;
    Capture capture;
    // Runs on the capture thread, which reuses its picture buffer for the next frame, so the bytes
    // are copied under the lock.
    capture.start(devices[0].id, 18, [&](const uint8_t* pic, int64_t) {
      std::lock_guard<std::mutex> lock(m);
      last.assign(pic, pic + kPicSize);
    });
    const int64_t begin = ivra::steadyMs();
    while (ivra::steadyMs() - begin < 4000 && capture.state() != 3) ivra::sleepMs(50);
    // Must come before the results are read: it takes the callback away, so the capture thread no
    // longer touches the locals m and last. A good run normally reports state 0 afterwards, a
    // failed one 3.
    capture.stop();
    std::fprintf(f, "state=%d frames=%u error=%s\r\nformat: %s\r\n", capture.state(), capture.frames(),
                 capture.lastError().c_str(), capture.statusText().c_str());
    std::lock_guard<std::mutex> lock(m);
    if (!last.empty()) {
      std::vector<uint8_t> bgra(static_cast<size_t>(kPicWidth) * kPicHeight * 4), jpeg;
      i420ToBgra(last.data(), kPicWidth, last.data() + kUOffset, kPicWidth / 2, last.data() + kVOffset, kPicWidth / 2,
                 kPicWidth, kPicHeight, bgra.data(), kPicWidth * 4);
      const std::u16string jpgPath = reportPath + u".jpg";
      if (encodeJpeg(bgra.data(), kPicWidth, kPicHeight, 90, jpeg)) {
        if (FILE* j = openForWriting(jpgPath)) {
          std::fwrite(jpeg.data(), 1, jpeg.size(), j);
          std::fclose(j);
          std::fprintf(f, "last frame saved to %s\r\n", app::utf16ToUtf8(jpgPath).c_str());
        }
      }
    }
  }
  std::fclose(f);
  return true;
}

}  // namespace cam
