// The camera's run modes: the codec self-test and the camera probe.
#include "program/program_services_win32.h"
#include "webcam/capture.h"
#include "webcam/vid_selftest.h"

namespace app::services {

std::optional<bool> vidSelfTest(const std::u16string& reportPath) { return app::vidSelfTest(reportPath); }

std::optional<bool> cameraProbe(const std::u16string& reportPath, bool grab) {
  return cam::runCameraProbe(reportPath, grab);
}

}  // namespace app::services
