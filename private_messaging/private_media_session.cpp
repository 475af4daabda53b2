/*
 * Long-polls the server for one session's private-media state and acts on each reply. poll() sends
 * the open tabs and applyState() takes the answer down one of two paths. With an encrypted chat,
 * the groups go into a snapshot the chat is ticked with, and the voice-note steps are skipped.
 * Without one, key agreements are set up per partner and group member, and listed notes are
 * fetched, opened and added as tab rows. Those steps share the agreement maps, the fetched and
 * fetching id sets and the count of held payload bytes.
 */
#include "private_messaging/private_media_session.h"

#include <algorithm>

#include "base/secure_wipe.h"
#include "base/text.h"
#include "private_messaging/private_chat.h"
#include "private_messaging/private_helpers.h"

namespace app {
namespace {

constexpr const char* kPrivateMediaPath = "/api/v1/room/private-media/";
constexpr std::string_view kGroupPrefix = "group:";

// substr clamps at the end of text, so a text shorter than the prefix compares unequal instead of
// throwing.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// An empty result means there is no key to publish; callers then post nothing.
std::string publicKeyBase64(const Agreement& agreement) {
  const std::vector<uint8_t> der = agreement.publicKeyDer();
  return der.empty() ? std::string() : base64Encode(der.data(), der.size());
}

// Cuts toward zero: 1534.9 gives 1534. The range test is written so that NaN fails it too, because
// casting NaN or an oversized double to an integer is undefined.
int64_t truncatedMs(const JsonValue& entry) {
  const double v = entry.getNumber("durationMs");
  if (!(v > -1.0e15 && v < 1.0e15)) return 0;
  return static_cast<int64_t>(v);
}

}  // namespace

std::u16string voiceNoteBody(std::u16string_view senderName, bool arabic) {
  std::u16string body = arabic ? u"تسجيل صوت من " : u"Voice message from ";
  body += senderName;
  body +=
      arabic ? u"\n(مفتاح التشفير من الخادم، غير موثق)" : u"\n(encrypted with a key the server relayed; not verified)";
  return body;
}

// selfId() reads mHost.room, so the host must carry a room, and mHost must stay declared before
// mSessionId.
PrivateMediaSession::PrivateMediaSession(PrivateMediaHost host)
    : mHost(std::move(host)), mAlive(std::make_shared<bool>(true)), mSessionId(selfId()) {}

PrivateMediaSession::~PrivateMediaSession() {
  // Expired before anything is torn down: callbacks capture a bare this, and the flag is what
  // keeps a late reply away from it.
  expireAliveFlag(mAlive);
  mGroupsSnapshot = JsonValue();
  mChat.reset();
  mPartners.clear();
  mGroups.clear();
}

// The room's current id, which after a re-login differs from mSessionId until poll() notices.
const std::string& PrivateMediaSession::selfId() const { return mHost.room->session().sessionId; }

// extraMembers is raw JSON without braces, such as "noteId":"n1", so callers must quote their
// values themselves. An empty callback is allowed when the answer does not matter.
void PrivateMediaSession::post(std::string_view operation, std::string_view extraMembers, net::ReplyCallback callback) {
  std::string body = jsonObject(
      {{"sessionId", mSessionId}, {"authToken", std::string(mHost.room->session().privateMediaAuthToken.view())}});
  if (!extraMembers.empty()) body = appendJsonMembers(body, extraMembers);
  RoomPort* room = mHost.room;
  net::AliveFlag alive = mAlive;
  // Captures the room and the flag rather than this, and tests the flag first, so a reply that
  // outlives the session touches nothing of it.
  auto guarded = [room, alive, callback = std::move(callback)](const net::Reply& reply) {
    if (!alive || !*alive || room->closing() || !callback) return;
    callback(reply);
  };
  if (mHost.post) mHost.post(std::string(kPrivateMediaPath) + std::string(operation), body, std::move(guarded), mAlive);
  // The body holds the auth token, so this copy is wiped as soon as the host has taken the
  // request.
  secureWipe(body);
}

// Leaves mNoteBytesHeld alone: it counts payloads in tab rows, which are not touched here.
void PrivateMediaSession::clearNoteState() {
  mPartners.clear();
  mGroups.clear();
  mGroupKeyInFlight.clear();
  mFetchedNotes.clear();
  mFetchingNotes.clear();
}

void PrivateMediaSession::resetForSession() {
  clearNoteState();
  mSessionId = selfId();
  // With -1 the next request names no version and asks for no wait.
  mStateVersion = -1;
  mEncryptedTransport = false;
  mStateKnown = false;
  mChat.reset();
  mGroupsSnapshot = JsonValue();
}

void PrivateMediaSession::poll() {
  RoomPort& room = *mHost.room;
  if (room.closing() || room.session().privateMediaAuthToken.empty()) return;
  // Comes before the tick, so a chat made for the previous session is dropped rather than ticked.
  // The tick itself runs on every call, even when no state request is due.
  if (selfId() != mSessionId) resetForSession();
  if (mChat) mChat->tick(mGroupsSnapshot);
  const uint64_t now = mHost.now ? mHost.now() : 0;
  if (mPollInFlight || now < mNextPollTime) return;
  mPollInFlight = true;
  // Counted from sending, and shortened by a reply that carries a version. Sent at 10000, the next
  // request is due at 11500; a versioned reply at 10200 moves that to 10250. A failed reply leaves
  // 11500.
  mNextPollTime = now + kStateSpacingMs;
  std::string extra = "\"mode\":0,\"tabs\":[";
  size_t listed = 0;
  if (mHost.tabs) {
    for (const PrivateTab* tab : mHost.tabs()) {
      // Skipped before the cap is tested, so departed peers use up none of the 128 places.
      if (!tab || tab->peerGone) continue;
      if (listed == kMaxStateTabs) break;
      if (listed++) extra += ",";
      extra += jsonQuote(tab->key);
    }
  }
  extra += "]";
  if (mStateVersion >= 0) extra += ",\"stateVersion\":" + std::to_string(mStateVersion) + ",\"waitMs\":15000";
  post("state", extra, [this](const net::Reply& reply) { applyState(reply); });
}

void PrivateMediaSession::turnOnEncryptedTransport() {
  mEncryptedTransport = true;
  // The capability can come with every reply; once the chat exists, repeats stop here.
  if (mChat) return;
  // Emptying mPartners also makes onNoteFetched discard notes still on their way, since it looks
  // their agreement up again.
  clearNoteState();
  mNoteBytesHeld = 0;
  std::vector<PrivateTab*> tabs = mHost.tabs ? mHost.tabs() : std::vector<PrivateTab*>();
  for (PrivateTab* tab : tabs) {
    if (!tab) continue;
    // Only encryption notices survive. The voice-note rows go with the rest, which is why the byte
    // count was set to zero above.
    std::erase_if(tab->rows, [](const ChatMsg& row) { return !row.encryptionNotice; });
    if (mHost.rowsChanged) mHost.rowsChanged(tab->key);
  }
  if (mHost.releaseUnusedPictures) mHost.releaseUnusedPictures();
  mChat.reset();
  if (mHost.makeChat) mChat = mHost.makeChat();
  for (PrivateTab* tab : tabs)
    if (tab && mHost.addEncryptionNotice) mHost.addEncryptionNotice(tab->key);
  // The refreshes in the loop above ran before the notices were added, so the conversation on
  // screen is shown once more.
  if (mHost.rowsChanged && mHost.currentKey) mHost.rowsChanged(mHost.currentKey());
}

void PrivateMediaSession::applyState(const net::Reply& reply) {
  // Cleared before the reply is judged, so a failed one does not block later polls.
  mPollInFlight = false;
  if (!reply.ok() || !reply.jsonOk || !reply.json.isObject()) return;
  const JsonValue& state = reply.json;
  const uint64_t now = mHost.now ? mHost.now() : 0;
  if (const JsonValue* version = state.find("stateVersion"); version && version->isNumber()) {
    const double v = version->number();
    // Below 9.0e15 a double still holds whole numbers exactly. A negative or larger value keeps
    // the previous version.
    mStateVersion = v >= 0 && v < 9.0e15 ? static_cast<int64_t>(v) : mStateVersion;
    mNextPollTime = now + 50;
  }
  // The member's presence counts; its value is not read. Within a session the transport is never
  // switched back off.
  if (const JsonValue* caps = state.find("capabilities");
      caps && caps->isObject() && caps->find("encryptedTextTransport"))
    turnOnEncryptedTransport();
  // Set after the capability check, so whoever sees the state as known also sees the right
  // transport, and the groups callback gets the final answer on the chat.
  mStateKnown = true;
  if (applyGroupsState) applyGroupsState(state, mChat != nullptr);

  const JsonValue* groups = state.find("groups");
  if (mChat) {
    // Copies just id and members of each group. The snapshot is kept because poll() ticks the chat
    // with it between replies; a reply without groups makes it an empty list.
    JsonValue list = JsonValue::makeArray();
    if (groups && groups->isArray()) {
      for (const JsonValue& g : groups->items()) {
        const JsonValue* id = g.find("id");
        const JsonValue* members = g.find("members");
        if (!id || !members) continue;
        JsonValue entry = JsonValue::makeObject();
        entry.addMember("id", *id);
        entry.addMember("members", *members);
        list.append(std::move(entry));
      }
    }
    mGroupsSnapshot = JsonValue::makeObject();
    mGroupsSnapshot.addMember("groups", std::move(list));
    mChat->tick(mGroupsSnapshot);
    return;
  }

  // The answers come later, so a note from a partner whose key is still missing is passed over
  // below and picked up by a later state reply.
  requestPartnerKeys();

  std::vector<NoteEntry> notes;
  auto collect = [&notes](const JsonValue* list) {
    if (!list || !list->isArray()) return;
    for (const JsonValue& n : list->items()) {
      if (!n.isObject()) continue;
      notes.push_back({n.getString("id"), n.getString("fromUserId"), n.getString("toUserId"), n.getString("groupId"),
                       n.getString("conversationId"), n.getString("fromUsername"), truncatedMs(n)});
    }
  };
  collect(state.find("notes"));
  if (groups && groups->isArray())
    for (const JsonValue& g : groups->items()) collect(g.find("notes"));

  // Groups absent from the reply lose their own agreement and those of their members; without a
  // groups array, that is all of them.
  std::set<std::string> present;
  if (groups && groups->isArray()) followGroups(*groups, present);
  for (auto it = mGroups.begin(); it != mGroups.end();) {
    if (present.count(it->first)) {
      ++it;
      continue;
    }
    // The closing colon keeps group 1 from matching group 12: "group:1:" is no prefix of
    // "group:12:u5".
    const std::string prefix = std::string(kGroupPrefix) + it->first + ":";
    std::erase_if(mPartners, [&prefix](const auto& p) { return startsWith(p.first, prefix); });
    mGroupKeyInFlight.erase(it->first);
    it = mGroups.erase(it);
  }

  std::set<std::string> listed;
  for (const NoteEntry& n : notes) listed.insert(n.id);
  // Runs before fetching, so bytes freed by withdrawn notes count for the budget test in
  // fetchNotes.
  dropStaleNotes(listed);
  fetchNotes(notes);
}

// With shareWith, a new agreement takes over that key pair: a group publishes one public key, and
// each member's agreement must use its private half. An existing agreement is returned unchanged.
std::shared_ptr<Agreement>& PrivateMediaSession::partnerFor(const std::string& key, const Agreement* shareWith) {
  std::shared_ptr<Agreement>& a = mPartners[key];
  if (!a)
    a = shareWith ? std::make_shared<Agreement>(Agreement::ShareKeyPair{}, *shareWith) : std::make_shared<Agreement>();
  return a;
}

void PrivateMediaSession::requestPartnerKeys() {
  if (!mHost.tabs) return;
  const uint64_t now = mHost.now ? mHost.now() : 0;
  for (const PrivateTab* tab : mHost.tabs()) {
    if (!tab || startsWith(tab->key, kGroupPrefix) || tab->peerGone || mHost.room->isIgnored(tab->displayName))
      continue;
    std::shared_ptr<Agreement> agreement = partnerFor(tab->key, nullptr);
    // One request at a time. With a key, the partner is asked again 5000 ms after the last request
    // at the earliest, which picks up a changed key; without one, the next state reply asks again.
    if (agreement->requested || (agreement->hasKey() && now < agreement->retryTime)) continue;
    const std::string publicKey = publicKeyBase64(*agreement);
    if (publicKey.empty()) continue;
    agreement->requested = true;
    agreement->retryTime = now + kKeyRetryMs;
    const std::string tabKey = tab->key;
    post("key", "\"peerId\":" + jsonQuote(tabKey) + ",\"publicKey\":" + jsonQuote(publicKey),
         [this, agreement, tabKey](const net::Reply& reply) { onKeyReply(agreement, tabKey, reply); });
  }
}

void PrivateMediaSession::onKeyReply(const std::shared_ptr<Agreement>& agreement, const std::string& tabKey,
                                     const net::Reply& reply) {
  agreement->requested = false;
  if (!reply.ok() || !reply.jsonOk) return;
  const std::string peerKey = reply.json.getString("peerKey");
  const std::string conversationId = reply.json.getString("conversationId");
  if (peerKey.empty()) return;
  // Derives only when the key or the conversation changed, so a repeated answer leaves the
  // agreement as it is.
  if (conversationId != agreement->conversationId() || peerKey != agreement->peerPublicKey())
    deriveNoteKey(*agreement, peerKey, conversationId, selfId(), tabKey);
}

void PrivateMediaSession::followGroups(const JsonValue& groups, std::set<std::string>& present) {
  for (const JsonValue& g : groups.items()) {
    const std::string id = g.getString("id");
    if (id.empty()) continue;
    present.insert(id);
    std::shared_ptr<Agreement>& own = mGroups[id];
    if (!own) own = std::make_shared<Agreement>();
    const JsonValue* keys = g.find("keys");
    if (!keys || !keys->isObject()) continue;
    const std::string ownKey = publicKeyBase64(*own);
    // Posts our key only while the server lists a different one or none. The in-flight mark
    // prevents duplicates and goes with any reply, so a failed post is repeated on a later state
    // reply.
    if (keys->getString(selfId()) != ownKey && !mGroupKeyInFlight.count(id) && !ownKey.empty()) {
      mGroupKeyInFlight.insert(id);
      post("group/key", "\"groupId\":" + jsonQuote(id) + ",\"publicKey\":" + jsonQuote(ownKey),
           [this, id](const net::Reply&) { mGroupKeyInFlight.erase(id); });
    }
    const JsonValue* members = g.find("members");
    if (!members || !members->isArray()) continue;
    const std::string conversationId = std::string(kGroupPrefix) + id;
    for (const JsonValue& m : members->items()) {
      const std::string memberId = m.getString("id");
      const std::string memberKey = keys->getString(memberId);
      if (memberId.empty() || memberId == selfId() || memberKey.empty()) continue;
      // Same form as the agreementKey built in fetchNotes, for example "group:7:u1"; the two must
      // stay alike.
      std::shared_ptr<Agreement>& a = partnerFor(conversationId + ":" + memberId, own.get());
      if (!a->hasKey() || a->peerPublicKey() != memberKey)
        deriveNoteKey(*a, memberKey, conversationId, selfId(), memberId);
    }
  }
}

void PrivateMediaSession::releaseNoteBytes(size_t bytes) {
  mNoteBytesHeld = bytes >= mNoteBytesHeld ? 0 : mNoteBytesHeld - static_cast<uint32_t>(bytes);
}

void PrivateMediaSession::dropStaleNotes(const std::set<std::string>& listed) {
  if (!mHost.tabs) return;
  for (PrivateTab* tab : mHost.tabs()) {
    if (!tab) continue;
    const size_t before = tab->rows.size();
    // pictureKey holds the note's id in voice-note rows. The id stays in mFetchedNotes, so a note
    // listed again later is not fetched twice.
    std::erase_if(tab->rows, [&](ChatMsg& row) {
      if (row.kind != ChatKind::VoiceNote || listed.count(row.pictureKey)) return false;
      releaseNoteBytes(row.mediaBase64.size());
      secureWipe(row.mediaBase64);
      return true;
    });
    if (tab->rows.size() != before && mHost.rowsChanged) mHost.rowsChanged(tab->key);
  }
}

void PrivateMediaSession::fetchNotes(const std::vector<NoteEntry>& notes) {
  for (const NoteEntry& n : notes) {
    // The size is unknown before the fetch, so the budget only stops new fetches once it is
    // exceeded; the last notes may carry the count past it.
    if (n.id.empty() || n.fromUserId == selfId() || n.toUserId != selfId() || mFetchedNotes.count(n.id) ||
        mFetchingNotes.count(n.id) || mNoteBytesHeld > kNoteBytesBudget)
      continue;
    // At most two fetches run at once; the remaining notes wait for a later state reply.
    if (mFetchingNotes.size() >= 2) return;
    const bool group = !n.groupId.empty();
    const std::string conversationKey = group ? std::string(kGroupPrefix) + n.groupId : n.fromUserId;
    const std::string agreementKey = group ? conversationKey + ":" + n.fromUserId : n.fromUserId;
    if (const RoomUser* sender = mHost.room->findUser(n.fromUserId);
        sender && mHost.room->isIgnored(sender->displayName))
      continue;
    auto found = mPartners.find(agreementKey);
    // A note failing these tests is not marked, so it gets another chance with each state reply
    // that lists it.
    if (found == mPartners.end() || !found->second->hasKey() || !mHost.room->findPrivateTab(conversationKey) ||
        found->second->conversationId() != n.conversationId)
      continue;
    mFetchingNotes.insert(n.id);
    PendingNote pending{found->second, n.id, n.fromUserId, conversationKey, agreementKey, n.fromUsername, n.durationMs};
    const std::string extra = (group ? "\"noteId\":" : "\"clipId\":") + jsonQuote(n.id);
    post(group ? "group/note/fetch" : "note/fetch", extra,
         [this, pending](const net::Reply& reply) { onNoteFetched(pending, reply); });
  }
}

void PrivateMediaSession::onNoteFetched(const PendingNote& note, const net::Reply& reply) {
  // Erased first, so a note that failed to arrive or to open can be fetched again while it is
  // listed.
  mFetchingNotes.erase(note.id);
  if (!reply.ok() || !reply.jsonOk) return;
  RoomPort& room = *mHost.room;
  PrivateTab* tab = room.findPrivateTab(note.conversationKey);
  auto found = mPartners.find(note.agreementKey);
  // The conversation may have been closed, or closed and reopened with a new agreement, during the
  // fetch; comparing pointers catches both.
  if (!tab || found == mPartners.end() || found->second != note.agreement) return;
  std::vector<uint8_t> audio = openVoiceNote(*note.agreement, reply.json, note.sender, selfId(), note.durationMs);
  WipeOnExit wipeAudio(audio);
  if (audio.empty()) return;

  const RoomUser* user = room.findUser(note.sender);
  std::u16string name = user                         ? user->displayName
                        : !note.fromUsername.empty() ? utf8ToUtf16(note.fromUsername)
                                                     : tab->displayName;
  // Checked again because fetchNotes could test only a sender found in the user list, and the user
  // may have been ignored since.
  if (room.isIgnored(name)) return;
  ChatMsg row;
  row.kind = ChatKind::VoiceNote;
  row.senderName = name;
  row.senderId = note.sender;
  row.pictureKey = note.id;
  row.avatar = user ? user->avatar : tab->avatar;
  row.body = voiceNoteBody(name, mHost.arabic);
  row.isPrivate = true;
  row.timeText = mHost.localTime ? mHost.localTime(-1) : std::u16string();
  row.mediaBase64 = base64Encode(audio.data(), audio.size());
  const size_t payload = row.mediaBase64.size();
  // Added in 64 bits and capped, so the 32-bit count cannot wrap to a small value and reopen the
  // budget.
  mNoteBytesHeld = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{mNoteBytesHeld} + payload, UINT32_MAX));
  mFetchedNotes.insert(note.id);
  // Copied so that nothing after addChatMessage depends on the tab pointer.
  const std::string key = tab->key;
  room.addChatMessage(key, std::move(row));
  if (!mHost.currentKey || mHost.currentKey() != key) {
    if (mHost.startPrivateBlink) mHost.startPrivateBlink();
    room.playSound("IM");
  }
}

void PrivateMediaSession::forgetConversation(std::string_view key, bool notify) {
  if (!startsWith(key, kGroupPrefix)) {
    if (notify) post("conversation/close", "\"peerId\":" + jsonQuote(key), {});
    // With its agreement gone, a note still being fetched for this conversation is discarded on
    // arrival.
    mPartners.erase(std::string(key));
  } else {
    const std::string groupId(key.substr(kGroupPrefix.size()));
    mGroups.erase(groupId);
    mGroupKeyInFlight.erase(groupId);
    const std::string prefix = std::string(key) + ":";
    std::erase_if(mPartners, [&prefix](const auto& p) { return startsWith(p.first, prefix); });
  }
  if (PrivateTab* tab = mHost.room->findPrivateTab(key)) {
    for (ChatMsg& row : tab->rows) {
      if (row.mediaBase64.empty() || row.kind != ChatKind::VoiceNote) continue;
      // The size must be read before the wipe, and the test keeps the unsigned count from wrapping
      // below zero.
      if (mNoteBytesHeld >= row.mediaBase64.size()) mNoteBytesHeld -= static_cast<uint32_t>(row.mediaBase64.size());
      secureWipe(row.mediaBase64);
    }
  }
}

}  // namespace app
