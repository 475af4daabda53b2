/*
 * Keeps one camera key per stream revision and lets only viewers who hold it subscribe. sync
 * drives everything: a new stream or revision makes a key and starts its cipher, an active reply
 * grants the key to watchers, and an inactive one posts the ready request. Results come back
 * through onCryptoMade and onGrantDone, which drop answers that a reset or restart has overtaken.
 * updateSubscribers then works out who may subscribe.
 */
#include "private_messaging/cam_key_grants.h"

#include <exception>

#include "base/secure_wipe.h"
#include "e2ee/frame_crypto.h"

namespace app {

namespace {

constexpr size_t kCameraKeyBytes = 32;

// Holds a plain reference, so the publisher must outlive this target.
class PublisherTarget final : public CamKeyTarget {
 public:
  explicit PublisherTarget(CamPublisher& p) : p_(p) {}
  void setCrypto(std::shared_ptr<ivra::e2ee::FrameCrypto> cipher) override { p_.setCrypto(std::move(cipher)); }
  void setKeyReady(bool ready) override { p_.setKeyReady(ready); }
  void setSubscribers(const std::vector<std::string>& ids) override { p_.setSubscribers(ids); }
  const JsonValue* encryptedPublication() const override { return p_.encryptedPublication(); }

 private:
  CamPublisher& p_;
};

}  // namespace

std::unique_ptr<CamKeyTarget> publisherKeyTarget(CamPublisher* publisher) {
  if (!publisher) return nullptr;
  return std::make_unique<PublisherTarget>(*publisher);
}

CamKeyGrants::CamKeyGrants(CamGrantHost host) : host_(std::move(host)) {}

// Callbacks still under way hold a weak pointer to this flag, so after destruction they find it
// gone or false and do not touch the object.
CamKeyGrants::~CamKeyGrants() {
  *alive_ = false;
  secureWipe(key_);
}

void CamKeyGrants::setTarget(std::unique_ptr<CamKeyTarget> target) { target_ = std::move(target); }

void CamKeyGrants::reset() {
  // Two counters are bumped: generation_ outdates running grants and ready requests, keySeq_
  // outdates a cipher still being made.
  ++generation_;
  ++keySeq_;
  deriving_ = false;
  readyPosted_ = false;
  if (host_.pollSoon) host_.pollSoon();
  stored_.reset();
  // The bytes are wiped before clear, which by itself need not erase them from memory.
  secureWipe(key_);
  key_.clear();
  granted_.clear();
  pending_.clear();
  watchers_.clear();
  if (target_) {
    target_->setSubscribers({});
    target_->setCrypto(nullptr);
  }
}

// Unlike reset, this leaves key_, granted_ and keySeq_ alone, so a cipher still being made remains
// wanted. Clearing pending_ lets the next sync ask again for watchers whose grant had not
// finished.
void CamKeyGrants::restart() {
  if (!target_) return;
  ++generation_;
  readyPosted_ = false;
  pending_.clear();
  if (host_.pollSoon) host_.pollSoon();
  target_->setKeyReady(false);
  target_->setSubscribers({});
}

void CamKeyGrants::forgetGrant(const std::string& userId) { granted_.erase(userId); }

// The grants are kept, so the next usable active reply restores the subscribers without sending
// the key again.
void CamKeyGrants::blockSubscribers() {
  if (!target_) return;
  target_->setKeyReady(false);
  target_->setSubscribers({});
}

void CamKeyGrants::updateSubscribers() {
  if (!target_) return;
  std::vector<std::string> subscribers;
  for (const std::string& id : granted_) {
    // All three conditions must hold: with a and b granted, b and c watching and b verified, only
    // b may subscribe.
    if (watchers_.count(id) && host_.isVerified && host_.isVerified(id)) subscribers.push_back(id);
  }
  target_->setSubscribers(subscribers);
  target_->setKeyReady(!subscribers.empty());
}

void CamKeyGrants::sync(const JsonValue& state, const std::vector<std::string>& watcherIds) {
  if (!target_) return;
  const JsonValue* object = state.find("encryptedPublication");
  std::optional<CamStream> reply;
  if (object && object->isObject()) reply = parseCamStream(*object);
  const JsonValue* own = target_->encryptedPublication();
  // The reply must describe the stream the publisher itself has; otherwise nobody may subscribe.
  if (!reply || !own || own->getString("streamId") != reply->streamId) return blockSubscribers();

  const bool sameStream = stored_ && stored_->streamId == reply->streamId;
  // A late reply is ignored: with revision 4 stored, revision 3 of the same stream changes
  // nothing. A different stream gets a new key whatever its revision.
  if (sameStream && stored_->revision > reply->revision) return;
  if (!(sameStream && stored_->revision == reply->revision)) {
    // A new stream or revision: a new key, granted to every watcher again. Its cipher is made off
    // the UI thread; the publisher sends nothing until it is installed.
    reset();
    key_.assign(kCameraKeyBytes, 0);
    if (!(host_.randomKey && host_.randomKey(key_)) || !host_.deriveCrypto) {
      if (host_.showError) host_.showError("Camera key generation failed");
      reset();
      return;
    }
    stored_ = *reply;
    // Set before deriveCrypto, since done may run within that call and onCryptoMade discards a
    // cipher while this is false.
    deriving_ = true;
    std::weak_ptr<bool> alive = alive_;
    // Read after reset has bumped the counter, so it names the new key.
    const uint32_t seq = keySeq_;
    host_.deriveCrypto(key_, [this, alive, seq](std::shared_ptr<ivra::e2ee::FrameCrypto> cipher) {
      auto a = alive.lock();
      if (a && *a) return onCryptoMade(seq, std::move(cipher));
      if (cipher) cipher->close();
    });
    if (!stored_) return;  // the cipher could not be made, and the grants were reset
  }

  if (reply->active) {
    watchers_ = std::set<std::string>(watcherIds.begin(), watcherIds.end());
    // A watcher that left lost its key with its viewing window; it is granted again when it
    // comes back.
    std::erase_if(granted_, [this](const std::string& id) { return !watchers_.count(id); });
    updateSubscribers();
    if (!host_.hasPrivateMedia || !host_.hasPrivateMedia() || !host_.grantCameraKey) return;
    for (const std::string& id : watchers_) {
      if (granted_.count(id) || pending_.count(id) || !host_.isVerified || !host_.isVerified(id)) continue;
      // Marked before the call so that a completion running at once can clear it, and a later sync
      // does not send the key twice.
      pending_.insert(id);
      std::weak_ptr<bool> alive = alive_;
      const uint32_t gen = generation_;
      host_.grantCameraKey(id, *stored_, key_, [this, alive, gen, id](bool ok) {
        auto a = alive.lock();
        if (a && *a) onGrantDone(gen, id, ok);
      });
    }
    return;
  }

  target_->setKeyReady(false);
  target_->setSubscribers({});
  // One ready request runs at a time; its completion clears the flag so that a later inactive
  // reply can post again.
  if (readyPosted_ || !host_.postReady) return;
  readyPosted_ = true;
  // The stream's text is placed inside these braces, so toJson has to give bare members without
  // braces of its own.
  const std::string body = "{\"sessionId\":" + jsonQuote(host_.sessionId) +
                           ",\"cameraEncryption\":" + jsonQuote(kCamEncryption) + "," + reply->toJson() + "}";
  std::weak_ptr<bool> alive = alive_;
  const uint32_t gen = generation_;
  host_.postReady(body, [this, alive, gen] {
    auto a = alive.lock();
    // After a reset or restart the flag may belong to a newer request, which an old completion
    // must not clear.
    if (a && *a && gen == generation_) readyPosted_ = false;
  });
}

void CamKeyGrants::onCryptoMade(uint32_t seq, std::shared_ptr<ivra::e2ee::FrameCrypto> cipher) {
  // An outdated cipher is closed here because nothing else will take it over.
  if (seq != keySeq_ || !deriving_) {
    if (cipher) cipher->close();
    return;
  }
  deriving_ = false;
  if (!cipher) {
    if (host_.showError) host_.showError("Camera key generation failed");
    reset();
    return;
  }
  if (!target_) return cipher->close();
  target_->setCrypto(std::move(cipher));
  updateSubscribers();  // a new cipher waits for its key to be confirmed
}

void CamKeyGrants::onGrantDone(uint32_t generation, const std::string& userId, bool ok) {
  if (generation != generation_) return;
  pending_.erase(userId);
  // A watcher that left meanwhile is not recorded. A failed grant leaves the user in neither set,
  // so the next active sync tries again.
  if (ok && watchers_.count(userId)) granted_.insert(userId);
  updateSubscribers();
}

}  // namespace app
