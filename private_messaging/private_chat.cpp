/*
 * Runs end-to-end encrypted private conversations, direct ones and room groups, between a local
 * crypto engine and a relay that stores the packets. The periodic step registers this device first
 * and from then on fetches the relay's state; that reply adds and drops contexts and then polls
 * the live ones, which takes a new context through key package, commit and welcome until its
 * roster is confirmed. Outgoing payloads are sealed and appended at the head revision the relay
 * reports; incoming ones are opened strictly in revision order and become chat rows or a camera
 * cipher. Replies arrive later, so a context may have been closed meanwhile, and isCurrent decides
 * whether it still counts.
 */
#include "private_messaging/private_chat.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/hex.h"
#include "base/secure_wipe.h"
#include "base/text.h"
#include "core/display_texts.h"
#include "e2ee/frame_crypto.h"
#include "private_messaging/private_helpers.h"
#include "webcam/cam_support.h"

namespace app {
namespace {

// The least time between two working steps; calls to tick that come sooner return at once.
constexpr uint64_t kStepMs = 1200;
constexpr int kMaxRevision = 100000;
// 8 MiB, applied to images both when sending and when receiving.
constexpr int kMaxImageBytes = 8388608;
constexpr int kMaxRecordingBytes = 4194304;
// The limit on announced sizes of unfinished incoming media over all conversations together. Two
// images of the largest size, 2 x 8388608, reach it exactly and still pass, because only a larger
// sum is refused.
constexpr size_t kMaxIncomingBytes = 16777216;
// Counted from the first chunk, not the latest one, so a slow transfer is dropped after two
// minutes even while chunks still arrive.
constexpr uint64_t kBlobMaxAgeMs = 120000;
constexpr size_t kMaxRecordingRowBytes = 25165824;
// Counted in hex digits, so the largest key package is 32768 bytes.
constexpr size_t kMaxKeyPackageHex = 65536;
// The schema names travel inside the encrypted payload, and openMessage picks the handler by them.
// Both sides must use the same strings: a payload with an unknown one is passed over without an
// error.
const char kTextSchema[] = "ivra-private-text-v1";
const char kBlobSchema[] = "ivra-private-blob-v1";
const char kCameraKeySchema[] = "ivra-camera-key-v1";
constexpr size_t kCameraKeyBytes = 32;

// A byte string wiped when it is released: the plain text of a message being sent.
struct PrivateBuffer {
  std::string bytes;
  explicit PrivateBuffer(std::string b) : bytes(std::move(b)) {}
  ~PrivateBuffer() { secureWipe(bytes); }
};

// A participant as the relay lists it. contextFromRelay accepts one only if the identity is built
// from the session id and the device id can be recomputed from the session id and the public key.
struct Member {
  std::string sessionId, identity, publicKey, deviceId;
};

// An image or recording that travels in chunks, used for sending as well as receiving. The bytes
// are plain text, so they are wiped with the object.
struct Blob {
  std::string kind, mime, hash, asset;
  // chunk is the index of the next chunk to send or to accept, so it equals totalChunks once the
  // transfer is complete.
  int totalBytes = 0, totalChunks = 0, chunk = 0, durationMs = 0;
  // Set for incoming transfers only, where it drives their expiry.
  uint64_t startTick = 0;
  std::string data;
  ~Blob() { secureWipe(data); }
};

// The state of one conversation, from the relay's first listing until it is closed. Callbacks
// share ownership, so it can outlive its place in the contexts map.
struct Context {
  // conversationKey is the peer's session id for a direct conversation and "group:" plus the room
  // group's id for a group. owner is the session id of the member who builds the group and commits
  // it.
  std::string id, conversationKey, owner, securityCode;
  // The transition and its commit are kept until the relay has accepted them, so a failed request
  // is repeated unchanged. A non-empty keyPackage means the relay has not confirmed it yet.
  std::string pendingTransition, pendingCommit, keyPackage;
  std::vector<Member> members;
  // Unfinished incoming media, keyed by the sender's device id and the asset id.
  std::map<std::string, std::shared_ptr<Blob>> blobs;
  // The weak pointers let wipeContext reach the plain text of a send in progress, while the
  // callback that waits for the relay owns it.
  std::weak_ptr<PrivateBuffer> pendingText;
  std::weak_ptr<Blob> outgoingBlob;
  // Digests of the packets this client sealed: how its own payloads are known when they come back.
  std::set<std::string> ownPackets;
  // The peer's camera: the cipher of the last accepted key, the stream it belongs to and the
  // digest of that key (a grant for the same stream and revision with another key replaces it).
  // The conversation owns the cipher: it alone closes it (replaced, dropped, torn down); viewers
  // only use it.
  std::shared_ptr<ivra::e2ee::FrameCrypto> cameraCrypto;
  std::optional<CamStream> cameraBinding;
  std::string cameraKeyDigest;
  // A newer key whose cipher is still being made; the current cipher serves until it is ready.
  // cameraSeq names the derivation whose result is still wanted.
  std::optional<CamStream> cameraPending;
  std::string cameraPendingDigest;
  uint32_t cameraSeq = 0;
  // The engine's epoch, -1 until refreshRoster has read it.
  int epoch = -1;
  // The revision of the last message processed; the next one must be exactly one higher.
  int revision = 0;
  int textLimit = 250;
  bool established = false;
  bool rosterMatched = false;
  // Set while a poll request is under way, so that a context has one at a time.
  bool busy = false;
  // Covers a whole text or image, all chunks and retries included; a second text or image is
  // refused meanwhile.
  bool sending = false;
};

using ContextPtr = std::shared_ptr<Context>;
using GroupsMap = std::map<std::string, std::vector<std::string>>;

// Builds one JSON member without braces, for example "id":"abc", with both name and value quoted
// so that their content cannot break the request.
std::string member(std::string_view name, std::string_view value) { return jsonQuote(name) + ":" + jsonQuote(value); }

std::string localTimeText() {
  const std::time_t t = std::time(nullptr);
  // UI thread only: the shared result of localtime is copied at once.
  const std::tm* local = std::localtime(&t);
  if (!local) return "00:00";
  // Five characters and the terminator need six bytes; the remainders keep hour and minute at two
  // digits.
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", local->tm_hour % 100, local->tm_min % 100);
  return buf;
}

// Wipes the string values of a parsed reply when the scope ends, however it ends.
struct WipeJson {
  // Holds a reference, so the guard must be declared after the value it wipes: it is then
  // destroyed first.
  JsonValue& v;
  ~WipeJson() { secureWipe(v); }
};

}  // namespace

// Serves one room session. The session id is copied at construction, and once the room reports
// another one, tick does nothing and isCurrent is false for the old contexts.
struct PrivateMlsChat::Impl {
  PrivateChatHost host;
  // Initialised from host, so host must stay declared before it; the room has to outlive this
  // object.
  RoomPort& room;
  std::string sessionId;
  // Handed to the relay with each request and held weakly by the cipher derivation. The destructor
  // sets it to false, which marks results that come too late.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  std::unique_ptr<CryptoEngine> engine;
  std::string publicKey;
  std::string deviceId;
  std::map<std::string, ContextPtr> contexts;
  // Context id to conversation key, for direct conversations that ended while their tab stayed
  // open. A later closedDirect entry from the relay finds the tab through it.
  std::map<std::string, std::string> closedConversations;
  // Ids this client has finished with. A context listed under one of them is never adopted again.
  std::set<std::string> closedIds;
  // Conversation keys with a create request under way, so that repeated state replies do not ask
  // twice.
  std::set<std::string> pendingCreates;
  bool registering = false;
  bool stateInFlight = false;
  // The engine is opened once per instance; if that fails, private chat stays off for its
  // lifetime.
  bool engineTried = false;
  uint64_t nextTick = 0;

  explicit Impl(PrivateChatHost h) : host(std::move(h)), room(*host.room), sessionId(room.session().sessionId) {}

  ~Impl() {
    *alive = false;
    // Plain text and ciphers are cleared while the contexts still exist, and the engine is closed
    // after them.
    for (auto& [key, ctx] : contexts) wipeContext(*ctx);
    if (engine) engine->close();
  }

