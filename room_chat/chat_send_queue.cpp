// The outgoing queue of the room's text messages.
#include "room_chat/chat_send_queue.h"

#include <algorithm>
#include <cstdio>

#include "base/json.h"
#include "base/secure_wipe.h"
#include "base/text.h"

namespace app {

namespace {

// Checks, queues and sends the room's texts one at a time. send() validates a text, appends it and
// calls flush(), which takes the first entry whose conversation is not in waits_, sets sending_
// and hands it to the encrypted transport or to a plain post. The completion returns through a
// callback or onPlainReply(), which ends the in-flight state and, after a success, runs flush()
// again. sequence_ ties a completion to its send, so one that arrives after a timeout or reset()
// is ignored.
bool isGroupKey(std::string_view key) { return key.starts_with("group:"); }

// Overwrites the texts before clear() releases them, since freed memory would otherwise still hold
// what the user wrote.
void wipe(std::vector<ChatSendQueue::Entry>& entries) {
  for (auto& e : entries) secureWipe(e.text);
  entries.clear();
}

}  // namespace

std::u16string sendQueueText(std::string_view id, bool arabic) {
  struct Text {
    std::string_view id;
    const char16_t* en;
    const char16_t* ar;
  };
  static constexpr Text kTexts[] = {
      {"limit-250", u"This encrypted chat supports up to 250 characters.",
       u"\u0627\u0644\u062D\u062F \u0641\u064A \u0647\u0630\u0647 \u0627\u0644\u0645\u062D\u0627\u062F\u062B\u0629 "
       u"\u0627\u0644\u0645\u0634\u0641\u0651\u0631\u0629 250 \u062D\u0631\u0641\u064B\u0627."},
      {"wait-ready", u"Wait for the encrypted chat to be ready.",
       u"\u0627\u0646\u062A\u0638\u0631 \u062A\u062C\u0647\u064A\u0632 "
       u"\u0627\u0644\u0645\u062D\u0627\u062F\u062B\u0629 "
       u"\u0627\u0644\u0645\u0634\u0641\u0651\u0631\u0629."},
      {"not-prepared", u"The encrypted chat could not be prepared. Try again.",
       u"\u062A\u0639\u0630\u0651\u0631 \u062A\u062C\u0647\u064A\u0632 "
       u"\u0627\u0644\u0645\u062D\u0627\u062F\u062B\u0629 "
       u"\u0627\u0644\u0645\u0634\u0641\u0651\u0631\u0629. \u062D\u0627\u0648\u0644 "
       u"\u0645\u062C\u062F\u062F\u0627\u064B."},
      {"not-sent", u"The encrypted message could not be sent. Try again.",
       u"\u062A\u0639\u0630\u0651\u0631 \u0625\u0631\u0633\u0627\u0644 \u0627\u0644\u0631\u0633\u0627\u0644\u0629 "
       u"\u0627\u0644\u0645\u0634\u0641\u0651\u0631\u0629. \u062D\u0627\u0648\u0644 "
       u"\u0645\u062C\u062F\u062F\u064B\u0627."},
      // Private texts go only through an encrypted conversation.
      {"no-encrypted", u"Private messages need an encrypted chat, which is not available now.",
       u"\u0627\u0644\u0631\u0633\u0627\u0626\u0644 \u0627\u0644\u062E\u0627\u0635\u0629 "
       u"\u062A\u062D\u062A\u0627\u062C "
       u"\u0645\u062D\u0627\u062F\u062B\u0629 \u0645\u0634\u0641\u0651\u0631\u0629 \u063A\u064A\u0631 "
       u"\u0645\u062A\u0627\u062D\u0629 "
       u"\u0627\u0644\u0622\u0646."},
  };
  // An id without a row in the table gives an empty text.
  for (const Text& t : kTexts) {
    if (t.id == id) return arabic ? t.ar : t.en;
  }
  return {};
}

std::string receptionCheckHeaders(std::string_view sessionId, std::string_view privateToken) {
  return "X-Ivra-Session-Id: " + std::string(sessionId) + "\r\nX-Ivra-Private-Token: " + std::string(privateToken) +
         "\r\n";
}

// jsonQuote adds the quotation marks itself: peer 42 gives {"input":{"peerId":"42"}}.
std::string receptionCheckBody(std::string_view peerId) { return "{\"input\":{\"peerId\":" + jsonQuote(peerId) + "}}"; }

bool receptionRejected(const net::Reply& reply) { return reply.errorCode() == "private-message-rejected"; }

// Pending callbacks hold a weak reference to this flag and return early once it is false or gone,
// so a late completion does not touch a destroyed queue.
ChatSendQueue::~ChatSendQueue() {
  *alive_ = false;
  wipe(queue_);
  secureWipe(inFlight_.text);
}

// Plain sending of a group text needs both: no encrypted transport set, and a host that supplies
// postGroupPlain. As soon as setEncrypted() gets a transport, the same key takes the encrypted
// path.
bool ChatSendQueue::isPlainGroupKey(const std::string& key) const {
  return !encrypted_ && isGroupKey(key) && host_.postGroupPlain;
}

// A plain group text gets the public limit of 350, because isEncryptedKey() is false while no
// transport is set. A transport that answers 0 gives 250.
int ChatSendQueue::limitFor(const std::string& key) const {
  if (!isEncryptedKey(key)) return kPublicTextLimit;
  const int limit = encrypted_->textLimit(key);
  return limit > 0 ? limit : kEncryptedTextLimit;
}

std::string ChatSendQueue::outgoingText(std::u16string_view text, const std::string& key,
                                        const SendStyle& style) const {
  std::string utf8 = trim(utf16ToUtf8(text));
  utf8.erase(std::remove(utf8.begin(), utf8.end(), '\r'), utf8.end());
  // Encrypted texts go without style prefixes; flush() passes their colour and bold as separate
  // arguments.
  if (utf8.empty() || isEncryptedKey(key)) return utf8;
  // Inserted at the front one after the other, so "hi" with both styles becomes "^U^^I^hi". Bold
  // has no prefix here, as a plain post carries it as a JSON member.
  if (style.italic) utf8.insert(0, "^I^");
  if (style.underline) utf8.insert(0, "^U^");
  return utf8;
}

std::string ChatSendQueue::colorText(const SendStyle& style) const {
  // The lowest byte of the colour is red, so 0x0000C8 becomes "#C80000". A negative (unset) colour
  // gives black.
  const uint32_t c = style.color < 0 ? 0 : static_cast<uint32_t>(style.color);
  // Room for "#", six hex digits and the terminating zero.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return buf;
}

bool ChatSendQueue::send(std::u16string_view text, const std::string& key, const SendStyle& style, bool clear,
                         uint64_t now) {
  auto error = [&](const char* code) {
    if (host_.showError) host_.showError(code);
    return false;
  };
  auto message = [&](std::string_view id) {
    if (host_.showMessage) host_.showMessage(sendQueueText(id, arabic_));
    return false;
  };
  std::string out = outgoingText(text, key, style);
  // Measured with an empty style: an italic public text of 350 characters is 353 long with "^I^"
  // and still passes.
  if (out.empty()) return false;
  // The limit counts what the user wrote; the style prefixes come on top of it.
  const size_t written = utf8Length(outgoingText(text, key, SendStyle{}));
  if (!session_.sendText) return error("text-sending-disabled");
  if (key.empty() && !session_.sendPublic) return error("public-message-not-allowed");
  if (!key.empty() && !session_.sendPrivate) return error("private-messages-disabled");
  // Refused before anything is queued, so flush() does not normally meet a private text without a
  // transport; its own check covers a transport that was removed in between.
  if (!key.empty() && !encrypted_ && !isPlainGroupKey(key)) {
    secureWipe(out);
    return message("no-encrypted");
  }
  const int limit = limitFor(key);
  if (written > static_cast<size_t>(limit)) {
    secureWipe(out);
    if (limit == kEncryptedTextLimit) return message("limit-250");
    return error("message-too-long");
  }
  if (!key.empty() && findTab) {
    bool gone = false;
    if (findTab(key, gone) && gone) {
      secureWipe(out);
      return error("recipient-not-in-room");
    }
  }
  // A conversation that is not ready still accepts texts, up to 8 in the queue; the ninth is
  // refused and stays in the composer, which is emptied further down.
  if (isEncryptedKey(key) && !encrypted_->canSend(key)) {
    const size_t waiting =
        static_cast<size_t>(std::count_if(queue_.begin(), queue_.end(), [&](const Entry& e) { return e.key == key; }));
    if (waiting >= kMaxWaitingEncrypted) {
      secureWipe(out);
      return message("wait-ready");
    }
    // The first waiting text sets the deadline, and later ones do not extend it: queued at tick
    // 1000, the wait ends after 13000. The reception check also runs once per wait, and not for
    // groups.
    if (!waits_.count(key)) {
      waits_[key] = now + kEncryptedWaitMs;
      if (!isGroupKey(key)) startReceptionCheck(key);
    }
  }
  // Emptied before flush(), because a send that fails at once may put its text back; clearing
  // afterwards would lose it.
  if (clear && host_.setComposer) host_.setComposer(u"");
  sendStyle_ = style;
  queue_.push_back({std::move(out), key});
  flush(now);
  return true;
}

void ChatSendQueue::startReceptionCheck(const std::string& key) {
  if (!host_.checkReception) return;
  std::weak_ptr<bool> alive = alive_;
  host_.checkReception(key, [this, alive, key](bool rejected) {
    auto a = alive.lock();
    // Without a wait the conversation has become ready or was dropped meanwhile, and the answer no
    // longer matters.
    if (!a || !*a || !rejected || !waits_.count(key)) return;
    bool gone = false;
    const bool tab = findTab && findTab(key, gone);
    if (tab && host_.isCurrent && host_.isCurrent(key) && host_.composerEmpty && host_.composerEmpty() &&
        host_.setComposer) {
      // Restores the first queued text of the key. This has to come before dropKey(), which wipes
      // it.
      auto it = std::find_if(queue_.begin(), queue_.end(), [&](const Entry& e) { return e.key == key; });
      if (it != queue_.end()) host_.setComposer(utf8ToUtf16(it->text));
    }
    dropKey(key);
    if (tab && host_.showError) host_.showError("private-message-rejected");
    flush(0);
  });
}

// Does nothing unless the conversation is on screen, as the composer would otherwise receive a
// text meant for someone else. With "b" typed since, a returned "a" gives "a", a line break and
// "b".
void ChatSendQueue::giveBack(const std::string& key, const std::string& text) {
  if (text.empty() || !host_.setComposer || !host_.isCurrent || !host_.isCurrent(key)) return;
  std::u16string back = utf8ToUtf16(text);
  // Whatever was typed since stays after it.
  if (host_.composerText) {
    std::u16string now = host_.composerText();
    if (!now.empty()) back += u"\r\n" + now;
    secureWipe(now);
  }
  host_.setComposer(back);
  secureWipe(back);
}

void ChatSendQueue::dropKey(const std::string& key) {
  waits_.erase(key);
  // Wiped before remove_if, which moves the kept entries over the dropped ones. A message already
  // in flight to the key is not touched.
  for (auto& e : queue_) {
    if (e.key == key) secureWipe(e.text);
  }
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [&](const Entry& e) { return e.key == key; }),
               queue_.end());
  if (host_.dropQueuedFor) host_.dropQueuedFor(key);
}

