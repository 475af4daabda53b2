// The room window's one handle on private messaging: it owns the private-media session and
// answers the composer's and the tabs' questions by forwarding to the encrypted chat when the
// server has announced one, with fixed answers (cannot send, 250 code points, not verified) when
// it has not. It also closes a private conversation on the server and locally. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "private_messaging/cam_stream.h"
#include "private_messaging/private_media_session.h"

namespace ivra::e2ee {
class FrameCrypto;
}

namespace app {

inline constexpr int kPlainPrivateTextLimit = 250;

class PrivateMedia {
 public:
  explicit PrivateMedia(PrivateMediaHost host);
  ~PrivateMedia();
  PrivateMedia(const PrivateMedia&) = delete;
  PrivateMedia& operator=(const PrivateMedia&) = delete;

  // The user compared and confirmed the security code of the conversation's current key; with
  // a matched roster this makes the conversation verified. Unset: never verified.
  std::function<bool(std::string_view key)> codeConfirmed;
  // Shows the security-code dialog of a conversation; false when it cannot.
  std::function<bool(std::string_view key)> securityCodeDialog;

  PrivateMediaSession& session() { return *mSession; }
  void poll() { mSession->poll(); }

  bool canSend(std::string_view key) const;
  int textLimit(std::string_view key) const;
  bool isVerified(std::string_view key) const;
  bool showSecurityCode(std::string_view key);
  void sendText(std::string_view key, std::string text, std::string color, bool bold, std::function<void(bool)> done);
  // The picture bytes are wiped when they cannot be sent.
  void sendImage(std::string_view key, std::string bytes, std::string mime, std::function<void(bool)> done);
  // Camera keys go only through verified conversations, and only their keys are used.
  void grantCameraKey(std::string_view key, const CamStream& stream, const std::vector<uint8_t>& cameraKey,
                      std::function<void(bool)> done);
  std::shared_ptr<ivra::e2ee::FrameCrypto> cameraCrypto(std::string_view key, const CamStream& stream) const;
  // The viewing window of the peer's camera ended: the conversation forgets the peer's camera key.
  void dropCameraCrypto(std::string_view key);
  void closeConversation(std::string_view key, bool notify);

 private:
  PrivateMediaHost mHost;
  std::unique_ptr<PrivateMediaSession> mSession;
};

}  // namespace app
