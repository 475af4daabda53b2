/*
 * Turns the room's state into the texts, flags and label bounds the window shows, without keeping
 * anything between calls. talkPanelView() joins the voice state with the caller's clock through
 * remainingTalkSeconds() and minutesSecondsText(), so a countdown advances only when it is called
 * again with a later tick. Some texts are chosen here by arabic(), others come from the resource
 * table through roomString() with an English fallback.
 */
#include "room_state/room_texts.h"

#include <algorithm>
#include <cstdio>

#include "core/display_texts.h"
#include "core/error_texts.h"
#include "resources/language.h"

namespace app {

namespace {

bool arabic() { return uiLanguage == 1; }

}  // namespace

bool VoiceState::inQueue(std::string_view id) const { return std::find(queue.begin(), queue.end(), id) != queue.end(); }
bool VoiceState::inDuplex(std::string_view id) const {
  return std::find(duplex.begin(), duplex.end(), id) != duplex.end();
}

std::u16string roomString(const char* name, std::u16string_view english) {
  std::u16string s = resourceString(name);
  return s.empty() ? std::u16string(english) : s;
}

std::u16string sessionEndText(std::string_view action, std::string_view origin, std::string_view by) {
  const std::u16string who = utf8ToUtf16Repaired(by);
  // The origin is tested before the action: "server-ban" gives this text whatever the action says.
  if (origin == "server-ban") return (arabic() ? u"تم حظرك سيرفر من قبل " : u"You were server banned by ") + who;
  if (origin == "server") {
    if (action == "ban") return (arabic() ? u"تم حظرك من الغرفة من قبل " : u"You were banned from the room by ") + who;
    return (arabic() ? u"تم طردك من الغرفة من قبل " : u"You were kicked from the room by ") + who;
  }
  if (action == "ban") return roomString("UnitMain_rsURB", u"You Are Banned");
  if (action == "kick") return roomString("UnitMain_rsUKicked", u"You have been Kicked out by ") + who;
  // Any other action from any other origin ends here, and the name in by is not shown.
  return errorText("room-session-expired");
}

std::u16string shownRoomName(std::u16string_view roomName, std::u16string_view sessionRoomName) {
  return std::u16string(roomName.empty() ? sessionRoomName : roomName);
}

std::u16string roomWindowTitle(std::u16string_view roomTitle, std::u16string_view shownName) {
  return u"Ivra - " + std::u16string(roomTitle.empty() ? shownName : roomTitle);
}

int remainingTalkSeconds(const VoiceState& voice, uint64_t now) {
  // The comparison keeps the unsigned subtraction from wrapping when now is not later than
  // updatedAt. Part seconds are dropped: 30 s remaining and 4999 ms elapsed leave 26.
  int64_t elapsed = now > voice.updatedAt ? static_cast<int64_t>((now - voice.updatedAt) / 1000) : 0;
  int64_t left = static_cast<int64_t>(voice.remainingSeconds) - elapsed;
  return left > 0 ? static_cast<int>(left) : 0;
}

std::u16string minutesSecondsText(int seconds) {
  seconds = std::max(seconds, 0);
  char buf[32];
  // Minutes are not carried into hours: 3725 seconds give "62:05".
  std::snprintf(buf, sizeof buf, "%02d:%02d", seconds / 60, seconds % 60);
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

TalkPanelView talkPanelView(const VoiceState& voice, std::string_view ownId, bool reconnecting, uint64_t now) {
  TalkPanelView v;
  const bool holder = !voice.holderId.empty();
  v.otherHolds = holder && voice.holderId != ownId;
  v.showReconnect = reconnecting;
  v.showHolder = v.otherHolds && !reconnecting;
  if (holder) {
    if (!voice.duplex.empty()) {
      // The shown count is one more than the list, so two ids in duplex read as 3.
      std::string count = std::to_string(voice.duplex.size() + 1);
      v.holderCaption =
          (arabic() ? u"تحدث مشترك " : u"Shared microphone ") + std::u16string(count.begin(), count.end());
    } else {
      v.holderCaption = roomString("UnitMain_rsTU", u"Talking User : ") + voice.holderName;
    }
  }
  v.timeText = u"00:00";
  if (holder) {
    v.timeText = voice.unlimited ? roomString("UnitMain_rsUnlmt", u"Unlimited")
                                 : minutesSecondsText(remainingTalkSeconds(voice, now));
  }
  // This is filled even while someone else holds the microphone; showOwnTime decides whether it is
  // seen.
  v.ownTimeText = !holder || voice.unlimited ? u"00:00" : v.timeText;
  v.showOwnTime = holder && !v.otherHolds && !reconnecting;
  v.countingDown = holder && !voice.unlimited;
  return v;
}

BlockedGlyphs blockedGlyphs(const Session& session, int muteKinds) {
  BlockedGlyphs b;
  // A missing sendText blocks by itself, while sendPublic counts only with bit value 1 set in
  // muteKinds. The private glyph depends on bit value 2 in the same way; microphone and camera
  // ignore muteKinds.
  b.text = !session.sendText || ((muteKinds & 1) && !session.sendPublic);
  b.mic = !session.sendVoice;
  b.camera = !session.sendCamera;
  b.privateChat = (muteKinds & 2) && !session.sendPrivate;
  return b;
}

std::u16string reconnectingText() { return roomString("UnitMain_rsReCnkt", u"Reconnecting ..."); }

std::u16string attemptsText(int failureCount) {
  std::string n = std::to_string(failureCount);
  return std::u16string(n.begin(), n.end());
}

StripLayout reconnectStripLayout(int width) {
  StripLayout l;
  // The labels are placed from the right edge, with 6 px margins and 5 px gaps. Width 300 gives b
  // = 288: attempts take 54 at 240, label3 takes 85 at 150, and the reconnect text gets 139 from
  // 6. Below width 13, b is 0 and all three widths become 0.
  const int b = width >= 13 ? width - 12 : 0;
  l.attemptsWidth = std::min(b / 5, 54);
  l.attemptsLeft = width - l.attemptsWidth - 6;
  l.label3Width = std::min(b / 3, 85);
  l.label3Left = std::max(width - l.attemptsWidth - l.label3Width - 11, 6);
  l.reconnectLeft = 6;
  l.reconnectWidth = std::max(l.label3Left - 11, 0);
  return l;
}

}  // namespace app
