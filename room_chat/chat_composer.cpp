// Composer rules: its state, typing notices and the lucky wheel.
#include "room_chat/chat_composer.h"

#include <algorithm>
#include <cstdio>

#include "base/json.h"

namespace app {

// Decides whether the composer may be used and whether a typing notice or a lucky wheel may go
// out, and builds the JSON bodies and the refusal and error texts; it sends and shows nothing
// itself. Typing notices take two steps: onComposerChange only advises a start or a stop, and send
// then updates active, tick and target and returns what to post and which own mark to change. The
// caller has to pass the advice on to send, or the same advice comes back at the next change.
bool composerWritable(const Session& session, bool privateTab, bool peerAbsent) {
  if (!session.sendText) return false;
  return privateTab ? session.sendPrivate && !peerAbsent : session.sendPublic;
}

int composerBarHeight(int lines, int fontSize) {
  // The font size is clamped before it is doubled, so an extreme setting cannot overflow. At size
  // 10 a line is 34 pixels: one line gives 34, raised to the minimum of 50, and two lines give 68.
  const int lineHeight = std::clamp(fontSize, 0, 1000) * 2 + 14;
  return std::max(std::clamp(lines, 1, kComposerMaxLines) * lineHeight, kComposerBarMinHeight);
}

int chatRowFontSize(int setting) { return std::clamp(setting, 8, 30); }

std::optional<bool> TypingNotices::onComposerChange(size_t length, bool publicConversation, uint64_t now) const {
  // A public notice needs at least 6 characters and a private one needs 1. Shrinking from 6 to 3
  // characters in public gives no stop; the notice ends when the composer is empty or through
  // stopDue.
  const size_t threshold = publicConversation ? 5 : 0;
  if (length > threshold) {
    if (!active || now - tick > kTypingRepeatMs) return true;
    return std::nullopt;
  }
  if (length == 0 && active) return false;
  return std::nullopt;
}

TypingNotices::Notice TypingNotices::send(bool typing, const std::string& currentKey, bool groupOrAbsent,
                                          const std::string& sessionId, bool canPost, uint64_t now) {
  Notice n;
  // The public conversation has an empty key, so it passes this test whatever groupOrAbsent says.
  // The notice returned here is empty: nothing to post and no mark to change.
  if (typing && !currentKey.empty() && (groupOrAbsent || currentKey.starts_with("group:"))) {
    active = false;
    return n;
  }
  active = typing;
  tick = now;
  if (typing) {
    // Kept because the stop may be sent after the user has opened another conversation; its body
    // must name the one that got the start, not currentKey.
    target = currentKey;
    n.ownMarkOn = currentKey.empty();
    n.ownMarkOff = !currentKey.empty();
  } else {
    n.ownMarkOff = true;
  }
  if (canPost && !sessionId.empty()) {
    n.post = true;
    n.body = "{\"sessionId\":" + jsonQuote(sessionId) + ",\"typing\":" + (typing ? "true" : "false");
    if (!target.empty()) n.body += ",\"toUserId\":" + jsonQuote(target);
    n.body += "}";
  }
  // Cleared only after the body is built, since the stop takes its toUserId from it.
  if (!typing) target.clear();
  return n;
}

std::string luckyWheelBody(const std::string& sessionId, const std::string& key, int32_t msgColor) {
  // The low byte is red: 0x22520C becomes #0C5222, which with its terminator exactly fills the 8
  // characters below.
  const uint32_t c = msgColor < 0 ? 0 : static_cast<uint32_t>(msgColor);
  char color[8];
  std::snprintf(color, sizeof color, "#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return "{\"sessionId\":" + jsonQuote(sessionId) +
         ",\"interactiveEmoji\":\"luckyWheel\",\"textColor\":" + jsonQuote(color) + ",\"toUserId\":" + jsonQuote(key) +
         "}";
}

std::u16string luckyWheelRefusal(const Session& session, const std::string& key, bool privateWheelAllowed,
                                 bool peerGone, bool arabic) {
  if (!key.empty()) {
    if (privateWheelAllowed && !peerGone && !key.starts_with("group:")) return {};
    return arabic
               ? u"\u062F\u0648\u0644\u0627\u0628 \u0627\u0644\u062D\u0638 \u0627\u0644\u062E\u0627\u0635 "
                 u"\u0645\u062A\u0627\u062D "
                 u"\u0641\u064A \u0645\u062D\u0627\u062F\u062B\u0629 \u0641\u0631\u062F\u064A\u0629 \u0628\u064A\u0646 "
                 u"\u0646\u0633\u062E\u062A\u064A\u0646 \u062D\u062F\u064A\u062B\u062A\u064A\u0646."
               : u"Private Lucky Wheel needs a one-to-one chat and updated apps.";
  }
  if (session.sendText && session.sendPublic) return {};
  return arabic ? u"\u0625\u0631\u0633\u0627\u0644 \u0627\u0644\u0631\u0633\u0627\u0626\u0644 "
                  u"\u0627\u0644\u0639\u0627\u0645\u0629 "
                  u"\u063A\u064A\u0631 \u0645\u0633\u0645\u0648\u062D"
                : u"Public messages are disabled.";
}

std::u16string luckyWheelErrorText(std::string_view error, bool arabic) {
  if (error == "private-wheel-peer-update-required") {
    return arabic
               ? u"\u0627\u0644\u0637\u0631\u0641 \u0627\u0644\u062B\u0627\u0646\u064A \u0628\u062D\u0627\u062C\u0629 "
                 u"\u0644\u062A\u062D\u062F\u064A\u062B \u0627\u0644\u062A\u0637\u0628\u064A\u0642 \u062D\u062A\u0649 "
                 u"\u064A\u0648\u0635\u0644\u0647 \u0627\u0644\u062F\u0648\u0644\u0627\u0628 "
                 u"\u0628\u0627\u0644\u062E\u0627\u0635."
               : u"The other person needs an app update to receive a private wheel.";
  }
  if (error == "lucky-wheel-cooldown") {
    return arabic ? u"\u0627\u0646\u062A\u0638\u0631 \u062D\u062A\u0649 \u064A\u062A\u0648\u0642\u0641 "
                    u"\u062F\u0648\u0644\u0627\u0628 "
                    u"\u0627\u0644\u062D\u0638"
                  : u"Wait for the wheel to stop.";
  }
  return arabic ? u"\u062A\u0639\u0630\u0631 \u0625\u0631\u0633\u0627\u0644 \u062F\u0648\u0644\u0627\u0628 "
                  u"\u0627\u0644\u062D\u0638"
                : u"Could not send Lucky Wheel.";
}

}  // namespace app
