// The end-to-end encrypted private conversations of one room session. Each conversation (one
// peer, or a private group of up to five) has one MLS context in the encryption library; the
// relay only carries opaque packets. A periodic step registers the identity key, follows the
// relay's context list, establishes new contexts and reads their logs; texts and images are
// sealed and appended in revision order. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "private_messaging/cam_stream.h"
#include "private_messaging/crypto_engine.h"
#include "private_messaging/relay_protocol.h"
#include "room_state/room_port.h"

namespace ivra::e2ee {
class FrameCrypto;
}

namespace app {

// What the chat needs beside the room port; empty functions mean "no" and "nothing".
struct PrivateChatHost {
  RoomPort* room = nullptr;
  RelayTransport* relay = nullptr;
  // Loads and checks the library; throws or returns null when it cannot.
  std::function<std::unique_ptr<CryptoEngine>()> openEngine;
  // Milliseconds of a monotonic clock.
  std::function<uint64_t()> now;
  std::function<bool()> rejectPrivate;
  // The users the room shares an encrypted camera with (as watcher or publisher); their direct
  // conversations are kept and made without a tab.
  std::function<std::set<std::string>()> cameraPeers;
  // The keys of the window's private tabs, in tab order, and the key on screen ("" public).
  std::function<std::vector<std::string>()> tabKeys;
  std::function<std::string()> currentKey;
  // A peer's row arrived in a tab that is not on screen.
  std::function<void()> startPrivateBlink;
  // A row (own or a peer's) was added to the conversation's tab.
  std::function<void(const std::string& key)> rowAdded;
  // The room window sends what it queued for contexts that were not ready.
  std::function<void()> flushOutgoing;
  // The open private conversations changed and go to the server again.
  std::function<void()> postPrivateState;
  // The relay changed the longest text of the conversation on screen: the composer is laid out
  // again.
  std::function<void(const std::string& key)> textLimitChanged;
  // The window's side of a conversation torn down beside the room port's: first its picture
  // viewers are hidden; once the room cut its rows (RoomPort::cutPrivateRows), the received
  // pictures no row uses any more are released.
  std::function<void(const std::string& key)> hidePictureViewers;
  std::function<void(const std::string& key, bool keepText)> conversationCut;
  // Makes the frame cipher of a received camera key away from the caller's thread and hands it to
  // done on the caller's (UI) thread; done may get null when the key is refused. Unset: made at
  // once (tests).
  std::function<void(std::vector<uint8_t> key,
                     std::function<void(std::shared_ptr<ivra::e2ee::FrameCrypto>)> done)>
      deriveCameraCrypto;
  // Keeps a received picture (decoded) under its key; null drops the row (not decodable, or
  // the memory for private pictures is used up). Without it the row keeps only the bytes.
  std::function<vcl::Bitmap*(const std::string& key, const std::string& mime, const std::string& bytes)> storePicture;
};

using SendCompletion = std::function<void(bool)>;

class PrivateMlsChat {
 public:
  explicit PrivateMlsChat(PrivateChatHost host);
  ~PrivateMlsChat();
  PrivateMlsChat(const PrivateMlsChat&) = delete;
  PrivateMlsChat& operator=(const PrivateMlsChat&) = delete;

  // The periodic step; groupsSnapshot is {"groups":[{"id","members":[{"id"}]}]}.
  void tick(const JsonValue& groupsSnapshot);

  // The context exists and its MLS roster matched the relay's participants. Whether the users
  // compared the security code is a separate matter for the window's confirmation.
  bool rosterMatched(std::string_view key) const;
  bool canSend(std::string_view key) const;
  int textLimit(std::string_view key) const;
  // The code to compare, for an established context; empty otherwise.
  std::string securityCode(std::string_view key) const;
  std::string contextId(std::string_view key) const;
  // The identity key of the peer of an established direct conversation; empty otherwise.
  std::string peerPublicKey(std::string_view key) const;

  void sendText(std::string_view key, std::string text, std::string color, bool bold, SendCompletion done);
  void sendImage(std::string_view key, std::string bytes, std::string mime, SendCompletion done);
  // Sends the 32-byte key of the own camera's stream to the peer of a direct conversation (not
  // counted as a send in progress); false when the context cannot carry it.
  void grantCameraKey(std::string_view key, const CamStream& stream, const std::vector<uint8_t>& cameraKey,
                      SendCompletion done);
  // The cipher of the peer's last camera key when it was granted for exactly that stream and
  // revision; null otherwise.
  std::shared_ptr<ivra::e2ee::FrameCrypto> cameraCrypto(std::string_view key, const CamStream& stream) const;
  // The viewing window of the peer's camera ended: the conversation closes the cipher it owns and
  // forgets the key and its stream (a key still being made is dropped when it arrives), so that a
  // later window is granted the key again.
  void dropCameraCrypto(std::string_view key);
  // The keys of the live conversations, in key order.
  std::vector<std::string> conversationKeys() const;
  // The user closed the conversation's tab.
  void forgetConversation(std::string_view key, bool notifyRelay);

  bool registered() const;
  // The monotonic time (host.now) from which the next periodic step does its work.
  uint64_t nextStepAt() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> mImpl;
};

}  // namespace app
