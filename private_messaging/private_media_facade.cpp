/*
 * Passes private-chat calls on to the session's encrypted chat, which is looked up anew on each
 * call because it may not exist. Without a chat, sends wipe their content and report false, and
 * the text limit falls back to the plain one. Camera keys also need the conversation to be
 * verified. Closing goes to the chat when there is one, otherwise to the session.
 */
#include "private_messaging/private_media_facade.h"

#include "base/secure_wipe.h"
#include "private_messaging/private_chat.h"
#include "private_messaging/private_helpers.h"

namespace app {
namespace {

constexpr const char* kConversationClosePath = "/api/v1/room/private-media/conversation/close";
constexpr std::string_view kGroupPrefix = "group:";

bool isGroupKey(std::string_view key) { return key.substr(0, kGroupPrefix.size()) == kGroupPrefix; }

}  // namespace

// The host is copied into mHost and then moved into the session. Members are initialised in
// declaration order, so mHost must stay declared before mSession.
PrivateMedia::PrivateMedia(PrivateMediaHost host)
    : mHost(host), mSession(std::make_unique<PrivateMediaSession>(std::move(host))) {}

PrivateMedia::~PrivateMedia() = default;

bool PrivateMedia::canSend(std::string_view key) const {
  const PrivateMlsChat* chat = mSession->chat();
  return chat && chat->canSend(key);
}

int PrivateMedia::textLimit(std::string_view key) const {
  const PrivateMlsChat* chat = mSession->chat();
  return chat ? chat->textLimit(key) : kPlainPrivateTextLimit;
}

// Needs both a matching roster and a confirmed code. While the codeConfirmed callback is unset, no
// conversation counts as verified.
bool PrivateMedia::isVerified(std::string_view key) const {
  const PrivateMlsChat* chat = mSession->chat();
  return chat && chat->rosterMatched(key) && codeConfirmed && codeConfirmed(key);
}

bool PrivateMedia::showSecurityCode(std::string_view key) {
  return mSession->chat() && securityCodeDialog && securityCodeDialog(key);
}

void PrivateMedia::sendText(std::string_view key, std::string text, std::string color, bool bold,
                            std::function<void(bool)> done) {
  if (PrivateMlsChat* chat = mSession->chat()) {
    chat->sendText(key, std::move(text), std::move(color), bold, std::move(done));
    return;
  }
  // The text was passed by value and nobody else takes it over here, so it is wiped before the
  // failure is reported.
  secureWipe(text);
  if (done) done(false);
}

void PrivateMedia::sendImage(std::string_view key, std::string bytes, std::string mime,
                             std::function<void(bool)> done) {
  if (PrivateMlsChat* chat = mSession->chat()) {
    chat->sendImage(key, std::move(bytes), std::move(mime), std::move(done));
    return;
  }
  secureWipe(bytes);
  if (done) done(false);
}

void PrivateMedia::grantCameraKey(std::string_view key, const CamStream& stream, const std::vector<uint8_t>& cameraKey,
                                  std::function<void(bool)> done) {
  PrivateMlsChat* chat = mSession->chat();
  if (chat && isVerified(key)) {
    chat->grantCameraKey(key, stream, cameraKey, std::move(done));
    return;
  }
  if (done) done(false);
}

// Null means that there is no chat, that the conversation is not verified, or whatever the chat
// itself returns, so callers must test the result.
std::shared_ptr<ivra::e2ee::FrameCrypto> PrivateMedia::cameraCrypto(std::string_view key,
                                                                    const CamStream& stream) const {
  const PrivateMlsChat* chat = mSession->chat();
  if (!chat || !isVerified(key)) return nullptr;
  return chat->cameraCrypto(key, stream);
}

void PrivateMedia::dropCameraCrypto(std::string_view key) {
  if (PrivateMlsChat* chat = mSession->chat()) chat->dropCameraCrypto(key);
}

// With a chat, a direct peer with notify set is closed by the request posted here, and the chat is
// then told false so that it does not notify as well. A "group:" key posts nothing here and hands
// notify on to the chat. Without notify, both are only forgotten.
void PrivateMedia::closeConversation(std::string_view key, bool notify) {
  if (PrivateMlsChat* chat = mSession->chat()) {
    const bool group = isGroupKey(key);
    if (notify && !group && mHost.post) {
      const Session& s = mHost.room->session();
      std::string body = jsonObject({{"sessionId", s.sessionId},
                                     {"authToken", std::string(s.privateMediaAuthToken.view())},
                                     {"peerId", std::string(key)}});
      mHost.post(kConversationClosePath, body, {}, mHost.room->aliveToken());
      // The body contains the session's auth token, so this copy is wiped as soon as post returns.
      secureWipe(body);
    }
    chat->forgetConversation(key, notify && group);
    return;
  }
  mSession->forgetConversation(key, notify);
}

}  // namespace app
