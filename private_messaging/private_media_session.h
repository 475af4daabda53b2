// The server's private-media state of one room session: the state long-poll, the switch to
// end-to-end encrypted text transport (which creates the room's encrypted chat), the hand-over of
// the groups state, and, while encrypted transport is off, the voice-note key agreements with each
// partner and group member and the fetching, opening and showing of incoming voice notes.
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "base/json.h"
#include "core/net_reply.h"
#include "private_messaging/private_media_host.h"
#include "private_messaging/voice_note_crypto.h"

namespace app {

class PrivateMlsChat;

inline constexpr uint32_t kNoteBytesBudget = 25165824;  // 24 MiB of Base64 payloads in rows
inline constexpr size_t kMaxStateTabs = 128;
inline constexpr uint64_t kStateSpacingMs = 1500;
inline constexpr uint64_t kKeyRetryMs = 5000;

class PrivateMediaSession {
 public:
  explicit PrivateMediaSession(PrivateMediaHost host);
  ~PrivateMediaSession();
  PrivateMediaSession(const PrivateMediaSession&) = delete;
  PrivateMediaSession& operator=(const PrivateMediaSession&) = delete;

  // Hands each good state reply's groups to the private groups (state, private chat exists).
  std::function<void(const JsonValue& state, bool hasChat)> applyGroupsState;

  // POST "/api/v1/room/private-media/" + operation with the session's id and token and the extra
  // members; the callback runs only while this session lives and the room is not leaving.
  void post(std::string_view operation, std::string_view extraMembers, net::ReplyCallback callback);
  // The periodic entry point (housekeeping tick, room state replies, conversation changes).
  void poll();
  void applyState(const net::Reply& reply);

  PrivateMlsChat* chat() const { return mChat.get(); }
  bool encryptedTransport() const { return mEncryptedTransport; }
  // A good state reply of this session was applied: whether the room runs encrypted transport is
  // known.
  bool stateKnown() const { return mStateKnown; }
  int64_t stateVersion() const { return mStateVersion; }
  uint32_t noteBytesHeld() const { return mNoteBytesHeld; }
  const std::set<std::string>& fetchedNotes() const { return mFetchedNotes; }
  const std::set<std::string>& fetchingNotes() const { return mFetchingNotes; }
  const std::map<std::string, std::shared_ptr<Agreement>>& partnerAgreements() const { return mPartners; }
  const std::map<std::string, std::shared_ptr<Agreement>>& groupAgreements() const { return mGroups; }

  // Closing a conversation without an encrypted chat: drops its agreements, empties the payloads
  // of its voice-note rows (the rows and their fetched marks stay).
  void forgetConversation(std::string_view key, bool notify);
  // Releases a payload's share of the budget (never below zero).
  void releaseNoteBytes(size_t bytes);

 private:
  struct NoteEntry {
    std::string id, fromUserId, toUserId, groupId, conversationId, fromUsername;
    int64_t durationMs = 0;
  };
  struct PendingNote {
    std::shared_ptr<Agreement> agreement;
    std::string id, sender, conversationKey, agreementKey, fromUsername;
    int64_t durationMs = 0;
  };

  void resetForSession();
  void clearNoteState();
  void turnOnEncryptedTransport();
  void requestPartnerKeys();
  void followGroups(const JsonValue& groups, std::set<std::string>& present);
  void dropStaleNotes(const std::set<std::string>& listed);
  void fetchNotes(const std::vector<NoteEntry>& notes);
  void onKeyReply(const std::shared_ptr<Agreement>& agreement, const std::string& tabKey, const net::Reply& reply);
  void onNoteFetched(const PendingNote& note, const net::Reply& reply);
  std::shared_ptr<Agreement>& partnerFor(const std::string& key, const Agreement* shareWith);
  const std::string& selfId() const;

  PrivateMediaHost mHost;
  net::AliveFlag mAlive;
  std::string mSessionId;
  uint64_t mNextPollTime = 0;
  bool mPollInFlight = false;
  std::map<std::string, std::shared_ptr<Agreement>> mPartners;
  std::set<std::string> mFetchedNotes;
  std::set<std::string> mFetchingNotes;
  uint32_t mNoteBytesHeld = 0;
  std::map<std::string, std::shared_ptr<Agreement>> mGroups;
  std::set<std::string> mGroupKeyInFlight;
  int64_t mStateVersion = -1;
  std::unique_ptr<PrivateMlsChat> mChat;
  JsonValue mGroupsSnapshot;
  bool mEncryptedTransport = false;
  bool mStateKnown = false;
};

// The row text of a received voice note: who sent it and that its key came from the server
// unpinned, so it is never shown as verified.
std::u16string voiceNoteBody(std::u16string_view senderName, bool arabic);

}  // namespace app
