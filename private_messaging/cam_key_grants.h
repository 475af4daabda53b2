// The own camera's key grants in rooms with private media: one 32-byte camera key per published
// stream revision, its frame cipher installed on the publisher, the key granted to each current,
// verified watcher through that watcher's private conversation, and exactly the granted, verified,
// current watchers allowed to subscribe; frames leave only while one of them exists. While the
// server's publication is inactive the ready request is repeated so that the server learns it.
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "private_messaging/cam_stream.h"
#include "webcam/cam_grants_port.h"
#include "webcam/cam_publisher.h"

namespace ivra::e2ee {
class FrameCrypto;
}

namespace app {

// The publisher's key side (a CamPublisher).
class CamKeyTarget {
 public:
  virtual ~CamKeyTarget() = default;
  virtual void setCrypto(std::shared_ptr<ivra::e2ee::FrameCrypto> cipher) = 0;
  virtual void setKeyReady(bool ready) = 0;
  virtual void setSubscribers(const std::vector<std::string>& identities) = 0;
  virtual const JsonValue* encryptedPublication() const = 0;
};

// The CamPublisher as a key target (null publisher: nothing).
std::unique_ptr<CamKeyTarget> publisherKeyTarget(CamPublisher* publisher);

using GrantCompletion = std::function<void(bool ok)>;

struct CamGrantHost {
  std::function<bool()> hasPrivateMedia;
  std::function<bool(const std::string& userId)> isVerified;
  // Delivers the key of the publication to the user through the private conversation.
  std::function<void(const std::string& userId, const CamStream& stream, const std::vector<uint8_t>& key,
                     GrantCompletion done)>
      grantCameraKey;
  // Fills the key with cryptographic random bytes; false when none can be had.
  std::function<bool(std::vector<uint8_t>& key)> randomKey;
  // Makes the frame cipher of a key away from the UI thread (100000 key-derivation rounds) and hands
  // it to done on the UI thread; null when it cannot be made.
  std::function<void(const std::vector<uint8_t>& key,
                     std::function<void(std::shared_ptr<ivra::e2ee::FrameCrypto>)> done)>
      deriveCrypto;
  // POST /api/v1/room/video/ready with the body; done runs with the reply (any outcome).
  std::function<void(const std::string& body, std::function<void()> done)> postReady;
  std::function<void(const std::string& text)> showError;
  // The window polls the state at its next tick.
  std::function<void()> pollSoon;
  std::string sessionId;
};

class CamKeyGrants final : public CamGrantsPort {
 public:
  explicit CamKeyGrants(CamGrantHost host);
  ~CamKeyGrants() override;
  CamKeyGrants(const CamKeyGrants&) = delete;
  CamKeyGrants& operator=(const CamKeyGrants&) = delete;

  // The publisher the grants drive (encrypted windows only); null while there is none.
  void setTarget(std::unique_ptr<CamKeyTarget> target);

  void setPublisher(CamPublisher* publisher) override { setTarget(publisherKeyTarget(publisher)); }

  // Drops the key and every grant (a new key is made on the next usable state reply).
  void reset() override;
  // Grants again to whoever is not granted; the key stays.
  void restart() override;
  // The user's viewing window is new (its request was accepted): the key it had is gone.
  void forgetGrant(const std::string& userId) override;
  // A state reply of the own camera; watcherIds are the reply's watchers in list order.
  void sync(const JsonValue& state, const std::vector<std::string>& watcherIds) override;
  // A state reply that could not be used.
  void blockSubscribers() override;
  void updateSubscribers();

  uint32_t generation() const { return generation_; }
  bool hasPublication() const override { return stored_.has_value(); }
  // The cipher of the current key is still being made.
  bool deriving() const { return deriving_; }
  const std::set<std::string>& granted() const { return granted_; }
  const std::set<std::string>& pending() const { return pending_; }
  const std::set<std::string>& watchers() const { return watchers_; }
  const std::vector<uint8_t>& key() const { return key_; }

 private:
  void onGrantDone(uint32_t generation, const std::string& userId, bool ok);
  void onCryptoMade(uint32_t keySeq, std::shared_ptr<ivra::e2ee::FrameCrypto> cipher);

  CamGrantHost host_;
  std::unique_ptr<CamKeyTarget> target_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  uint32_t generation_ = 0;
  uint32_t keySeq_ = 0;  // the key whose cipher is wanted; bumped by every reset
  bool deriving_ = false;
  bool readyPosted_ = false;
  std::optional<CamStream> stored_;
  std::vector<uint8_t> key_;
  std::set<std::string> granted_, pending_, watchers_;
};

}  // namespace app