// Ends the waits that are ready, and drops the queued texts of those that expired or whose tab,
// peer, permission or transport is gone. A now of 0 means the time is unknown, so nothing expires
// in that pass.
void ChatSendQueue::sweepWaits(uint64_t now) {
  // Collected first, because dropKey() erases from waits_ and would invalidate the iterator of
  // this loop.
  std::vector<std::string> failed;
  bool expiredOnScreen = false;
  for (auto it = waits_.begin(); it != waits_.end();) {
    bool gone = false;
    const bool tab = findTab && findTab(it->first, gone);
    const bool expired = now != 0 && now > it->second;
    const bool keep = tab && !gone && session_.sendText && session_.sendPrivate && encrypted_ && !expired;
    if (keep) {
      if (encrypted_->canSend(it->first)) {
        // Ready: with the wait gone, flush() may pick the texts of this key.
        it = waits_.erase(it);
      } else {
        ++it;
      }
      continue;
    }
    if (expired && tab && host_.isCurrent && host_.isCurrent(it->first)) {
      expiredOnScreen = true;
      // The texts that waited in vain go back to the composer, one a line, not away.
      std::string waited;
      for (const Entry& e : queue_)
        if (e.key == it->first) waited += (waited.empty() ? "" : "\r\n") + e.text;
      giveBack(it->first, waited);
      secureWipe(waited);
    }
    failed.push_back(it->first);
    ++it;
  }
  for (const std::string& key : failed) dropKey(key);
  if (expiredOnScreen && host_.showMessage) host_.showMessage(sendQueueText("not-prepared", arabic_));
}

