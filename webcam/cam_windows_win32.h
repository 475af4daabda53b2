// The Win32 faces of the camera windows: the own camera window (form TFRMMYCAM) and the camera
// viewing window (form TFRMVIEWCAM), and the picture painter both use. The room reaches them
// through the camera desk's interfaces; what they need of the room comes in CamWindowHost.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "webcam/cam_desk.h"
#include "webcam/cam_grants_port.h"
#include "webcam/cam_publisher.h"
#include "webcam/view_cam_model.h"
#include "webcam/vp8_codec.h"

namespace ivra::e2ee {
class FrameCrypto;
}

namespace vcl {
class ImageList;
}

namespace app {

class VideoRoute;

struct CamWindowHost {
  HWND owner = nullptr;
  std::function<std::string()> sessionId;
  std::function<std::string()> privateToken;
  std::function<bool()> maySendCamera;
  std::function<bool()> hasPrivateMedia;
  // The room's private media is not known yet (its first answer is awaited): the own camera waits.
  std::function<bool()> privateMediaPending;
  std::function<CamServices()> publisherServices;
  // A request relative to the API base (the private-media token header is added by the window).
  CamHttpRequest request;
  std::function<void()> reconnectNow;
  std::function<void(const std::string& code)> showSendError;
  std::function<void(const std::u16string& text)> showMessage;
  std::function<bool(const std::u16string& question)> askYesNo;
  std::function<bool(const std::string& userId)> findUser;
  std::function<std::string(const std::string& userId)> sourceFlags;
  std::function<void(std::function<void()>)> postToUi;
  std::function<uint32_t()> tick;
  vcl::ImageList* avatars = nullptr;  // the room's, not owned
  // Encrypted viewing: the grant of a "encryptedCameraGrants" element, the conversation's check and
  // the camera cipher the private chat holds for the publisher's stream.
  std::function<std::optional<CamGrantInfo>(const JsonValue& grant)> parseGrant;
  std::function<bool(const std::string& userId)> isVerified;
  std::function<std::shared_ptr<ivra::e2ee::FrameCrypto>(const std::string& userId, const CamGrantInfo&)> cameraCrypto;
  std::function<void(const std::string& userId)> dropCameraCrypto;
  std::function<void(const std::string& userId)> showSecurityCode;
  std::shared_ptr<VideoRoute> route;  // may be null: no video arrives
  // IVRA_CAM_ACCEPT_ALL is honoured only in a test run against a local test server.
  bool acceptAllAllowed = false;
  // A benchmark run against a local test server: each shown picture's frame stamp goes to the log.
  bool frameStamps = false;
};

// Fills the rectangle black and draws the BGRA picture into it, fitted with its aspect ratio kept.
void drawPicture(HDC dc, int left, int top, int width, int height, const cam::Picture& picture);

// The own camera window. grants may be null (a room without private media).
std::unique_ptr<OwnCamWindow> newMyCamWindow(const CamWindowHost& host, std::unique_ptr<CamGrantsPort> grants,
                                             std::function<void()> detach);
// The viewing window of a publisher; detach removes it from the room's list (posted after close).
std::unique_ptr<ViewerCamWindow> newViewCamWindow(const CamWindowHost& host, const std::string& publisherId,
                                                  const std::u16string& displayName,
                                                  std::function<void(const ViewerCamWindow*)> detach);

}  // namespace app