  uint64_t now() const { return host.now ? host.now() : 0; }
  bool rejectPrivate() const { return host.rejectPrivate && host.rejectPrivate(); }
  // Peers whose camera needs a conversation: such a context is created and kept even with no tab
  // open.
  std::set<std::string> cameraPeers() const { return host.cameraPeers ? host.cameraPeers() : std::set<std::string>{}; }

  // Compares the pointer and not just the key. A conversation reopened under the same key has a
  // new Context, so a late reply for the old one must not act on it.
  bool isCurrent(const ContextPtr& ctx) const {
    if (room.closing() || room.session().sessionId != sessionId) return false;
    auto it = contexts.find(ctx->conversationKey);
    return it != contexts.end() && it->second == ctx;
  }

  ContextPtr find(std::string_view key) const {
    auto it = contexts.find(std::string(key));
    return it == contexts.end() ? nullptr : it->second;
  }

  // The callbacks given here capture this without a check of their own and rely on the liveness
  // flag to be skipped after destruction. The token is read from the session at each call, so a
  // renewed one is picked up.
  void relayCall(std::string_view op, const std::string& input, net::ReplyCallback callback) {
    RelayRequest r = relayRequest(op, input, sessionId, room.session().privateMediaAuthToken.view());
    r.liveness = alive;
    r.callback = std::move(callback);
    host.relay->send(std::move(r));
  }

  // extra is a ready list of JSON members without braces; the caller has to quote its values. The
  // engine must be open, which holds for any context in the map because they are created only
  // after registration.
  JsonValue engineCall(std::string_view method, const Context& ctx, std::string_view extra) {
    std::string text = "{" + member("method", method) + "," + member("id", ctx.id) + "}";
    if (!extra.empty()) text = appendJsonMembers(text, extra);
    return engine->call(text);
  }

  // Clears what must not linger in memory. A send in progress is still owned by its callback, so
  // its buffer is emptied here at once instead of when the relay answers.
  static void wipeContext(Context& ctx) {
    ctx.blobs.clear();
    if (auto text = ctx.pendingText.lock()) secureWipe(text->bytes);
    if (auto blob = ctx.outgoingBlob.lock()) secureWipe(blob->data);
    secureWipe(ctx.pendingTransition);
    secureWipe(ctx.pendingCommit);
    dropCamera(ctx);
  }

  // The cipher is closed and not merely released, because viewers may still hold the shared
  // pointer.
  static void dropCamera(Context& ctx) {
    if (ctx.cameraCrypto) ctx.cameraCrypto->close();
    ctx.cameraCrypto.reset();
    ctx.cameraBinding.reset();
    secureWipe(ctx.cameraKeyDigest);
    ctx.cameraPending.reset();
    secureWipe(ctx.cameraPendingDigest);
    // Makes a derivation that is still running outdated: installCameraCrypto sees another number
    // and closes its result.
    ++ctx.cameraSeq;
  }

  // --- the periodic step, registration and the relay's state ---

  void tick(const JsonValue& snapshot) {
    try {
      if (room.closing() || room.session().sessionId != sessionId) return;
      const uint64_t t = now();
      if (t < nextTick) return;
      // Set before the work starts, so a step that throws also waits the full interval before the
      // next try.
      nextTick = t + kStepMs;
      if (!engineTried) {
        engineTried = true;
        try {
          if (host.openEngine) engine = host.openEngine();
        } catch (const std::exception&) {
          engine.reset();
        }
      }
      if (!engine) return;
      // Once registered, a step does nothing but ask for the state, and not while the previous
      // answer is still awaited.
      if (!deviceId.empty()) {
        if (stateInFlight) return;
        stateInFlight = true;
        // The groups are taken from the snapshot now and travel with the request, so the reply is
        // judged against the groups known when it was asked for.
        GroupsMap groups = parseGroups(snapshot);
        relayCall("state", "{}", [this, groups](const net::Reply& r) { onStateReply(r, groups); });
        return;
      }
      if (registering) return;
      // The key is made once and kept, so a repeated registration presents the same key and leads
      // to the same device id.
      if (publicKey.empty()) {
        JsonValue r =
            engine->call("{" + member("method", "init") + "," + member("identity", "ivra-room/" + sessionId) + "}");
        publicKey = r.getString("publicKey");
      }
      // 130 hex digits are 65 bytes, the length of an uncompressed P-256 point.
      if (isLowerHex(publicKey, 130)) {
        registering = true;
        relayCall("register", registerInput(publicKey),
                  [this, snapshot](const net::Reply& r) { onRegisterReply(r, snapshot); });
      }
    } catch (const std::exception&) {}
  }

  // Accepts the registration only if the relay echoes this identity and key and its device id
  // equals the one computed here. Otherwise deviceId stays empty and a later step registers again.
  void onRegisterReply(const net::Reply& r, const JsonValue& snapshot) {
    registering = false;
    try {
      if (!r.ok() || r.json.getString("identity") != "ivra-room/" + sessionId ||
          r.json.getString("publicKey") != publicKey ||
          r.json.getString("deviceId") != mlsDeviceId(sessionId, publicKey))
        return;
      deviceId = r.json.getString("deviceId");
    } catch (const std::exception&) {
      return;
    }
    // Goes on to the state request without waiting for the caller. If the reply came within the
    // 1200 ms of the step, this call returns at the time check and the next periodic one
    // continues.
    tick(snapshot);
  }

  // Maps "group:" plus id to the sorted ids of the other members. With this client as B, a group
  // of C, B and A yields {A, C}. The sorting matters because contextFromRelay compares the lists
  // element by element.
  GroupsMap parseGroups(const JsonValue& snapshot) const {
    GroupsMap out;
    const JsonValue* groups = snapshot.find("groups");
    if (!groups || !groups->isArray()) return out;
    for (const JsonValue& g : groups->items()) {
      const std::string id = g.getString("id");
      const JsonValue* members = g.find("members");
      if (!isUuid(id) || !members || !members->isArray()) continue;
      bool self = false;
      std::vector<std::string> ids;
      for (const JsonValue& m : members->items()) {
        const std::string mid = m.getString("id");
        if (mid == sessionId)
          self = true;
        else if (!mid.empty())
          ids.push_back(mid);
      }
      std::sort(ids.begin(), ids.end());
      const bool unique = std::adjacent_find(ids.begin(), ids.end()) == ids.end();
      // A group needs this client, one to four others and no repeated id. A group left out here
      // gets no context, and an existing one is dropped at the next state reply.
      if (self && !ids.empty() && ids.size() <= 4 && unique) out.emplace("group:" + id, ids);
    }
    return out;
  }

  // The flag is cleared before anything can fail, or no further state would be requested. A failed
  // reply leaves the contexts as they are.
  void onStateReply(const net::Reply& r, const GroupsMap& groups) {
    stateInFlight = false;
    try {
      if (!r.ok() || room.closing()) return;
      applyContexts(r.json, groups);
      // The pointers are copied first because closing a context erases it from the map; isCurrent
      // then skips those closed in the meantime.
      std::vector<ContextPtr> poll;
      for (auto& [key, ctx] : contexts)
        if (!ctx->established || ctx->rosterMatched) poll.push_back(ctx);
      for (auto& ctx : poll)
        if (isCurrent(ctx)) pollContext(ctx);
    } catch (const std::exception&) {}
  }

  // A peer counts only while present in the room and not ignored by this user.
  bool usablePeer(const std::string& id) const {
    const RoomUser* u = room.findUser(id);
    return u && !room.isIgnored(u->displayName);
  }

