/*
 * Asks for the friends state and turns each reply into queued room notices, acknowledgements or
 * withdrawals of notices. refresh sends a request through the port; onState takes the reply, hands
 * a good one to applyState and then sends the repeat that was asked for meanwhile. shown_
 * remembers what was already queued, so applying the same state again queues nothing twice, and
 * the receipts given with the reply do the same for messages seen earlier.
 */
#include "social/friends_notices.h"

#include <cmath>

#include "social/notice_receipts.h"

namespace app {

int64_t jsonInt64(const JsonValue& object, const char* name) {
  const JsonValue* v = object.find(name);
  if (!v || !v->isNumber() || !std::isfinite(v->number())) return 0;
  const double t = std::trunc(v->number());
  // The bounds lie just inside the int64_t limit of about 9.223e18, because casting a double
  // outside the range is undefined. 9.21e18 already gives 0.
  if (t < -9.2e18 || t > 9.2e18) return 0;
  return static_cast<int64_t>(t);
}

std::string FriendsNotices::renameText(const std::string& oldName, const std::string& newName) const {
  if (arabic_) return "صديقك " + oldName + " غيّر اسم ملفه إلى " + newName;
  return "Your friend " + oldName + " changed their profile name to " + newName;
}

std::string FriendsNotices::messageText(const std::string& username) const {
  if (arabic_) return "هناك رسالة من " + username + " — انقر لفتحها";
  return "New message from " + username + " — click to open";
}

void FriendsNotices::refresh() {
  if (inFlight_) {
    // Three asks during one request set the same flag, so they lead to one further request and not
    // three.
    repeat_ = true;
    return;
  }
  inFlight_ = true;
  port_.requestState();
}

void FriendsNotices::onState(bool ok, const JsonValue& body, const std::vector<std::string>& receipts) {
  // Cleared before refresh below, which would otherwise find a request in flight and only set
  // repeat_ again. A failed reply clears it too, so later asks still go out.
  inFlight_ = false;
  if (ok && body.isObject()) applyState(body, receipts);
  if (repeat_) {
    repeat_ = false;
    refresh();
  }
}

void FriendsNotices::applyState(const JsonValue& body, const std::vector<std::string>& receiptList) {
  const std::set<std::string> receipts(receiptList.begin(), receiptList.end());
  std::string ownerId = body.getString("ownerId");
  if (ownerId.empty()) ownerId = username_;

  if (const JsonValue* renames = body.find("renameNotices"); renames && renames->isArray()) {
    for (const JsonValue& r : renames->items()) {
      const std::string id = r.getString("id");
      const std::string peer = r.getString("peerId");
      const std::string key = "friend-rename:" + id;
      const int64_t seq = jsonInt64(r, "seq");
      if (id.empty() || peer.empty() || seq < 1 || port_.roomClosing()) continue;
      // A notice skipped because the queue is full is not put into shown_, so a later state can
      // still queue it.
      if (port_.queuedNoticeCount() >= kMaxQueuedNotices || shown_.count(key) || port_.hasQueuedNotice(key)) continue;
      FriendNotice n;
      n.kind = FriendNotice::Rename;
      n.key = key;
      n.text = renameText(r.getString("oldName"), r.getString("newName"));
      n.peerId = peer;
      n.through = seq;
      if (port_.queueNotice(n)) shown_.insert(key);
    }
  }

  if (const JsonValue* inbox = body.find("inbox"); inbox && inbox->isArray()) {
    for (const JsonValue& e : inbox->items()) {
      const std::string fid = e.getString("id");
      const std::string last = e.getString("lastIncomingId");
      const std::string key = "friend:" + fid + ":" + last;
      if (e.getNumber("unread") <= 0 || last.empty()) {
        // The closing colon keeps friend "12" from matching the keys of friend "123". The prefix
        // takes every queued notice of this friend, whatever its message id.
        port_.removeQueuedNotices("friend:" + fid + ":", true);
        port_.showNotices();
        continue;
      }
      const JsonValue* pending = e.find("notificationPending");
      // Just an explicit false withdraws the notice; an absent or non-boolean member counts as
      // pending.
      if (pending && pending->isBool() && !pending->boolean()) {
        port_.removeQueuedNotices(key, false);
        port_.showNotices();
        continue;
      }
      const std::string receipt = noticeReceiptId(apiBaseUrl_, ownerId, last);
      const int64_t seq = jsonInt64(e, "lastIncomingSeq");
      if (receipts.count(receipt)) {
        port_.acknowledgeNotice(fid, receipt, seq);
        continue;
      }
      if (shown_.count(last) || port_.hasQueuedNotice(key)) continue;
      // Tested before the queue limit, so a message already on screen is acknowledged even when
      // the queue is full.
      if (port_.chatInFront(fid)) {
        port_.acknowledgeNotice(fid, receipt, seq);
        shown_.insert(last);
        continue;
      }
      if (port_.queuedNoticeCount() >= kMaxQueuedNotices || port_.roomClosing()) continue;
      FriendNotice n;
      n.kind = FriendNotice::Message;
      n.key = key;
      n.username = e.getString("username");
      n.text = messageText(n.username);
      n.peerId = fid;
      n.receipt = receipt;
      n.through = seq;
      if (port_.queueNotice(n)) {
        shown_.insert(last);
        port_.playMessageSound();
      }
    }
  }

  // Done after both loops, so no key is lost while a reply is still being applied.
  if (shown_.size() > kMaxShownNoticeKeys) shown_.clear();
  if (port_.pageVisible()) port_.refreshPage();
}

}  // namespace app