void ChatSendQueue::flush(uint64_t now) {
  // A send started at tick 5000 is given up from tick 25000 on. Raising sequence_ is what makes
  // its late completion mismatch; the text is wiped, not queued again.
  if (sending_ && now != 0 && now - sendStarted_ >= kSendTimeoutMs) {
    // Its completion never came: later completions of it are ignored.
    sending_ = false;
    ++sequence_;
    secureWipe(inFlight_.text);
    inFlight_ = {};
  }
  if (sending_ || queue_.empty()) return;
  if (host_.closing && host_.closing()) return;
  sweepWaits(now);
  // Checked again because sweepWaits() calls into the window, which may have started a send or
  // begun closing.
  if (sending_ || (host_.closing && host_.closing())) return;
  // Skips conversations that still wait, so they do not hold up the others, while the order within
  // one conversation stays.
  auto it = std::find_if(queue_.begin(), queue_.end(), [&](const Entry& e) { return !waits_.count(e.key); });
  if (it == queue_.end()) return;
  Entry entry = std::move(*it);
  queue_.erase(it);
  sending_ = true;
  sendStarted_ = now;
  const uint64_t seq = ++sequence_;

  if (!entry.key.empty() && !isPlainGroupKey(entry.key)) {
    if (!encrypted_) {  // private texts never go out plain
      secureWipe(entry.text);
      sending_ = false;
      return;
    }
    std::weak_ptr<bool> alive = alive_;
    const std::string key = entry.key;
    // Set before sendText(), which takes the text away and may complete before it returns.
    inFlight_ = {entry.text, key};  // given back to the composer should the send fail
    encrypted_->sendText(key, std::move(entry.text), colorText(sendStyle_), sendStyle_.bold,
                         [this, alive, seq, key](bool ok) {
                           auto a = alive.lock();
                           if (!a || !*a || seq != sequence_) return;
                           bool gone = false;
                           const bool tab = findTab && findTab(key, gone);
                           // After a failure with the tab closed there is no composer to return
                           // the text to, so it ends like a success.
                           if (ok || !tab) {
                             finishSend(seq, 0);
                             return;
                           }
                           // sending_ stays true until this runs, so no other message leaves while
                           // the reception check is pending. The sequence is compared again
                           // because a timeout or reset() may have come in between.
                           auto fail = [this, alive, seq, key](bool rejected) {
                             auto a2 = alive.lock();
                             if (!a2 || !*a2 || seq != sequence_) return;
                             bool gone2 = false;
                             const bool tab2 = findTab && findTab(key, gone2);
                             sending_ = false;
                             if (tab2) giveBack(key, inFlight_.text);
                             secureWipe(inFlight_.text);
                             inFlight_ = {};
                             if (tab2) {
                               if (rejected) {
                                 if (host_.showError) host_.showError("private-message-rejected");
                               } else if (host_.showMessage) {
                                 host_.showMessage(sendQueueText("not-sent", arabic_));
                               }
                             }
                             flush(0);
                           };
                           if (isGroupKey(key) || !host_.checkReception) {
                             fail(false);
                           } else {
                             host_.checkReception(key, fail);
                           }
                         });
    secureWipe(entry.text);
    return;
  }

  // Plain text: the body with the group and its token for a group, the colour and bold members.
  const bool group = !entry.key.empty();
  std::string body = "{\"sessionId\":" + jsonQuote(session_.sessionId) + ",\"text\":" + jsonQuote(entry.text);
  if (group) {
    // Drops the six characters of "group:", so "group:42" sends the id 42.
    body += ",\"groupId\":" + jsonQuote(std::string_view(entry.key).substr(6)) +
            ",\"authToken\":" + jsonQuote(session_.privateMediaAuthToken.view());
  }
  if (sendStyle_.color >= 0) body += ",\"textColor\":" + jsonQuote(colorText(sendStyle_));
  if (sendStyle_.bold) body += ",\"textBold\":true";
  body += "}";
  // Kept until the reply, since onPlainReply() may have to queue it again or return it. Set before
  // the post so that an immediate reply finds it.
  inFlight_ = std::move(entry);
  if (group) {
    host_.postGroupPlain(seq, body);
  } else if (host_.postPlain) {
    host_.postPlain(seq, body);
  }
  secureWipe(body);
}