  // Turns one relay entry into a context not yet started, or returns null if this client does not
  // accept it. For a conversation that is already live, null also leads to its closing, since
  // applyContexts then finds no match.
  ContextPtr contextFromRelay(const JsonValue& entry, const GroupsMap& groups, const std::set<std::string>& camera) {
    auto ctx = std::make_shared<Context>();
    ctx->id = entry.getString("id");
    const JsonValue* limit = entry.find("maxTextCodePoints");
    // 350 is the one value that raises the limit; anything else keeps the default of 250.
    if (limit && limit->isNumber() && limit->number() == 350) ctx->textLimit = 350;
    const JsonValue* parts = entry.find("participants");
    if (!isUuid(ctx->id) || closedIds.count(ctx->id) || !parts || !parts->isArray() || parts->items().size() < 2 ||
        parts->items().size() > 5)
      return nullptr;
    ctx->owner = entry.getString("owner");
    bool self = false;
    std::vector<std::string> peers;
    std::set<std::string> seenSessions, seenDevices;
    for (const JsonValue& p : parts->items()) {
      // The relay's listing is checked against itself: the identity must match the session, the
      // key must be an uncompressed point starting with 04, the device id must follow from both,
      // and no session or device may occur twice.
      Member m{p.getString("sessionId"), p.getString("identity"), p.getString("publicKey"), p.getString("deviceId")};
      if (m.sessionId.empty() || m.sessionId.size() > 256 || m.identity != "ivra-room/" + m.sessionId ||
          !isLowerHex(m.publicKey, 130) || m.publicKey.compare(0, 2, "04") != 0 ||
          m.deviceId != mlsDeviceId(m.sessionId, m.publicKey) || !seenSessions.insert(m.sessionId).second ||
          !seenDevices.insert(m.deviceId).second)
        return nullptr;
      if (m.sessionId == sessionId) {
        // An entry for this session with another key belongs to a different registration, whose
        // private key this engine does not hold.
        if (m.publicKey != publicKey || m.deviceId != deviceId) return nullptr;
        self = true;
      } else {
        // One absent or ignored participant refuses the whole conversation, in groups as well.
        if (!usablePeer(m.sessionId)) return nullptr;
        peers.push_back(m.sessionId);
      }
      ctx->members.push_back(std::move(m));
    }
    if (!self || !seenSessions.count(ctx->owner)) return nullptr;
    const std::string type = entry.getString("type");
    if (type == "direct" && peers.size() == 1) {
      if (!entry.getString("roomGroupId").empty()) return nullptr;
      ctx->conversationKey = peers[0];
      // A direct conversation needs an open tab, a camera in use, or a peer who started it while
      // private chats are not rejected. One created here whose tab has closed is therefore no
      // longer wanted, unless the camera needs it.
      const bool wanted =
          room.findPrivateTab(peers[0]) || camera.count(peers[0]) || (!rejectPrivate() && ctx->owner != sessionId);
      return wanted ? ctx : nullptr;
    }
    if (type == "group") {
      ctx->conversationKey = "group:" + entry.getString("roomGroupId");
      auto g = groups.find(ctx->conversationKey);
      // The participants must be exactly the group's members in the snapshot; somebody joining or
      // leaving makes the context unfit.
      std::sort(peers.begin(), peers.end());
      return g != groups.end() && g->second == peers ? ctx : nullptr;
    }
    return nullptr;
  }

  // Ignores the order of the members. Equal counts and unique sessions on both sides make the
  // one-way search enough to prove the sets equal.
  static bool sameMembers(const Context& a, const Context& b) {
    if (a.id != b.id || a.owner != b.owner || a.members.size() != b.members.size()) return false;
    for (const Member& m : a.members)
      if (std::none_of(b.members.begin(), b.members.end(), [&](const Member& n) {
            return n.sessionId == m.sessionId && n.publicKey == m.publicKey && n.deviceId == m.deviceId;
          }))
        return false;
    return true;
  }

  static bool holds(const JsonValue* list, const std::string& id) {
    return list && list->isArray() && std::any_of(list->items().begin(), list->items().end(), [&](const JsonValue& v) {
             return v.isString() && v.text() == id;
           });
  }

  // Brings the live contexts in line with the relay's list, in a fixed order: find the outdated
  // ones, finish tabs that ended earlier, drop, start new ones, and last ask for those still
  // missing. Dropping first frees the key, so a replacement can start within the same pass.
  void applyContexts(const JsonValue& reply, const GroupsMap& groups) {
    const JsonValue* list = reply.find("contexts");
    if (!list || !list->isArray()) return;
    const std::set<std::string> camera = cameraPeers();
    // Keyed by conversation; if the relay lists two contexts for one key, the first accepted entry
    // is used.
    std::map<std::string, ContextPtr> incoming;
    for (const JsonValue& entry : list->items())
      if (ContextPtr c = contextFromRelay(entry, groups, camera)) incoming.emplace(c->conversationKey, c);

    // Collected first, because closeContext erases from the map walked here.
    std::vector<ContextPtr> drop;
    for (auto& [key, live] : contexts) {
      auto in = incoming.find(key);
      if (in != incoming.end() && sameMembers(*in->second, *live)) {
        if (live->textLimit != in->second->textLimit) {
          live->textLimit = in->second->textLimit;
          if (host.textLimitChanged && host.currentKey && host.currentKey() == key) host.textLimitChanged(key);
        }
      } else {
        drop.push_back(live);
      }
    }
    // closedDirect names direct conversations that were closed, departedDirect those a peer has
    // left. Either may be absent from the reply.
    const JsonValue* closedDirect = reply.find("closedDirect");
    const JsonValue* departedDirect = reply.find("departedDirect");
    if (closedDirect && closedDirect->isArray()) {
      for (const JsonValue& v : closedDirect->items()) {
        if (!v.isString()) continue;
        auto it = closedConversations.find(v.text());
        if (it == closedConversations.end()) continue;
        const std::string key = it->second;
        closedConversations.erase(it);
        // The old tab is closed only if no new context has taken over its key.
        if (!contexts.count(key) && room.findPrivateTab(key)) room.closeConversation(key, false);
      }
    }
    for (const ContextPtr& ctx : drop) {
      const std::string key = ctx->conversationKey;
      const bool direct = key.rfind("group:", 0) != 0;
      const bool departed = holds(departedDirect, ctx->id);
      const bool inClosed = holds(closedDirect, ctx->id);
      PrivateTab* tab = room.findPrivateTab(key);
      const bool unusable = !tab || tab->peerGone || !room.findUser(key);
      // Decides whether a dropped direct conversation leaves its tab open, marked as ended. An id
      // in closedDirect gives false and the tab is closed. An id in departedDirect alone gives
      // true. An id in neither gives true if the peer or tab is gone or the relay sent a
      // closedDirect list, and false otherwise.
      const bool mark = direct && !inClosed && (departed || unusable || (closedDirect && closedDirect->isArray()));
      closeContext(ctx, false, mark);
      // Groups are excluded: their tab stays open, so the loop over the tabs below can ask for a
      // new context.
      if (direct && !mark && room.findPrivateTab(key)) room.closeConversation(key, false);
    }
    for (auto& [key, ctx] : incoming) {
      // closedIds is looked at again because the drops above may just have added this id, as when
      // the same context came back with other members.
      if (contexts.count(key) || closedIds.count(ctx->id)) continue;
      const PrivateTab* tab = room.findPrivateTab(key);
      if (tab && tab->ended) continue;
      // Stored before it is started, since closeContext acts only on contexts found in the map and
      // would otherwise ignore a failed start.
      contexts[key] = ctx;
      try {
        startContext(*ctx);
      } catch (const std::exception&) {
        closeContext(ctx, true, false);
      }
    }
    // Open tabs without a context get one requested: for a group with its members from the
    // snapshot, for a direct tab only if the peer accepts private chat and is not ignored.
    for (const std::string& key : tabKeys()) {
      const PrivateTab* tab = room.findPrivateTab(key);
      if (!tab || tab->ended || incoming.count(key) || contexts.count(key)) continue;
      auto g = groups.find(key);
      if (g != groups.end()) {
        requestCreate(key, g->second);
      } else if (const RoomUser* u = room.findUser(key); u && u->sendPrivate && !room.isIgnored(u->displayName)) {
        requestCreate(key, {key});
      }
    }
    // The same for camera peers, who may have no tab at all.
    for (const std::string& id : camera)
      if (!incoming.count(id) && !contexts.count(id) && usablePeer(id)) requestCreate(id, {id});
  }

  std::vector<std::string> tabKeys() const { return host.tabKeys ? host.tabKeys() : std::vector<std::string>{}; }

