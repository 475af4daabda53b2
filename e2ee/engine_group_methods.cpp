// The group methods of the engine: identity, pins, group creation and joining, expected members,
// proposals, commits, incoming handshake messages, and application messages.
#include <algorithm>

#include "base/hex.h"
#include "base/secure_wipe.h"
#include "e2ee/content_filter.h"
#include "e2ee/e2ee_engine.h"
#include "e2ee/failure.h"

namespace ivra::e2ee {

namespace {

std::string textOf(const mls::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

bool validIdentity(const std::string& identity) {
  return !identity.empty() && identity.size() <= kMaxIdentityLength && identity.find('\0') == std::string::npos;
}

}  // namespace

Json E2eeEngine::init(const Json& request) {
  if (mClient) reject("already-initialized");
  std::string identity = readText(request, "identity");
  if (!validIdentity(identity)) reject("identity");
  mls::Client client = mls::Client::create(mls::asBytes(identity));
  const mls::Bytes& publicKey = client.signaturePublicKey();
  Json reply = {{"publicKey", app::lowerHex(publicKey)}};
  mPins[identity] = publicKey;
  mOwnIdentity = std::move(identity);
  mClient.emplace(std::move(client));
  return reply;
}

Json E2eeEngine::pin(const Json& request) {
  std::string identity = readText(request, "identity");
  std::vector<uint8_t> key = readHexField(request, "publicKey");
  if (identity.empty() || identity.size() > kMaxIdentityLength || key.size() != 65) reject("pin");
  auto it = mPins.find(identity);
  if (it != mPins.end() && it->second != key) reject("identity-changed");
  mPins[identity] = std::move(key);
  return {{"pinned", true}};
}

Json E2eeEngine::begin(const Json& request) {
  std::string id = readIdField(request);
  if (mSessions.count(id) || mSessions.size() >= kMaxSessions) reject("session-exists");
  std::string group = readText(request, "group");
  if (group.empty() || group.size() > kMaxGroupIdLength) reject("group");
  mls::Session session = mClient->beginSession(mls::asBytes(group));
  session.setEncryptHandshake(true);
  Json info = sessionInfo(session);
  mSessions.emplace(id, std::move(session));
  mExpectedMembers[id] = {mOwnIdentity};
  return info;
}

Json E2eeEngine::joinStart(const Json& request) {
  std::string id = readIdField(request);
  if (mPendingJoins.count(id) || mPendingJoins.size() >= kMaxPendingJoins) reject("pending-exists");
  mls::PendingJoin join = mClient->startJoin();
  Json reply = {{"keyPackage", app::lowerHex(join.keyPackage())}};
  mPendingJoins.emplace(id, std::move(join));
  return reply;
}

Json E2eeEngine::expectMembers(const Json& request) {
  std::string id = readIdField(request);
  if (!mSessions.count(id) && !mPendingJoins.count(id)) reject("context");
  std::vector<std::string> members = readTextArray(request, "members");
  std::set<std::string> expected(members.begin(), members.end());
  if (expected.size() != members.size() || members.empty() || members.size() > kMaxExpectedMembers ||
      !expected.count(mOwnIdentity))
    reject("roster");
  for (const std::string& member : members)
    if (!mPins.count(member)) reject("unverified-member");
  auto current = mExpectedMembers.find(id);
  const bool unchanged = current != mExpectedMembers.end() && current->second == expected;
  if (!unchanged) dropStreams(id);
  mExpectedMembers[id] = std::move(expected);
  return {{"authorized", true}};
}

Json E2eeEngine::joinFinish(const Json& request) {
  std::string id = readIdField(request);
  auto pending = mPendingJoins.find(id);
  if (pending == mPendingJoins.end() || mSessions.count(id) || mSessions.size() >= kMaxSessions)
    reject("no-pending-join");
  std::vector<uint8_t> welcome = readHexField(request, "welcome");
  // A failure from here on discards the new session and keeps the pending join.
  mls::Session session = pending->second.complete(welcome);
  session.setEncryptHandshake(true);
  std::string group = readText(request, "group");
  if (textOf(session.groupId()) != group) reject("untrusted-roster");
  if (!rosterTrusted(session, id)) reject("untrusted-roster");
  Json info = sessionInfo(session);
  mPendingJoins.erase(pending);
  mSessions.emplace(id, std::move(session));
  return info;
}

Json E2eeEngine::add(const Json& request) {
  std::vector<uint8_t> keyPackage = readHexField(request, "keyPackage");
  mls::KeyPackageInfo package;
  try {
    package = mClient->inspectKeyPackage(keyPackage);
  } catch (const mls::Error&) {
    reject("key-package");
  }
  if (package.credentialType != mls::kCredentialBasic) reject("key-package");
  const std::string identity = textOf(package.identity);
  const std::string id = readIdField(request);
  auto pinned = mPins.find(identity);
  auto expected = mExpectedMembers.find(id);
  if (pinned == mPins.end() || pinned->second != package.signatureKey || expected == mExpectedMembers.end() ||
      !expected->second.count(identity))
    reject("untrusted-peer");
  mls::Session& s = session(request);
  return {{"packet", app::lowerHex(s.proposeAdd(keyPackage))}};
}

Json E2eeEngine::remove(const Json& request) {
  const uint32_t index = readU32(request, "index");
  mls::Session& s = session(request);
  if (index == s.ownIndex()) reject("self-remove");
  return {{"packet", app::lowerHex(s.proposeRemove(index))}};
}

// Commits the held proposals, including those of other members that arrived through "handle"
// unchecked. One that the expected members do not cover (an untrusted joiner, the removal of an
// expected member) stays out of the commit but stays held, so that another member's commit that
// carries it is still understood. The commit is applied to a copy of the session first, and
// neither commit nor Welcome leaves the engine unless the roster it produces is trusted; the
// session itself changes only when that check passes.
Json E2eeEngine::commit(const Json& request) {
  mls::Session& s = session(request);
  const std::string id = readIdField(request);
  mls::CommitOptions commitOptions;
  for (const mls::HeldProposal& held : s.heldProposals())
    if (!rosterCovers(s, id, held)) commitOptions.leaveOut.push_back(held.ref);
  const mls::ClientOptions& options = mClient->options();
  mls::Session working = mls::Session::deserialize(s.serialize(), options);
  mls::CommitOutput out = working.commit(commitOptions);
  mls::Session next = mls::Session::deserialize(working.serialize(), options);
  next.handle(out.commit);
  if (!rosterTrusted(next, id)) reject("untrusted-roster");
  Json reply = {{"packet", app::lowerHex(out.commit)},
                {"welcome", out.welcome ? app::lowerHex(*out.welcome) : std::string()}};
  s = std::move(working);
  return reply;
}

Json E2eeEngine::handle(const Json& request) {
  mls::Session& s = session(request);
  const std::string id = readIdField(request);
  std::vector<uint8_t> packet = readHexField(request, "packet", kMaxPacketBytes);
  const mls::HandleResult result = s.handle(packet);
  if (result.advanced) {
    dropStreams(id);
    // A commit that removed this member leaves a roster without it, which is never the expected one.
    if (result.removed || !rosterTrusted(s, id)) {
      // A new epoch with members nobody vouched for: the group is gone from this engine.
      mCacheCiphers.erase(id);
      mSessions.erase(id);
      reject("untrusted-roster");
    }
    s.discardEarlierEpochs();
  }
  Json info = sessionInfo(s);
  info["advanced"] = result.advanced;
  return info;
}

Json E2eeEngine::seal(const Json& request) {
  std::string id;
  mls::Session& s = trustedSession(request, id);
  std::vector<uint8_t> plaintext = readHexField(request, "plaintext");
  app::WipeOnExit wipe(plaintext);
  const std::vector<uint8_t> packet = s.protect(plaintext);
  // Only a very long group id could push a packet beyond what "open" takes.
  if (packet.size() > kMaxPacketBytes) reject("packet-limit");
  return {{"packet", app::lowerHex(packet)}};
}

// Every check runs before the message key is used up, so a refused request leaves the message
// for a later "open" or "open-json".
Json E2eeEngine::open(const Json& request, bool asJson) {
  std::string id;
  mls::Session& s = trustedSession(request, id);
  std::vector<uint8_t> packet = readHexField(request, "packet", kMaxPacketBytes);
  Json reply;
  s.unprotect(packet, [&](const mls::ReceivedMessage& message) {
    if (message.sender.credentialType != mls::kCredentialBasic) reject("sender");
    Json out = {{"senderIdentity", textOf(message.sender.identity)},
                {"senderPublicKey", app::lowerHex(message.sender.signatureKey)}};
    if (!asJson) {
      out["plaintext"] = app::lowerHex(message.plaintext);
    } else {
      if (message.plaintext.size() > kMaxContentPlaintext) reject("content-limit");
      Json content = parseContent(
          std::string_view(reinterpret_cast<const char*>(message.plaintext.data()), message.plaintext.size()));
      if (!content.is_object()) {
        wipeJson(content);
        reject("content-object");
      }
      out["content"] = std::move(content);
    }
    reply = std::move(out);
  });
  return reply;
}

Json E2eeEngine::info(const Json& request) { return sessionInfo(session(request)); }

Json E2eeEngine::close(const Json& request) {
  const std::string id = readIdField(request);
  dropStreams(id);
  mCacheCiphers.erase(id);
  mSessions.erase(id);
  mPendingJoins.erase(id);
  mExpectedMembers.erase(id);
  return {{"closed", true}};
}

}  // namespace ivra::e2ee
