// The friends state of a registered session turned into in-room notices: request collapsing
// (one request in flight, later asks fold into one repeat), rename and message notices with
// their keys, acknowledgements and the receipts that stop a seen message from popping up again.
// Portable; the room window, the receipts file and the requests are reached through a port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"

namespace app {

inline constexpr size_t kMaxQueuedNotices = 24;
inline constexpr size_t kMaxShownNoticeKeys = 2048;

struct FriendNotice {
  enum Kind { Rename, Message };
  Kind kind = Message;
  std::string key;   // "friend-rename:<id>" or "friend:<peer>:<message id>"
  std::string text;  // in the UI language
  std::string peerId;
  std::string username;  // message notices: the friend's name, for opening the chat
  std::string receipt;   // message notices: the receipt id
  int64_t through = 0;   // the sequence number acknowledged
};

// What the friends logic needs of the room window and the controller.
class FriendsPort {
 public:
  virtual ~FriendsPort() = default;
  virtual bool roomClosing() const = 0;
  virtual size_t queuedNoticeCount() const = 0;
  virtual bool hasQueuedNotice(const std::string& key) const = 0;
  // Queues the notice; false when the queue did not grow.
  virtual bool queueNotice(const FriendNotice& notice) = 0;
  // Removes queued notices whose key begins with prefix (exact: equals key); true when any went.
  virtual bool removeQueuedNotices(const std::string& keyOrPrefix, bool prefix) = 0;
  virtual void showNotices() = 0;
  virtual void playMessageSound() = 0;
  // The chat with peerId is open in a visible, restored, foreground social window.
  virtual bool chatInFront(const std::string& peerId) const = 0;
  // The social page is ready and visible: it reloads its view.
  virtual bool pageVisible() const = 0;
  virtual void refreshPage() = 0;
  // Sends GET friends/state; the reply comes back through FriendsNotices::onState.
  virtual void requestState() = 0;
  // Records the receipt (off the UI thread) and POSTs friends/notice when through >= 1.
  virtual void acknowledgeNotice(const std::string& peerId, const std::string& receipt, int64_t through) = 0;
  // POSTs friends/rename-notice; its reply asks for the state again.
  virtual void acknowledgeRename(const std::string& peerId, int64_t through) = 0;
};

class FriendsNotices {
 public:
  FriendsNotices(FriendsPort& port, std::string apiBaseUrl, std::string username, bool arabic)
      : port_(port), apiBaseUrl_(std::move(apiBaseUrl)), username_(std::move(username)), arabic_(arabic) {}

  // Asks for the state; while one request is outstanding the ask becomes one repeat.
  void refresh();
  // The state reply: ok is the transport and HTTP success, body its parsed JSON; receipts are
  // the ids of the receipts file.
  void onState(bool ok, const JsonValue& body, const std::vector<std::string>& receipts);

  bool inFlight() const { return inFlight_; }
  bool repeatAsked() const { return repeat_; }
  const std::set<std::string>& shown() const { return shown_; }
  void markShown(const std::string& key) { shown_.insert(key); }

  std::string renameText(const std::string& oldName, const std::string& newName) const;
  std::string messageText(const std::string& username) const;

 private:
  void applyState(const JsonValue& body, const std::vector<std::string>& receipts);

  FriendsPort& port_;
  std::string apiBaseUrl_;
  std::string username_;
  bool arabic_ = false;
  bool inFlight_ = false;
  bool repeat_ = false;
  std::set<std::string> shown_;
};

// A JSON member read as a signed 64-bit integer: truncated, 0 when absent, not a number or out of
// range.
int64_t jsonInt64(const JsonValue& object, const char* name);

}  // namespace app