  // Asks the relay for a new context. The reply does not install it; the next state reply lists it
  // and applyContexts takes it from there.
  void requestCreate(const std::string& key, const std::vector<std::string>& peers) {
    if (pendingCreates.count(key)) return;
    // Cuts the six characters of "group:", so "group:ab" gives "ab"; a direct conversation sends
    // an empty group id.
    const std::string group = key.rfind("group:", 0) == 0 ? key.substr(6) : "";
    pendingCreates.insert(key);
    relayCall("create", createInput(newUuid(), peers, group), [this, key](const net::Reply& r) {
      // Released whatever the outcome, so a failed create can be tried again after a later state
      // reply.
      pendingCreates.erase(key);
      const std::string id = r.json.getString("id");
      if (!r.ok() || !isUuid(id)) return;
      // Asked again now, because the tab may have been closed while the request was under way.
      const bool wanted = room.findPrivateTab(key) || cameraPeers().count(key);
      // A direct conversation this client dropped without telling the relay (no longer wanted
      // for a moment) is what the relay hands out again for the pair; it is never adopted again,
      // so it is closed there, and the next create makes a new one both sides take.
      const bool abandoned = wanted && closedIds.count(id) && key.rfind("group:", 0) != 0;
      if (wanted && !abandoned) return;
      closedIds.insert(id);
      relayCall("close", closeInput(id, ""), [](const net::Reply&) {});
    });
  }

  // Ends a context on this side. notify also tells the relay; mark keeps the tab as an ended
  // conversation, where otherwise it stays usable for a successor. A context no longer current is
  // left alone, so a second call does nothing.
  void closeContext(const ContextPtr& ctx, bool notify, bool mark) {
    if (!isCurrent(ctx)) return;
    const std::string key = ctx->conversationKey;
    // Erased before the wiping and the host callbacks, so that code running from here on already
    // sees the context as gone.
    contexts.erase(key);
    wipeContext(*ctx);
    if (host.hidePictureViewers) host.hidePictureViewers(key);
    closedIds.insert(ctx->id);
    try {
      // The local state is already cleared, so an engine error changes nothing and must not stop
      // the work on the tab below.
      engineCall("close", *ctx, "");
    } catch (const std::exception&) {}
    if (PrivateTab* tab = room.findPrivateTab(key)) {
      if (mark) {
        closedConversations[ctx->id] = key;
        tab->ended = true;
        tab->peerGone = true;
      }
      // The room cuts the tab's rows and those it holds back, and shows what remains.
      room.cutPrivateRows(key, mark);
      if (host.conversationCut) host.conversationCut(key, mark);
      if (mark && host.postPrivateState) host.postPrivateState();
    }
    if (notify) relayCall("close", closeInput(ctx->id, "transport-unavailable"), [](const net::Reply&) {});
  }

  // Used when the user's side lets go of a conversation. The old ids under this key are dropped
  // first, or a late closedDirect entry could close a new tab opened for the same peer.
  void forgetConversation(const std::string& key, bool notify) {
    for (auto it = closedConversations.begin(); it != closedConversations.end();)
      it = it->second == key ? closedConversations.erase(it) : std::next(it);
    ContextPtr ctx = find(key);
    if (!ctx) {
      // With no live context there is nothing to close, but the rows of an ended conversation
      // still hold readable text and are wiped here.
      if (PrivateTab* tab = room.findPrivateTab(key); tab && tab->peerGone)
        for (ChatMsg& row : tab->rows) wipeChatMsg(row);
      return;
    }
    closeContext(ctx, notify, false);
  }

  // --- establishing a context ---

  void startContext(Context& ctx) {
    std::vector<std::string> identities;
    // The engine learns which key belongs to each identity before the group is begun or joined.
    for (const Member& m : ctx.members) {
      engine->call("{" + member("method", "pin") + "," + member("identity", m.identity) + "," +
                   member("publicKey", m.publicKey) + "}");
      identities.push_back(m.identity);
    }
    // The owner opens the group at once. The others only produce a key package, which pollContext
    // delivers so that the owner can add them.
    if (ctx.owner == sessionId) {
      engineCall("begin", ctx, member("group", ctx.id));
    } else {
      JsonValue r = engineCall("join-start", ctx, "");
      ctx.keyPackage = r.getString("keyPackage");
      if (ctx.keyPackage.empty() || ctx.keyPackage.size() % 2 || !isLowerHex(ctx.keyPackage, ctx.keyPackage.size()))
        throw std::runtime_error("Private packet rejected");
    }
    // Tells the engine who may be in the group, after the group or join it refers to exists.
    engineCall("expect-members", ctx, "\"members\":" + jsonStringArray(identities));
  }

  // A joiner has to get its key package accepted before it reads, since no welcome can be made for
  // it earlier. The owner has no package to deliver and reads straight away.
  void pollContext(const ContextPtr& ctx) {
    if (ctx->busy) return;
    ctx->busy = true;
    if (!ctx->keyPackage.empty()) {
      relayCall("accept", acceptInput(ctx->id, ctx->keyPackage),
                [this, ctx](const net::Reply& r) { onAcceptReply(ctx, r); });
    } else {
      relayCall("read", readInput(ctx->id, ctx->revision), [this, ctx](const net::Reply& r) { onReadReply(ctx, r); });
    }
  }

  // On failure the key package stays and the next poll sends it again. On success the first read
  // follows at once, without waiting for the next step.
  void onAcceptReply(const ContextPtr& ctx, const net::Reply& r) {
    if (!isCurrent(ctx)) return;
    ctx->busy = false;
    if (!r.ok()) return;
    ctx->keyPackage.clear();
    pollContext(ctx);
  }

  const Member* self(const Context& ctx) const {
    for (const Member& m : ctx.members)
      if (m.sessionId == sessionId) return &m;
    return nullptr;
  }

  // What a read means depends on the stage. An established context opens new messages, the owner
  // looks for key packages and sends the transition, and a joiner waits for its welcome. An
  // exception at any stage closes the context and tells the relay.
  void onReadReply(const ContextPtr& ctx, const net::Reply& r) {
    if (!isCurrent(ctx)) return;
    ctx->busy = false;
    if (!r.ok()) return;
    try {
      const JsonValue& reply = r.json;
      const JsonValue* messages = reply.find("messages");
      if (ctx->established) {
        // The epoch is never advanced in place: a change of epoch or a rekey request closes the
        // context, and a later state reply leads to a new one.
        if (reply.getBool("rekeyRequired") || reply.getNumber("epoch") != ctx->epoch) {
          closeContext(ctx, true, false);
          return;
        }
        if (ctx->rosterMatched && messages && messages->isArray())
          for (const JsonValue& m : messages->items()) {
            // Handling a message runs room and host callbacks, which may close this very
            // conversation.
            if (!isCurrent(ctx)) return;
            openMessage(ctx, m);
          }
      } else if (ctx->owner == sessionId) {
        // After a failed request the stored transition goes out again with the same operation id;
        // building it a second time would add the members to the engine's group twice.
        if (ctx->pendingTransition.empty() && !buildTransition(*ctx, reply)) return;
        ctx->busy = true;
        relayCall("transition", ctx->pendingTransition,
                  [this, ctx](const net::Reply& t) { onTransitionReply(ctx, t); });
      } else {
        if (!reply.getBool("ready") || !messages || !messages->isArray()) return;
        for (const JsonValue& m : messages->items()) {
          const std::string welcome = m.getString("welcome");
          // Messages without a welcome are skipped. The first welcome completes the join, and its
          // revision becomes the starting point, so later messages are opened from the next read
          // on.
          if (welcome.empty()) continue;
          std::string hex = base64ToHex(welcome);
          engineCall("join-finish", *ctx, member("group", ctx->id) + "," + member("welcome", hex));
          refreshRoster(*ctx, intField(m, "revision", 0, kMaxRevision));
          return;
        }
      }
    } catch (const std::exception&) {
      closeContext(ctx, true, false);
    }
  }

