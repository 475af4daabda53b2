// The real engines behind the camera publisher's ports: the media-server client and the capture.
#pragma once

#include <memory>

#include "webcam/cam_publisher.h"

namespace app {

std::shared_ptr<CamConnection> newCameraConnection();
std::unique_ptr<CamSource> newCameraCapture();

}  // namespace app