void ChatSendQueue::finishSend(uint64_t sequence, uint64_t now) {
  if (sequence != sequence_) return;
  sending_ = false;
  secureWipe(inFlight_.text);
  inFlight_ = {};
  flush(now);
}

void ChatSendQueue::onPlainReply(uint64_t sequence, RoomPostOutcome outcome, const std::string& errorCode,
                                 uint64_t now) {
  if (sequence != sequence_ || !sending_) return;
  sending_ = false;
  // Taken out of inFlight_ first: flush() may fill that with the next message, and clear() below
  // must not wipe the refused text.
  Entry failed = std::move(inFlight_);
  inFlight_ = {};
  switch (outcome) {
    case RoomPostOutcome::Ok:
      secureWipe(failed.text);
      flush(now);
      return;
    case RoomPostOutcome::Dropped: secureWipe(failed.text); return;
    case RoomPostOutcome::Reconnect:
      // Sent again after the re-login unless that wipes the queue.
      queue_.insert(queue_.begin(), std::move(failed));
      return;
    case RoomPostOutcome::ShowError:
      // The queue is emptied, so that later messages never go out before the refused one; the
      // refused text goes back to an empty composer.
      clear();
      if (host_.showError) host_.showError(errorCode);
      if (host_.composerEmpty && host_.composerEmpty() && host_.setComposer) {
        host_.setComposer(utf8ToUtf16(failed.text));
      }
      secureWipe(failed.text);
      return;
  }
}

// Leaves a send in flight alone; its reply is still accepted.
void ChatSendQueue::clear() {
  wipe(queue_);
  waits_.clear();
}

size_t ChatSendQueue::reset() {
  size_t dropped = queue_.size();
  std::string firstPublic;
  // The in-flight text goes to the front, as the oldest, so it is counted and can be the one that
  // returns: one in flight and two queued give 3.
  if (sending_ && !inFlight_.text.empty()) {
    queue_.insert(queue_.begin(), std::move(inFlight_));
    ++dropped;
  }
  inFlight_ = {};
  for (const Entry& e : queue_) {
    // An empty key marks the public chat. Private texts are passed over here and wiped with the
    // rest.
    if (e.key.empty()) {
      firstPublic = e.text;
      break;
    }
  }
  if (!firstPublic.empty() && host_.composerEmpty && host_.composerEmpty() && host_.setComposer) {
    host_.setComposer(utf8ToUtf16(firstPublic));
  }
  secureWipe(firstPublic);
  wipe(queue_);
  waits_.clear();
  sending_ = false;
  // Replies to sends from before the reset no longer match and are ignored.
  ++sequence_;
  return dropped;
}

}  // namespace app