  // The owner adds every joiner's key package and commits; false while a package is missing.
  bool buildTransition(Context& ctx, const JsonValue& reply) {
    const JsonValue* packages = reply.find("packages");
    if (!packages || !packages->isObject()) return false;
    // All packages are checked before the engine is touched, so waiting for a missing one leaves
    // the group unchanged and the next read can start afresh.
    for (const Member& m : ctx.members) {
      if (m.sessionId == sessionId) continue;
      const JsonValue* kp = packages->find(m.sessionId);
      if (!kp || !kp->isString() || kp->text().empty()) return false;
      // Relay text goes into an engine request only as a checked, quoted value.
      if (kp->text().size() % 2 || kp->text().size() > kMaxKeyPackageHex || !isLowerHex(kp->text(), kp->text().size()))
        throw std::runtime_error("Private packet rejected");
    }
    std::vector<std::string> devices;
    for (const Member& m : ctx.members) {
      devices.push_back(m.deviceId);
      if (m.sessionId == sessionId) continue;
      JsonValue add = engineCall("add", ctx, member("keyPackage", packages->find(m.sessionId)->text()));
      // The owner's own engine has to process each add before the commit that covers it.
      engineCall("handle", ctx, member("packet", add.getString("packet")));
    }
    JsonValue commit = engineCall("commit", ctx, "");
    // Not applied yet: the engine handles it in onTransitionReply, once the relay has taken it.
    // Until then the group stays in its old epoch.
    ctx.pendingCommit = commit.getString("packet");
    const std::string welcome = hexToBase64(commit.getString("welcome"));
    hexToBase64(ctx.pendingCommit);  // checks the form before it is kept
    std::vector<std::pair<std::string, std::string>> welcomes;
    // Every joiner gets the same welcome, addressed by device id; devices, in contrast, lists the
    // owner too.
    for (const Member& m : ctx.members)
      if (m.sessionId != sessionId) welcomes.emplace_back(m.deviceId, welcome);
    ctx.pendingTransition = transitionInput(ctx.id, newUuid(), hexToBase64(ctx.pendingCommit), devices, welcomes);
    return true;
  }

  // A refused or lost request keeps the pending data for the next poll. Only an accepted one moves
  // the owner's engine into the new epoch, after which the stored copies are wiped.
  void onTransitionReply(const ContextPtr& ctx, const net::Reply& r) {
    if (!isCurrent(ctx)) return;
    ctx->busy = false;
    if (!r.ok()) return;
    try {
      engineCall("handle", *ctx, member("packet", ctx->pendingCommit));
      refreshRoster(*ctx, intField(r.json, "revision", 0, kMaxRevision));
      secureWipe(ctx->pendingTransition);
      secureWipe(ctx->pendingCommit);
    } catch (const std::exception&) {
      closeContext(ctx, true, false);
    }
  }

  // Compares the engine's roster with the relay's list and only then opens the conversation for
  // use. Equal sizes and exactly one entry per member rule out both a missing participant and an
  // extra one.
  void refreshRoster(Context& ctx, int revision) {
    JsonValue info = engineCall("info", ctx, "");
    const JsonValue* roster = info.find("roster");
    if (!roster || !roster->isArray() || roster->items().size() != ctx.members.size())
      throw std::runtime_error("Private roster unavailable");
    for (const Member& m : ctx.members) {
      const auto n = std::count_if(roster->items().begin(), roster->items().end(), [&](const JsonValue& e) {
        return e.getString("identity") == m.identity && e.getString("publicKey") == m.publicKey;
      });
      if (n != 1) throw std::runtime_error("Private roster changed");
    }
    ctx.epoch = jsonNumberToInt(info.getNumber("epoch"));
    ctx.securityCode = app::securityCode(ctx.id, info);
    // Messages are expected from the revision after this one.
    ctx.revision = revision;
    ctx.established = true;
    ctx.rosterMatched = true;
    // Both flags are set by now, so messages the host held back can be sent from inside this call.
    if (host.flushOutgoing) host.flushOutgoing();
  }

  // --- payloads ---

  std::string sealPacket(Context& ctx, std::string& payload) {
    // Puts the payload into the engine request as hex and returns the packet in base64. The
    // caller's payload is wiped on the way, so it cannot be used after this call.
    std::string request = "{" + member("method", "seal") + "," + member("id", ctx.id) + ",\"plaintext\":\"";
    std::string hex = lowerHex(payload);
    secureWipe(payload);
    request.reserve(request.size() + hex.size() + 2);  // no second copy of the plaintext
    request += hex;
    request += "\"}";
    secureWipe(hex);
    JsonValue reply;
    try {
      // The request holds the plain text in hex, so it is wiped when the engine throws as well as
      // when it returns.
      reply = engine->call(request);
    } catch (...) {
      secureWipe(request);
      throw;
    }
    secureWipe(request);
    std::string packet = hexToBase64(reply.getString("packet"));
    // The digest is taken over the base64 text, the form in which the relay returns the packet to
    // openMessage.
    ctx.ownPackets.insert(privateSha256Hex(packet));
    return packet;
  }

  void appendPacket(const ContextPtr& ctx, std::shared_ptr<const std::string> packet, const std::string& op,
                    int retries, SendCompletion done, const std::string& binding = "") {
    // Asks for the current head and appends at that revision. If another member got in first, the
    // relay refuses and the whole round is repeated with a fresh head.
    relayCall("head", headInput(ctx->id), [=, this](const net::Reply& head) {
      if (!isCurrent(ctx) || !head.ok()) return done(false);
      // The packet was sealed for the context's epoch; if the relay has moved on, no repeat can
      // help and the conversation is closed.
      if (head.json.getNumber("epoch") != ctx->epoch || head.json.getBool("rekeyRequired")) {
        closeContext(ctx, true, false);
        return done(false);
      }
      int revision;
      try {
        revision = intField(head.json, "revision", 0, kMaxRevision);
      } catch (const std::exception&) {
        return done(false);
      }
      relayCall("append", appendInput(ctx->id, op, *packet, ctx->epoch, revision, binding),
                [=, this](const net::Reply& r) {
                  if (!isCurrent(ctx)) return done(false);
                  // A conflict (409) or a status of 0 is tried again with the same packet and
                  // operation id, so with two retries there are at most three append requests. If
                  // an earlier one did get through, the relay answers duplicate, which counts as
                  // sent.
                  if (!r.ok() && retries > 0 && (r.status == 409 || r.status == 0))
                    return appendPacket(ctx, packet, op, retries - 1, done, binding);
                  done(r.ok() && (r.json.getBool("duplicate") || r.json.getNumber("revision") > 0));
                });
    });
  }

  // Sends one text and reports the outcome through done. The length is measured with utf8Length
  // and not in bytes, so text outside ASCII is not cut short.
  void sendText(const std::string& key, std::string text, const std::string& color, bool bold, SendCompletion done) {
    ContextPtr ctx = find(key);
    if (!ctx || !ctx->established || !ctx->rosterMatched || ctx->sending || text.empty() ||
        utf8Length(text) > static_cast<size_t>(ctx->textLimit)) {
      secureWipe(text);
      return done(false);
    }
    ctx->sending = true;
    try {
      // Stands inside the sealed payload and in the relay's message; openMessage requires the two
      // to be equal.
      const std::string op = newUuid();
      std::string payload = secretObject({{"schema", kTextSchema},
                                          {"conversation", ctx->id},
                                          {"operation", op},
                                          {"text", text},
                                          {"color", color},
                                          {"", bold ? "\"bold\":true" : "\"bold\":false", true}});
      // The text is kept for the own row, which is made only after the relay has accepted the
      // packet. If the context closes meanwhile, wipeContext empties this buffer and no row is
      // added.
      auto kept = std::make_shared<PrivateBuffer>(std::move(text));
      ctx->pendingText = kept;
      auto packet = std::make_shared<const std::string>(sealPacket(*ctx, payload));
      appendPacket(ctx, packet, op, 2, [this, ctx, kept, color, bold, op, done](bool ok) {
        ctx->sending = false;
        const bool sent = ok && isCurrent(ctx);
        if (sent) addPrivateText(*ctx, sessionId, kept->bytes, color, bold, op);
        secureWipe(kept->bytes);
        done(sent);
      });
    } catch (const std::exception&) {
      ctx->sending = false;
      done(false);
    }
  }

  void sendImage(const std::string& key, std::string bytes, const std::string& mime, SendCompletion done) {
    ContextPtr ctx = find(key);
    if (!ctx || !ctx->rosterMatched || ctx->sending || !isImageMime(mime) || bytes.empty() ||
        bytes.size() > static_cast<size_t>(kMaxImageBytes)) {
      secureWipe(bytes);
      return done(false);
    }
    try {
      auto blob = std::make_shared<Blob>();
      blob->asset = newUuid();
      blob->kind = "image";
      blob->mime = mime;
      blob->hash = privateSha256Hex(bytes);
      blob->totalBytes = static_cast<int>(bytes.size());
      // Rounds up: one byte more than a full chunk makes two chunks, exactly two full chunks stay
      // two.
      blob->totalChunks = static_cast<int>((bytes.size() + kPrivateChunkBytes - 1) / kPrivateChunkBytes);
      blob->data = std::move(bytes);
      ctx->outgoingBlob = blob;
      // Stays set until the last chunk is through or one fails, so no text slips in between.
      ctx->sending = true;
      sendBlobChunk(ctx, blob, std::move(done));
    } catch (const std::exception&) {
      secureWipe(bytes);
      ctx->sending = false;
      done(false);
    }
  }

