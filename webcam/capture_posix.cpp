// Natively there is no capture device and no system imaging library: only the test camera runs.
#include "webcam/capture.h"

namespace cam {

void runDeviceCapture(Capture::Impl& state, const std::u16string&, double) { state.fail(kErrUnsupported); }

bool cameraApiPresent() { return false; }

std::vector<DeviceEntry> listDevices(std::string* error) {
  if (testCameraEnabled()) return {{u"Test pattern (synthetic)", u"ivra-test-pattern"}};
  if (error) *error = kErrUnsupported;
  return {};
}

bool decodeJpeg(const uint8_t*, size_t, std::vector<uint8_t>&, int&, int&) { return false; }
bool encodeJpeg(const uint8_t*, int, int, int, std::vector<uint8_t>&) { return false; }

}  // namespace cam
