// Private messaging in a room window (Windows): the private-media facade over the HTTP client,
// polled by the window's housekeeping timer; when the server announces encrypted transport its
// session makes the PrivateMlsChat over the HTTP relay and the library beside the program;
// received pictures go to a cache of this window; the room chat's send queue sends private texts
// through it once encrypted transport runs; a double
// click on a private tab asks the user to confirm its security code, which is kept per peer and
// key, and a confirmed peer whose key changed gets a warning row.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "base/json.h"
#include "private_messaging/private_chat.h"
#include "private_messaging/private_media_facade.h"
#include "private_messaging/private_media_room_win32.h"
#include "private_messaging/private_picture_cache_win32.h"
#include "private_messaging/relay_transport_win32.h"
#include "room_chat/chat_send_queue.h"
#include "room_state/room_features.h"

namespace vcl {
class Ctl;
}

namespace app {

class RoomWin;

class PrivateChatRoom final : public RoomFeatures {
 public:
  explicit PrivateChatRoom(RoomWin& room);
  ~PrivateChatRoom() override;
  PrivateChatRoom(const PrivateChatRoom&) = delete;
  PrivateChatRoom& operator=(const PrivateChatRoom&) = delete;

  void onHousekeepingTick() override;
  bool showSecurityCode(const std::string& conversationKey) override;
  bool findPrivatePicture(const std::string& key, vcl::Bitmap*& picture, std::string& dataUrl) override;

  // The security-code confirmation of an established conversation.
  void confirmSecurityCode(const std::string& key);
  // The users the window's cameras share an encrypted camera with (set by the camera part).
  std::function<std::set<std::string>()> cameraPeers;
  void sendText(const std::string& key, std::string text);

 private:
  struct Automation;
  void checkEstablished();
  void logRows();
  void releaseUnusedPictures();
  void runAutomation();
  void runGroupAutomation(Automation& a);
  bool runGroupSend(Automation& a);
  std::string peerOf(const std::string& key) const;
  std::unique_ptr<PrivateMlsChat> makeChat();
  // The room's one private-media facade (made and polled by the private-media part), or null.
  PrivateMedia* media() const { return part_ ? part_->media() : nullptr; }
  PrivateMlsChat* chat() const { return media() ? media()->session().chat() : nullptr; }

  RoomWin& room_;
  HttpRelayTransport relay_;
  PrivatePictureCache pictures_;
  PrivateMediaRoomPart* part_ = nullptr;
  // The room chat's view of the encrypted conversations (the facade of the moment: a re-login
  // makes a new one).
  struct Encrypted final : EncryptedChats {
    PrivateChatRoom* owner = nullptr;
    bool canSend(std::string_view key) const override {
      PrivateMedia* m = owner->media();
      return m && m->canSend(key);
    }
    int textLimit(std::string_view key) const override {
      PrivateMedia* m = owner->media();
      return m ? m->textLimit(key) : 0;
    }
    void sendText(const std::string& key, std::string text, std::string color, bool bold,
                  std::function<void(bool ok)> done) override {
      PrivateMedia* m = owner->media();
      if (!m) {
        if (done) done(false);
        return;
      }
      m->sendText(key, std::move(text), std::move(color), bold, std::move(done));
    }
  } encrypted_;
  bool queueEncrypted_ = false;
  std::set<std::string> checkedContexts_;
  std::map<std::string, size_t> loggedRows_;
  bool registeredLogged_ = false;
  std::unique_ptr<Automation> automation_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