  // Sends the chunk that blob->chunk points to and wipes the image if it cannot go on.
  void sendBlobChunk(const ContextPtr& ctx, const std::shared_ptr<Blob>& blob, SendCompletion done) {
    if (!isCurrent(ctx) || !ctx->rosterMatched) {
      secureWipe(blob->data);
      ctx->sending = false;
      return done(false);
    }
    try {
      const std::string op = newUuid();
      // The last chunk carries the rest: with 2.5 chunks of data, index 2 starts after two full
      // chunks and is half a chunk long.
      const size_t offset = static_cast<size_t>(blob->chunk) * kPrivateChunkBytes;
      const size_t length = std::min(static_cast<size_t>(blob->totalBytes) - offset, kPrivateChunkBytes);
      std::string data = base64Encode(blob->data.data() + offset, length);
      const std::string counts = "\"chunk\":" + std::to_string(blob->chunk) +
                                 ",\"totalBytes\":" + std::to_string(blob->totalBytes) +
                                 ",\"totalChunks\":" + std::to_string(blob->totalChunks);
      std::string payload = secretObject({{"schema", kBlobSchema},
                                          {"conversation", ctx->id},
                                          {"asset", blob->asset},
                                          {"operation", op},
                                          {"kind", blob->kind},
                                          {"mime", blob->mime},
                                          {"hash", blob->hash},
                                          {"data", data},
                                          {"", counts, true}});
      secureWipe(data);
      auto packet = std::make_shared<const std::string>(sealPacket(*ctx, payload));
      appendPacket(ctx, packet, op, 2, [this, ctx, blob, op, done](bool ok) { onChunkSent(ctx, blob, op, ok, done); });
    } catch (const std::exception&) {
      secureWipe(blob->data);
      ctx->sending = false;
      done(false);
    }
  }

  // The next chunk goes out only after the previous one was accepted, which gives the receiver
  // rising revisions and so the order it insists on. The own row takes the operation id of the
  // last chunk, the same one the receiver uses for its row.
  void onChunkSent(const ContextPtr& ctx, const std::shared_ptr<Blob>& blob, const std::string& op, bool ok,
                   SendCompletion done) {
    const bool current = ok && isCurrent(ctx);
    if (current) {
      ++blob->chunk;
      if (blob->chunk < blob->totalChunks) return sendBlobChunk(ctx, blob, std::move(done));
      addPrivateMedia(*ctx, sessionId, *blob, op);
    }
    ctx->sending = false;
    secureWipe(blob->data);
    done(current);
  }

  // Sends the camera key to the single peer of a direct conversation. It does not use the sending
  // flag, so it may overlap with a text or image; a clash over the revision is settled by the
  // retries of appendPacket.
  void grantCameraKey(const std::string& key, const CamStream& stream, const std::vector<uint8_t>& cameraKey,
                      SendCompletion done) {
    ContextPtr ctx = find(key);
    if (!ctx || !ctx->established || !ctx->rosterMatched || ctx->members.size() != 2 || key.rfind("group:", 0) == 0 ||
        cameraKey.size() != kCameraKeyBytes)
      return done(false);
    try {
      const std::string op = newUuid();
      // The stream description goes into the sealed payload next to the key and is also passed to
      // the relay with the append.
      const std::string binding = stream.toJson();
      std::string keyText = base64Encode(cameraKey.data(), cameraKey.size());
      std::string payload = secretObject({{"schema", kCameraKeySchema},
                                          {"conversation", ctx->id},
                                          {"operation", op},
                                          {"key", keyText},
                                          {"", binding, true}});
      secureWipe(keyText);
      auto packet = std::make_shared<const std::string>(sealPacket(*ctx, payload));
      appendPacket(ctx, packet, op, 2, std::move(done), binding);
    } catch (const std::exception&) {
      done(false);
    }
  }

  // A grant that brings nothing newer than what the context holds under that binding: an older
  // revision, or the same revision with the same key.
  static bool staleGrant(const std::optional<CamStream>& held, const std::string& heldDigest, const CamStream& grant,
                         const std::string& digest) {
    // A grant for another stream is never stale. For the same stream, with revision 3 held,
    // revision 2 is stale, 3 is stale only with the same key, and 4 is new.
    if (!held || held->streamId != grant.streamId) return false;
    return held->revision > grant.revision || (held->revision == grant.revision && digest == heldDigest);
  }

  // A camera key from the peer of a direct conversation. Its cipher is made away from the UI
  // thread (100000 key-derivation rounds); the current cipher keeps serving until it is ready.
  void receiveCameraKey(const ContextPtr& ctxPtr, const Member& sender, const JsonValue& content) {
    Context& ctx = *ctxPtr;
    // Grants in a group, or from anyone but the direct peer, are passed over and the message still
    // counts as read. A malformed grant below throws instead and closes the conversation.
    if (ctx.conversationKey != sender.sessionId || ctx.members.size() != 2) return;
    std::optional<CamStream> stream = parseCamStream(content, true);
    const JsonValue* keyText = content.find("key");
    if (!stream || !keyText || !keyText->isString()) throw std::runtime_error("Invalid camera key");
    std::string key = base64DecodeExact(keyText->text(), kCameraKeyBytes);
    std::string digest = privateSha256Hex(key);
    // The same stream and revision with another key is a new grant (the owner made a new key
    // after a reset).
    if (staleGrant(ctx.cameraBinding, ctx.cameraKeyDigest, *stream, digest) ||
        staleGrant(ctx.cameraPending, ctx.cameraPendingDigest, *stream, digest)) {
      secureWipe(key);
      secureWipe(digest);
      return;
    }
    std::vector<uint8_t> bytes(key.begin(), key.end());
    secureWipe(key);
    ctx.cameraPending = stream;
    secureWipe(ctx.cameraPendingDigest);
    ctx.cameraPendingDigest = std::move(digest);
    // Each accepted grant gets a new number, so when two derivations overlap only the later one is
    // installed, whichever finishes first.
    const uint32_t seq = ++ctx.cameraSeq;
    // The derivation may finish after this object is gone, so the callback checks the flag before
    // it touches any member, and closes the unused cipher itself.
    std::weak_ptr<bool> live = alive;
    auto done = [this, live, ctxPtr, seq](std::shared_ptr<ivra::e2ee::FrameCrypto> cipher) {
      auto a = live.lock();
      if (!a || !*a) {
        if (cipher) cipher->close();
        return;
      }
      installCameraCrypto(ctxPtr, seq, std::move(cipher));
    };
    // Without a host hook the cipher is made right here, and done runs before this method returns.
    if (host.deriveCameraCrypto) return host.deriveCameraCrypto(std::move(bytes), std::move(done));
    std::shared_ptr<ivra::e2ee::FrameCrypto> cipher;
    try {
      cipher = makeCameraCrypto(bytes);
    } catch (const std::exception&) {
    }
    secureWipe(bytes);
    done(std::move(cipher));
  }

  // The cipher of the newest received key is ready (null: it could not be made).
  void installCameraCrypto(const ContextPtr& ctxPtr, uint32_t seq, std::shared_ptr<ivra::e2ee::FrameCrypto> cipher) {
    Context& ctx = *ctxPtr;
    // A result that is outdated or has no conversation left is closed here, because nobody else
    // owns it.
    if (!isCurrent(ctxPtr) || ctx.cameraSeq != seq || !ctx.cameraPending) {
      if (cipher) cipher->close();
      return;
    }
    // If the cipher could not be made, the previous one and its binding stay in use. The pending
    // grant is forgotten either way, so the same grant can be accepted when it is sent again.
    if (cipher) {
      if (ctx.cameraCrypto) ctx.cameraCrypto->close();
      ctx.cameraCrypto = std::move(cipher);
      ctx.cameraBinding = ctx.cameraPending;
      secureWipe(ctx.cameraKeyDigest);
      ctx.cameraKeyDigest = std::move(ctx.cameraPendingDigest);
    }
    ctx.cameraPending.reset();
    secureWipe(ctx.cameraPendingDigest);
  }

