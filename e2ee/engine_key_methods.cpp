// Keys derived from the groups: private call keys, media-stream frame ciphers, and the local-cache
// blocks sealed under a key of the engine's own.
#include <algorithm>

#include "base/hex.h"
#include "base/secure_wipe.h"
#include "e2ee/e2ee_engine.h"
#include "e2ee/failure.h"

namespace ivra::e2ee {

namespace {

// 36 characters of lower-case hex digits and dashes, as a UUID is written.
bool uuidText(const std::string& s) {
  return s.size() == 36 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
         });
}

// The zero byte keeps the boundary between the parts: "ab" and "c" give 61 62 00 63, while "a" and
// "bc" give 61 00 62 63, so the two pairs cannot share an exporter context.
std::vector<uint8_t> joined(const std::string& first, const std::string& second) {
  std::vector<uint8_t> out(first.begin(), first.end());
  out.push_back(0);
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

std::string textOf(const mls::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

// Both keys come from the group's exporter under one label and differ only in the identity mixed
// in: the sender's. This member's send key is therefore what the peer, in the same epoch, derives
// as its receive key, and the other way round.
Json E2eeEngine::privateCallKeys(const Json& request) {
  std::string id;
  mls::Session& s = trustedSession(request, id);
  const std::string call = readText(request, "call");
  if (!uuidText(call)) reject("call-id");
  const std::vector<mls::Member> roster = s.roster();
  // With exactly two members there is one peer, so one send and one receive key cover the call.
  if (roster.size() != 2) reject("call-roster");
  auto peer = std::find_if(roster.begin(), roster.end(),
                           [this](const mls::Member& m) { return textOf(m.identity) != mOwnIdentity; });
  if (peer == roster.end()) reject("call-peer");
  const std::string context = "aac:" + id + ":" + call;
  // The context leaves out the epoch, so a call id stays used up after the group moves on. The set
  // is shared with mediaCreate and close does not empty it; at 4096 entries no further keys are
  // given out.
  if (mUsedKeyContexts.size() >= kMaxKeyContexts || mUsedKeyContexts.count(context)) reject("call-key-reuse");
  const mls::SecretBytes send = s.exportSecret("Ivra.private.aac.v1", joined(call, mOwnIdentity), 32);
  const mls::SecretBytes receive = s.exportSecret("Ivra.private.aac.v1", joined(call, textOf(peer->identity)), 32);
  Json reply = {{"receive", app::lowerHex(receive)}, {"send", app::lowerHex(send)}};
  // Each (group, call) pair yields its keys once per handle.
  mUsedKeyContexts.insert(context);
  return reply;
}

// Each group id has its own cipher, made by the first seal. Its key is random and held only in
// memory, so once close or a refused roster erases the cipher, blocks sealed before can no longer
// be opened, even if a group is begun again under the same id.
Json E2eeEngine::localCache(const Json& request, bool sealing) {
  session(request);  // the group must exist; no trust check
  const std::string id = readIdField(request);
  const std::string asset = readText(request, "asset");
  const uint32_t block = readU32(request, "block");
  auto cipher = mCacheCiphers.find(id);
  std::unique_ptr<CacheCrypto> made;
  if (cipher == mCacheCiphers.end()) {
    // A new cipher would have a new random key and could not open a block sealed earlier, so only
    // sealing may create one.
    if (!sealing) reject("no-local-cache-key");
    made = std::make_unique<CacheCrypto>();
  }
  CacheCrypto& crypto = made ? *made : *cipher->second;
  std::vector<uint8_t> data = readHexField(request, "data");
  app::WipeOnExit wipeData(data);
  std::vector<uint8_t> result = sealing ? crypto.seal(asset, block, data) : crypto.open(asset, block, data);
  app::WipeOnExit wipeResult(result);
  Json reply = {{"data", app::lowerHex(result)}};
  // A cipher made by a seal is kept only when the seal worked.
  if (made) mCacheCiphers.emplace(id, std::move(made));
  return reply;
}

Json E2eeEngine::mediaCreate(const Json& request) {
  std::string id;
  mls::Session& s = trustedSession(request, id);
  const std::string stream = readText(request, "stream");
  const std::string publisher = readText(request, "publisher");
  const std::string codec = readText(request, "codec");
  // A stream id is unique across all groups of the engine, since mediaFrame finds the stream by
  // that id alone.
  if (!uuidText(stream) || mMediaStreams.count(stream) || mUsedKeyContexts.size() >= kMaxKeyContexts ||
      mMediaStreams.size() >= kMaxMediaStreams)
    reject("stream");
  const std::vector<mls::Member> roster = s.roster();
  const bool published = std::any_of(roster.begin(), roster.end(),
                                     [&publisher](const mls::Member& m) { return textOf(m.identity) == publisher; });
  if (!published || (codec != "vp8" && codec != "opus")) reject("publisher");
  const uint64_t epoch = s.epoch();
  // The epoch is part of the context, so a stream dropped by an epoch change can be created again
  // under the same id, with a new key. The codec is not: a stream made as vp8 cannot be made again
  // as opus in that epoch.
  const std::string context = id + ":" + std::to_string(epoch) + ":" + publisher + ":" + stream;
  if (mUsedKeyContexts.count(context)) reject("stream-key-reuse");
  const mls::SecretBytes material =
      s.exportSecret(codec == "vp8" ? "Ivra.camera.v1" : "Ivra.call.v1", joined(publisher, stream), 32);
  std::vector<uint8_t> key = deriveMediaKey(material.view());
  app::WipeOnExit wipeKey(key);
  auto cipher = std::make_unique<FrameCrypto>(key, 0);
  // Recorded only once the cipher exists, so a failed derivation does not use up the context.
  mUsedKeyContexts.insert(context);
  mMediaStreams.emplace(stream, MediaStream{id, publisher, std::move(cipher), codec == "opus"});
  return {{"created", true}, {"epoch", epoch}};
}

Json E2eeEngine::mediaFrame(const Json& request, bool sealing) {
  const std::string streamId = readText(request, "stream");
  auto stream = mMediaStreams.find(streamId);
  if (stream == mMediaStreams.end()) reject("no-media-key");
  MediaStream& media = stream->second;
  auto group = mSessions.find(media.groupId);
  // The stream outlives single requests, so the group is looked up and its roster checked again
  // for each frame, before any frame data is read.
  if (group == mSessions.end() || !rosterTrusted(group->second, media.groupId)) reject("roster-not-ready");
  // The key belongs to one publisher's stream; other members may only decrypt with it.
  if (sealing && media.publisher != mOwnIdentity) reject("not-publisher");
  // An encrypted frame is the largest plain frame and its trailer.
  std::vector<uint8_t> frame = readHexField(request, "frame", sealing ? kMaxPlainFrame : kMaxFrame);
  app::WipeOnExit wipeFrame(frame);
  // The kind follows from the codec given at creation, not from the frame request.
  const int kind = media.audio ? kFrameKindAudio : kFrameKindVideo;
  std::vector<uint8_t> result = sealing ? media.cipher->encrypt(frame, kind) : media.cipher->decrypt(frame, kind);
  app::WipeOnExit wipeResult(result);
  return {{"frame", app::lowerHex(result)}};
}

}  // namespace ivra::e2ee
