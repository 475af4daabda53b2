// The room's outgoing text messages: the permission and length checks of a text, the queue that
// sends one message at a time (plain posts for the public chat, the encrypted conversations
// through private messaging) and the waits of encrypted conversations that are not ready yet.
// Portable; the window gives the outside world through ChatSendHost. UI thread only.
//
// What it keeps safe: a private text never goes out as plain text (without an encrypted
// conversation it is refused), except a group text while the server runs no encrypted transport:
// that one is relayed by the server as plain text, as group chats then are; a send that never completes frees the queue
// after kSendTimeoutMs; a refused plain send keeps the other queued messages; the text of a
// private message that could not go (its conversation was not ready in time, the encrypted send
// failed, the peer refuses private messages) goes back to the composer of its conversation.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/net_reply.h"
#include "login/session.h"
#include "room_state/room_session_loop.h"

namespace app {

inline constexpr char kRoomMessagePath[] = "/api/v1/room/message";
inline constexpr char kGroupMessagePath[] = "/api/v1/room/private-media/group/message";
inline constexpr char kReceptionCheckPath[] = "/api/v1/room/private-media/e2ee/check-reception";
inline constexpr int kPublicTextLimit = 350;
inline constexpr int kEncryptedTextLimit = 250;
inline constexpr size_t kMaxWaitingEncrypted = 8;
inline constexpr uint64_t kEncryptedWaitMs = 12000;
// A send without a completion after this long no longer holds the queue.
inline constexpr uint64_t kSendTimeoutMs = 20000;

// The encrypted private conversations (private messaging), when it runs.
class EncryptedChats {
 public:
  virtual ~EncryptedChats() = default;
  virtual bool canSend(std::string_view key) const = 0;
  // 0 when it knows none (then 250).
  virtual int textLimit(std::string_view key) const = 0;
  virtual void sendText(const std::string& key, std::string text, std::string color, bool bold,
                        std::function<void(bool ok)> done) = 0;
};

// The composer's message style from the settings copy.
struct SendStyle {
  int32_t color = -1;  // -1 none
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

// What the queue needs of the window. Unset functions do nothing.
struct ChatSendHost {
  std::function<bool()> closing;
  std::function<void(const std::string& code)> showError;                     // a send error code
  std::function<void(const std::u16string& text)> showMessage;                // a fixed message, empty caption
  std::function<void(uint64_t sequence, const std::string& body)> postPlain;  // POST kRoomMessagePath
  // POST kGroupMessagePath; unset while group texts may not go plain. Replies go to onPlainReply.
  std::function<void(uint64_t sequence, const std::string& body)> postGroupPlain;
  std::function<void(const std::string& key, std::function<void(bool rejected)> done)> checkReception;
  std::function<bool()> composerEmpty;
  std::function<std::u16string()> composerText;  // what the composer holds now
  std::function<void(const std::u16string& text)> setComposer;
  std::function<bool(const std::string& key)> isCurrent;      // the conversation is on screen
  std::function<void(const std::string& key)> dropQueuedFor;  // the window drops the key's other state
};

// The reception check of a peer (does it accept private messages?): the header lines with the
// session and its private token, and the body {"input":{"peerId":...}}.
std::string receptionCheckHeaders(std::string_view sessionId, std::string_view privateToken);
std::string receptionCheckBody(std::string_view peerId);
// A reply that says the peer refuses private messages.
bool receptionRejected(const net::Reply& reply);

// Messages a plain send carries (fixed texts of the encrypted cases, in the UI language).
std::u16string sendQueueText(std::string_view id, bool arabic);

class ChatSendQueue {
 public:
  ChatSendQueue(const Session& session, ChatSendHost host) : session_(session), host_(std::move(host)) {}
  ~ChatSendQueue();
  ChatSendQueue(const ChatSendQueue&) = delete;
  ChatSendQueue& operator=(const ChatSendQueue&) = delete;

  void setEncrypted(EncryptedChats* chats) { encrypted_ = chats; }
  ChatSendHost& host() { return host_; }
  void setArabic(bool arabic) { arabic_ = arabic; }
  // The private tab of a key: whether it exists and its peer left the room.
  std::function<bool(const std::string& key, bool& peerGone)> findTab;

  // The limit of a conversation in code points.
  int limitFor(const std::string& key) const;
  // The text as it would be sent: trimmed, CRs removed, the style prefixes of plain texts.
  std::string outgoingText(std::u16string_view text, const std::string& key, const SendStyle& style) const;

  // Checks and queues a text; true when it was queued (the composer is emptied when clear).
  bool send(std::u16string_view text, const std::string& key, const SendStyle& style, bool clear, uint64_t now);
  // Sends the next message unless one is in flight.
  void flush(uint64_t now);
  // The reply of the plain send with that sequence number.
  void onPlainReply(uint64_t sequence, RoomPostOutcome outcome, const std::string& errorCode, uint64_t now);
  // A re-login: the queue and the waits are wiped; an in-flight send no longer holds the queue.
  // The first dropped public text returns to an empty composer. Returns how many were dropped.
  size_t reset();
  // Every queued message to the key and its wait go (the peer left, the tab closed).
  void dropKey(const std::string& key);
  // Every queued message and wait go, wiped; nothing returns to the composer.
  void clear();

  struct Entry {
    std::string text;
    std::string key;
  };
  const std::vector<Entry>& queued() const { return queue_; }
  bool sending() const { return sending_; }
  bool waiting(const std::string& key) const { return waits_.count(key) != 0; }
  // Tests set it to hold the queue, as a send started at that tick.
  void setSending(bool on, uint64_t startedAt = 0) {
    sending_ = on;
    sendStarted_ = startedAt;
  }

 private:
  bool isEncryptedKey(const std::string& key) const { return !key.empty() && encrypted_; }
  bool isPlainGroupKey(const std::string& key) const;
  void sweepWaits(uint64_t now);
  void startReceptionCheck(const std::string& key);
  // Puts a text that was not sent back into the composer, before what it holds, when its
  // conversation is the one on screen.
  void giveBack(const std::string& key, const std::string& text);
  void finishSend(uint64_t sequence, uint64_t now);
  std::string colorText(const SendStyle& style) const;

  const Session& session_;
  ChatSendHost host_;
  EncryptedChats* encrypted_ = nullptr;
  bool arabic_ = false;
  std::vector<Entry> queue_;
  std::map<std::string, uint64_t> waits_;
  bool sending_ = false;
  uint64_t sendStarted_ = 0;
  uint64_t sequence_ = 0;
  Entry inFlight_;
  SendStyle sendStyle_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
