/*
 * Routes each parsed request to the method that serves it and holds the session lookups those
 * methods share. The client made by init is the gate for the other requests; sessions and media
 * streams then persist in the engine from call to call. A group's streams are dropped when an
 * incoming commit advances its epoch, its expected members change or it is closed.
 */
#include "e2ee/e2ee_engine.h"

#include "base/hex.h"
#include "e2ee/failure.h"

namespace ivra::e2ee {

E2eeEngine::E2eeEngine() = default;

// Members go in reverse order: cache and frame ciphers close and wipe their keys, sessions and
// pending joins wipe their secrets.
E2eeEngine::~E2eeEngine() = default;

Json E2eeEngine::dispatch(const Json& request) {
  const std::string method = readText(request, "method");
  if (method == "init") return init(request);
  // The methods below may dereference mClient, so only init gets past without it; before init even
  // an unknown method name is answered with not-initialized.
  if (!mClient) reject("not-initialized");
  if (method == "pin") return pin(request);
  if (method == "begin") return begin(request);
  if (method == "join-start") return joinStart(request);
  if (method == "expect-members") return expectMembers(request);
  if (method == "join-finish") return joinFinish(request);
  if (method == "add") return add(request);
  if (method == "remove") return remove(request);
  if (method == "commit") return commit(request);
  if (method == "handle") return handle(request);
  if (method == "seal") return seal(request);
  if (method == "open" || method == "open-json") return open(request, method == "open-json");
  if (method == "info") return info(request);
  if (method == "private-call-keys") return privateCallKeys(request);
  if (method == "local-cache-seal" || method == "local-cache-open")
    return localCache(request, method == "local-cache-seal");
  if (method == "media-create") return mediaCreate(request);
  if (method == "media-seal" || method == "media-open") return mediaFrame(request, method == "media-seal");
  if (method == "close") return close(request);
  reject("method");
}

// The reference points into mSessions and holds until that entry is erased, as close does, and
// handle when it refuses a new roster.
mls::Session& E2eeEngine::session(const Json& request) {
  auto it = mSessions.find(readIdField(request));
  if (it == mSessions.end()) reject("session");
  return it->second;
}

mls::Session& E2eeEngine::trustedSession(const Json& request, std::string& id) {
  id = readIdField(request);
  mls::Session& s = session(request);
  // Checked on each request, because the expected members or the roster may have changed since the
  // last one.
  if (!rosterTrusted(s, id)) reject("roster-not-ready");
  return s;
}

Json E2eeEngine::sessionInfo(const mls::Session& session) const {
  Json roster = Json::array();
  for (const mls::Member& member : session.roster()) {
    if (member.credentialType != mls::kCredentialBasic) reject("roster");
    roster.push_back(Json{{"identity", std::string(member.identity.begin(), member.identity.end())},
                          {"leafIndex", member.leafIndex},
                          {"publicKey", app::lowerHex(member.signatureKey)}});
  }
  Json info = Json::object();
  info["authenticator"] = app::lowerHex(session.epochAuthenticator());
  info["epoch"] = session.epoch();
  info["index"] = session.ownIndex();
  info["roster"] = std::move(roster);
  return info;
}

void E2eeEngine::dropStreams(const std::string& id) {
  // The map is keyed by stream id, so the streams of a group are found by scanning its entries.
  std::erase_if(mMediaStreams, [&id](const auto& entry) { return entry.second.groupId == id; });
}

}  // namespace ivra::e2ee