  // The device id comes from the relay, the identity and key from the opened packet. All three
  // must belong to one member, so the relay cannot credit a message to somebody else.
  const Member* findSender(const Context& ctx, const std::string& from, const std::string& identity,
                           const std::string& key) const {
    for (const Member& m : ctx.members)
      if (m.deviceId == from && m.identity == identity && m.publicKey == key) return &m;
    return nullptr;
  }

  // Processes the next message in the history. With revision 7 reached, only 8 in the same epoch
  // is accepted; a gap, a repeat or a reordering throws, and onReadReply closes the conversation.
  void openMessage(const ContextPtr& ctxPtr, const JsonValue& msg) {
    Context& ctx = *ctxPtr;
    const JsonValue* rev = msg.find("revision");
    const JsonValue* epoch = msg.find("epoch");
    if (!rev || !rev->isNumber() || rev->number() != ctx.revision + 1 || msg.getString("kind") != "application" ||
        !epoch || !epoch->isNumber() || epoch->number() != ctx.epoch)
      throw std::runtime_error("Private history changed");
    const int revision = ctx.revision + 1;
    const std::string packet = msg.getString("packet");
    // Own payloads: known by the sealed bytes, not by the relay's word for the sender.
    if (msg.getString("from") == deviceId && ctx.ownPackets.erase(privateSha256Hex(packet))) {
      ctx.revision = revision;
      return;
    }
    JsonValue opened = engineCall("open-json", ctx, member("packet", base64ToHex(packet)));
    WipeJson wipe{opened};
    const std::string op = msg.getString("operationId");
    const Member* sender =
        findSender(ctx, msg.getString("from"), opened.getString("senderIdentity"), opened.getString("senderPublicKey"));
    const JsonValue* content = opened.find("content");
    // The sealed content names its conversation and operation, so a packet moved under another
    // context or operation id is rejected.
    if (!sender || !content || !content->isObject() || content->getString("conversation") != ctx.id ||
        content->getString("operation") != op)
      throw std::runtime_error("Private sender rejected");
    const std::string schema = content->getString("schema");
    if (sender->sessionId == sessionId) {
      // Sealed by this member in an earlier run: its row was made when it was sent.
    } else if (schema == kTextSchema) {
      const JsonValue* text = content->find("text");
      if (text && text->isString())
        addPrivateText(ctx, sender->sessionId, text->text(), content->getString("color"), content->getBool("bold"), op);
    } else if (schema == kBlobSchema) {
      receiveBlobChunk(ctx, *sender, *content, op);
    } else if (schema == kCameraKeySchema) {
      receiveCameraKey(ctxPtr, *sender, *content);
    }
    // Advanced only after the handler has returned, so a message whose handling throws is not
    // counted as read.
    ctx.revision = revision;
  }

  // Adds up the announced sizes, not the bytes received so far, so the space is reserved from the
  // first chunk on.
  size_t incomingBytes() const {
    size_t total = 0;
    for (auto& [k, c] : contexts)
      for (auto& [bk, b] : c->blobs) total += static_cast<size_t>(b->totalBytes);
    return total;
  }

  // Collects the chunks of one file and adds the row when the last has arrived and the digest
  // fits. A description or order that does not fit throws, which ends the conversation.
  void receiveBlobChunk(Context& ctx, const Member& sender, const JsonValue& content, const std::string& op) {
    const std::string asset = content.getString("asset");
    const std::string hash = content.getString("hash");
    const std::string kind = content.getString("kind");
    const std::string mime = content.getString("mime");
    const bool recording = kind == "recording";
    const bool typeFits =
        recording ? (mime == "audio/mp4" || mime == "audio/aac") : (kind == "image" && isImageMime(mime));
    if (!isUuid(asset) || !isLowerHex(hash, 64) || !typeFits)
      throw std::runtime_error("Private media description rejected");
    const int totalBytes = intField(content, "totalBytes", 1, recording ? kMaxRecordingBytes : kMaxImageBytes);
    const int totalChunks = intField(content, "totalChunks", 1, 16);
    const int chunk = intField(content, "chunk", 0, totalChunks - 1);
    const int durationMs = recording ? intField(content, "durationMs", 1, 180000) : 0;
    // The number of chunks must be the size rounded up to whole chunks, as in sendImage; this
    // keeps every later offset below totalBytes.
    if (static_cast<size_t>(totalChunks) !=
        (static_cast<size_t>(totalBytes) + kPrivateChunkBytes - 1) / kPrivateChunkBytes)
      throw std::runtime_error("Private media length rejected");
    static const std::set<std::string> names{"schema", "conversation", "asset", "operation",  "kind",       "mime",
                                             "hash",   "data",         "chunk", "totalBytes", "totalChunks"};
    std::set<std::string> expected = names;
    if (recording) expected.insert("durationMs");
    // The field names must be exactly these. A repeated name would vanish in the set, so the
    // number of keys is compared as well.
    if (std::set<std::string>(content.keys().begin(), content.keys().end()) != expected ||
        content.keys().size() != expected.size())
      throw std::runtime_error("Private media fields rejected");

    // The device id is part of the key, so two senders using the same asset id do not mix their
    // data.
    const std::string key = sender.deviceId + ":" + asset;
    const uint64_t t = now();
    for (auto it = ctx.blobs.begin(); it != ctx.blobs.end();)
      it = t - it->second->startTick > kBlobMaxAgeMs ? ctx.blobs.erase(it) : std::next(it);
    auto found = ctx.blobs.find(key);
    if (found == ctx.blobs.end()) {
      // A chunk without its start, a third parallel image or too much in flight: ignored.
      if (chunk != 0 || ctx.blobs.size() > 1 || incomingBytes() + static_cast<size_t>(totalBytes) > kMaxIncomingBytes)
        return;
      auto blob = std::make_shared<Blob>();
      blob->kind = kind;
      blob->mime = mime;
      blob->hash = hash;
      blob->asset = asset;
      blob->totalBytes = totalBytes;
      blob->totalChunks = totalChunks;
      blob->durationMs = durationMs;
      blob->startTick = t;
      // With the full size reserved, appending does not reallocate and leave earlier plain bytes
      // behind in freed memory.
      blob->data.reserve(static_cast<size_t>(totalBytes));
      found = ctx.blobs.emplace(key, blob).first;
    }
    Blob& blob = *found->second;
    // Each chunk repeats the whole description, which has to stay as the first one gave it, and
    // its index must be the next one expected.
    if (blob.kind != kind || blob.mime != mime || blob.hash != hash || blob.totalBytes != totalBytes ||
        blob.totalChunks != totalChunks || blob.durationMs != durationMs || blob.chunk != chunk)
      throw std::runtime_error("Private media sequence rejected");
    const JsonValue* data = content.find("data");
    if (!data || !data->isString()) throw std::runtime_error("Private media data rejected");
    // A full chunk except for the last, which must decode to exactly the remaining bytes.
    const size_t expectBytes =
        std::min(static_cast<size_t>(totalBytes) - static_cast<size_t>(chunk) * kPrivateChunkBytes, kPrivateChunkBytes);
    std::string bytes = base64DecodeExact(data->text(), expectBytes);
    blob.data += bytes;
    secureWipe(bytes);
    ++blob.chunk;
    if (blob.chunk < blob.totalChunks) return;
    // This pointer keeps the data alive after the map entry is erased. Erasing comes first, so a
    // file with a wrong digest is not kept either.
    auto done = found->second;
    ctx.blobs.erase(found);
    if (privateSha256Hex(done->data) != done->hash) throw std::runtime_error("Private media digest rejected");
    addPrivateMedia(ctx, sender.sessionId, *done, op);
  }

