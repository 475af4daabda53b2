// The room's status texts and the decisions behind its title, talk panel, blocked glyphs and
// reconnect strip, as pure functions of the state. Texts follow the UI language (app::uiLanguage).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "login/session.h"
#include "room_state/voice_state.h"

namespace app {

// Why the server ended the session, from the "ended" object of a 401: its action ("ban",
// "kick", ...), origin ("server-ban", "server", "panel", ...) and who did it.
std::u16string sessionEndText(std::string_view action, std::string_view origin, std::string_view by);

// The room name shown on the room-name button: the state's name, else the lobby entry's name.
std::u16string shownRoomName(std::u16string_view roomName, std::u16string_view sessionRoomName);
// The window text: "Ivra - " and the room title, or the shown name without a title.
std::u16string roomWindowTitle(std::u16string_view roomTitle, std::u16string_view shownName);

// The talk panel: the holder's caption, the time left, and what is visible.
struct TalkPanelView {
  bool otherHolds = false;       // someone other than the own user holds the microphone
  bool showHolder = false;       // btnUserName and btnTalking
  std::u16string holderCaption;  // the shared-microphone text with its count, or the holder's name
  std::u16string timeText;       // "00:00", "Unlimited" or the remaining "mm:ss"
  bool showOwnTime = false;      // lblTTimeF: the own user holds it
  std::u16string ownTimeText;    // "00:00" when unlimited or without a holder
  bool showReconnect = false;
  bool countingDown = false;  // a holder with limited time: refresh it on the housekeeping tick
};
TalkPanelView talkPanelView(const VoiceState& voice, std::string_view ownId, bool reconnecting, uint64_t now);

// The remaining time of the holder: max(0, remaining - whole seconds since the state arrived).
int remainingTalkSeconds(const VoiceState& voice, uint64_t now);
// "%02d:%02d" of minutes and seconds.
std::u16string minutesSecondsText(int seconds);

// The four "blocked" glyphs over the composer; muteKinds: bit 1 public text, bit 2 private.
struct BlockedGlyphs {
  bool text = false;
  bool mic = false;
  bool camera = false;
  bool privateChat = false;
  bool any() const { return text || mic || camera || privateChat; }
  bool operator==(const BlockedGlyphs& other) const = default;
};
BlockedGlyphs blockedGlyphs(const Session& session, int muteKinds);

// The reconnect strip's two texts.
std::u16string reconnectingText();
std::u16string attemptsText(int failureCount);

// Bounds of the strip's labels for its width; all at top 3 with height 18.
struct StripLayout {
  int attemptsLeft = 0, attemptsWidth = 0;
  int label3Left = 0, label3Width = 0;
  int reconnectLeft = 6, reconnectWidth = 0;
  bool operator==(const StripLayout& other) const = default;
};
StripLayout reconnectStripLayout(int width);

// The send-picture image is full only for registered accounts.
inline int sendPictureOpacity(const Session& session) { return session.identityKind.empty() ? 80 : 255; }

// A resource string in the UI language, or english when the table does not have it.
std::u16string roomString(const char* name, std::u16string_view english);

}  // namespace app
