// The state behind one library handle: one local MLS member, its groups and pending joins, the
// identities and keys it trusts, and the keys it derived for calls, media streams and the local
// cache. dispatch() runs one parsed request and returns the reply object (without "ok"); every
// failure is an exception whose message is a failure code. Not thread-safe: the handle's context
// serialises the calls.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2ee/cache_crypto.h"
#include "e2ee/frame_crypto.h"
#include "e2ee/request_frame.h"
#include "mls/mls.h"

namespace ivra::e2ee {

inline constexpr size_t kMaxSessions = 32;
inline constexpr size_t kMaxPendingJoins = 32;
inline constexpr size_t kMaxExpectedMembers = 32;
inline constexpr size_t kMaxMediaStreams = 32;
inline constexpr size_t kMaxKeyContexts = 4096;
inline constexpr size_t kMaxIdentityLength = 256;
inline constexpr size_t kMaxGroupIdLength = 256;
inline constexpr size_t kMaxContentPlaintext = 778240;

struct MediaStream {
  std::string groupId;
  std::string publisher;
  std::unique_ptr<FrameCrypto> cipher;
  bool audio = false;
};

class E2eeEngine {
 public:
  E2eeEngine();
  ~E2eeEngine();
  E2eeEngine(const E2eeEngine&) = delete;
  E2eeEngine& operator=(const E2eeEngine&) = delete;

  Json dispatch(const Json& request);

  // The session registered under the request's "id", else "session".
  mls::Session& session(const Json& request);
  Json sessionInfo(const mls::Session& session) const;
  // Every leaf a basic credential whose identity is pinned to the leaf's key, no identity twice,
  // and the identities exactly the expected members of the id.
  bool rosterTrusted(const mls::Session& session, const std::string& id) const;
  // Whether a held proposal moves the roster toward the expected members of the id: an add or
  // update must bring in an expected member pinned to the key in its leaf, a removal must not take
  // out such a member. Other proposals leave the roster alone.
  bool rosterCovers(const mls::Session& session, const std::string& id, const mls::HeldProposal& held) const;
  // Erases (and so closes) the media streams derived from the group id.
  void dropStreams(const std::string& id);

 private:
  // Group methods.
  Json init(const Json& request);
  Json pin(const Json& request);
  Json begin(const Json& request);
  Json joinStart(const Json& request);
  Json expectMembers(const Json& request);
  Json joinFinish(const Json& request);
  Json add(const Json& request);
  Json remove(const Json& request);
  Json commit(const Json& request);
  Json handle(const Json& request);
  Json seal(const Json& request);
  Json open(const Json& request, bool asJson);
  Json info(const Json& request);
  Json close(const Json& request);
  // Key methods.
  Json privateCallKeys(const Json& request);
  Json localCache(const Json& request, bool sealing);
  Json mediaCreate(const Json& request);
  Json mediaFrame(const Json& request, bool sealing);

  mls::Session& trustedSession(const Json& request, std::string& id);

  uint16_t mSuite = mls::kCipherSuite;
  std::optional<mls::Client> mClient;
  std::map<std::string, mls::PendingJoin> mPendingJoins;
  std::map<std::string, mls::Session> mSessions;
  std::map<std::string, std::vector<uint8_t>> mPins;
  std::map<std::string, std::set<std::string>> mExpectedMembers;
  std::string mOwnIdentity;
  std::map<std::string, MediaStream> mMediaStreams;
  std::set<std::string> mUsedKeyContexts;
  std::map<std::string, std::unique_ptr<CacheCrypto>> mCacheCiphers;
};

}  // namespace ivra::e2ee