  // The common part of a private row; false when the row is not to be shown.
  bool makeChatRow(Context& ctx, const std::string& sender, const std::string& op, ChatMsg& row) {
    // A missing tab is opened only for a message from the direct peer who is in the room, not
    // ignored, and while private chats are not rejected. Group messages and own ones never open a
    // tab.
    PrivateTab* tab = room.findPrivateTab(ctx.conversationKey);
    const RoomUser* user = room.findUser(sender);
    if (!tab) {
      if (sender != ctx.conversationKey || rejectPrivate() || !user || room.isIgnored(user->displayName)) return false;
      tab = room.openPrivateTab(*user);
      if (!tab) return false;
    }
    if (tab->peerGone) return false;
    row.own = sender == sessionId;
    // The name comes from the room's user list if possible; a sender no longer listed falls back
    // to the session's user name or the name on the tab.
    if (user)
      row.senderName = user->displayName;
    else if (row.own)
      row.senderName = utf8ToUtf16(room.session().username);
    else
      row.senderName = tab->displayName;
    row.senderId = sender;
    row.operationId = op;
    row.avatar = user ? user->avatar : tab->avatar;
    if (user) {
      row.roleRank = user->roleRank;
      row.nameColor = user->color;
      row.sourceFlags = user->sourceFlags;
    }
    row.isPrivate = true;
    row.timeText = utf8ToUtf16(localTimeText());
    return row.own || !room.isIgnored(row.senderName);
  }

  void addRow(Context& ctx, ChatMsg row) {
    // Read before the row is moved away.
    const bool own = row.own;
    room.addChatMessage(ctx.conversationKey, std::move(row));
    if (host.rowAdded) host.rowAdded(ctx.conversationKey);
    // No blinking or sound for own rows or for the conversation on display.
    if (own || (host.currentKey && host.currentKey() == ctx.conversationKey)) return;
    if (host.startPrivateBlink) host.startPrivateBlink();
    room.playSound("IM");
  }

  void addPrivateText(Context& ctx, const std::string& sender, const std::string& text, const std::string& color,
                      bool bold, const std::string& op) {
    const size_t length = utf8Length(text);
    // 350 is the highest limit a conversation can have, so a text is taken up to that length even
    // where sending is limited to 250.
    if (length < 1 || length > 350) return;
    ChatMsg row;
    if (!makeChatRow(ctx, sender, op, row)) return;
    row.kind = ChatKind::User;
    row.body = utf8ToUtf16(text);
    // Only the form #rrggbb counts; otherwise the row gets no colour of its own. A colour that
    // would be hard to read is replaced by 0.
    if (color.size() == 7 && color[0] == '#') {
      const uint32_t c = parseColor(color, 0);
      row.textColor = static_cast<int32_t>(isReadableTextColor(c) ? c : 0);
      row.hasTextColor = true;
    }
    row.bold = bold;
    addRow(ctx, std::move(row));
  }

  // The recordings held in the rows of every private tab, whether or not its conversation lives.
  size_t recordingRowBytes() {
    size_t total = 0;
    for (const std::string& k : tabKeys())
      if (PrivateTab* tab = room.findPrivateTab(k))
        for (const ChatMsg& m : tab->rows)
          if (m.kind == ChatKind::VoiceNote) total += m.mediaBase64.size();
    return total;
  }

  void addPrivateMedia(Context& ctx, const std::string& sender, const Blob& blob, const std::string& op) {
    ChatMsg row;
    if (blob.kind == "recording") {
      // The new recording is counted at twice its raw size, above the base64 size it will have:
      // 3000000 bytes make 4000000 characters and count as 6000000. The check comes before
      // makeChatRow, which may open a tab.
      if (!isAudioPayload(blob.mime, blob.data) || recordingRowBytes() + 2 * blob.data.size() > kMaxRecordingRowBytes)
        return;
      if (!makeChatRow(ctx, sender, op, row)) return;
      row.kind = ChatKind::VoiceNote;
      row.body = u"Voice message from " + row.senderName;
    } else {
      if (!makeChatRow(ctx, sender, op, row)) return;
      row.kind = ChatKind::Picture;
      // Context id and operation id together tell the stored pictures apart.
      row.pictureKey = "ivra-mls-image:" + ctx.id + ":" + op;
      if (host.storePicture) {
        row.picture = host.storePicture(row.pictureKey, blob.mime, blob.data);
        // Without a stored picture there is no row, yet the message itself counts as processed.
        if (!row.picture) return;
      }
    }
    row.mediaType = blob.mime;
    row.mediaBase64 = base64Encode(blob.data);
    addRow(ctx, std::move(row));
  }
};

PrivateMlsChat::PrivateMlsChat(PrivateChatHost host) : mImpl(std::make_unique<Impl>(std::move(host))) {}
// Defined here, where Impl is complete; the unique_ptr needs that to delete it.
PrivateMlsChat::~PrivateMlsChat() = default;

void PrivateMlsChat::tick(const JsonValue& groupsSnapshot) { mImpl->tick(groupsSnapshot); }

bool PrivateMlsChat::rosterMatched(std::string_view key) const {
  auto c = mImpl->find(key);
  return c && c->rosterMatched;
}

// False during a send as well as for an unknown or unfinished conversation, so a caller can tell
// when the next text or image will be taken.
bool PrivateMlsChat::canSend(std::string_view key) const {
  auto c = mImpl->find(key);
  return c && c->rosterMatched && !c->sending;
}

// Before a conversation exists the lower limit applies, and it may rise once the relay has
// described it.
int PrivateMlsChat::textLimit(std::string_view key) const {
  auto c = mImpl->find(key);
  return c ? c->textLimit : 250;
}

std::string PrivateMlsChat::securityCode(std::string_view key) const {
  auto c = mImpl->find(key);
  return c && c->established ? c->securityCode : std::string();
}

std::string PrivateMlsChat::contextId(std::string_view key) const {
  auto c = mImpl->find(key);
  return c ? c->id : std::string();
}

// Searches for the member whose session id equals the key, so the result is empty for a group as
// well as before the roster is confirmed.
std::string PrivateMlsChat::peerPublicKey(std::string_view key) const {
  auto c = mImpl->find(key);
  if (!c || !c->established) return {};
  for (const Member& m : c->members)
    if (m.sessionId == key) return m.publicKey;
  return {};
}

// done must be callable, since it is called without a check, possibly before this method returns
// when the text is refused.
void PrivateMlsChat::sendText(std::string_view key, std::string text, std::string color, bool bold,
                              SendCompletion done) {
  mImpl->sendText(std::string(key), std::move(text), color, bold, std::move(done));
}

void PrivateMlsChat::sendImage(std::string_view key, std::string bytes, std::string mime, SendCompletion done) {
  mImpl->sendImage(std::string(key), std::move(bytes), mime, std::move(done));
}

void PrivateMlsChat::grantCameraKey(std::string_view key, const CamStream& stream,
                                    const std::vector<uint8_t>& cameraKey, SendCompletion done) {
  if (!done) done = [](bool) {};
  mImpl->grantCameraKey(std::string(key), stream, cameraKey, std::move(done));
}

// Returns the cipher only if it was made for this very stream. The conversation still owns it and
// closes it when a newer key replaces it, so callers must not close it and should ask again rather
// than keep it.
std::shared_ptr<ivra::e2ee::FrameCrypto> PrivateMlsChat::cameraCrypto(std::string_view key,
                                                                      const CamStream& stream) const {
  auto c = mImpl->find(key);
  if (!c || !c->rosterMatched || !c->cameraBinding || !c->cameraBinding->sameAs(stream)) return nullptr;
  return c->cameraCrypto;
}

void PrivateMlsChat::dropCameraCrypto(std::string_view key) {
  if (auto c = mImpl->find(key)) Impl::dropCamera(*c);
}

// Returns a copy, so the caller may close conversations while walking through the keys.
std::vector<std::string> PrivateMlsChat::conversationKeys() const {
  std::vector<std::string> keys;
  for (const auto& [key, ctx] : mImpl->contexts) keys.push_back(key);
  return keys;
}

void PrivateMlsChat::forgetConversation(std::string_view key, bool notifyRelay) {
  mImpl->forgetConversation(std::string(key), notifyRelay);
}

// True once the relay has confirmed the device id, which is what the state requests wait for.
bool PrivateMlsChat::registered() const { return !mImpl->deviceId.empty(); }

// The earliest time, on the host's clock, at which tick will work again.
uint64_t PrivateMlsChat::nextStepAt() const { return mImpl->nextTick; }

}  // namespace app
