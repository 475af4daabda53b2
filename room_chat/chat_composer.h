// The composer's rules: whether it may be used, the typing notices the user sends (when they
// start, repeat and stop, and their bodies) and the lucky-wheel request with its refusals and
// errors. Portable; the window sends the bodies and shows the texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "login/session.h"

namespace app {

inline constexpr char kRoomTypingPath[] = "/api/v1/room/typing";
inline constexpr uint64_t kTypingRepeatMs = 2000;
inline constexpr uint64_t kTypingStopMs = 7000;
// How long the own public mark stays (it is removed by the stop notice).
inline constexpr uint64_t kOwnTypingMarkMs = 86400000;

// The composer may be used: sendText and, on a private tab, sendPrivate with the peer present,
// or on the public conversation sendPublic.
bool composerWritable(const Session& session, bool privateTab, bool peerAbsent);
inline constexpr uint32_t kComposerWritableColor = 0xFFFFFF;
inline constexpr uint32_t kComposerReadOnlyColor = 0xC0C0C0;

// The room's chat font size as rows get it: 8 to 30.
int chatRowFontSize(int setting);

// The composer bar's height: a line is 2 x font size + 14 pixels, the bar shows at most four lines
// and is never lower than 50 pixels.
inline constexpr int kComposerBarMinHeight = 50;
inline constexpr int kComposerMaxLines = 4;
int composerBarHeight(int lines, int fontSize);

class TypingNotices {
 public:
  // A composer change with the composer's length: true to send a typing notice, false a stop.
  std::optional<bool> onComposerChange(size_t length, bool publicConversation, uint64_t now) const;

  struct Notice {
    bool post = false;  // post body to kRoomTypingPath
    std::string body;
    bool ownMarkOn = false;  // the own user's public mark until now + kOwnTypingMarkMs
    bool ownMarkOff = false;
  };
  // A notice for the conversation on screen (key empty = public). groupOrAbsent: a private tab
  // whose peer is absent or that is a group (a typing notice is not sent there). canPost: a
  // session id, the client ready and the window not closing.
  Notice send(bool typing, const std::string& currentKey, bool groupOrAbsent, const std::string& sessionId,
              bool canPost, uint64_t now);
  // The housekeeping tick: a notice is active and older than 7000 ms.
  bool stopDue(uint64_t now) const { return active && now - tick > kTypingStopMs; }

  bool active = false;
  uint64_t tick = 0;
  std::string target;  // the conversation the active notice went to
};

// The body of a lucky wheel for a conversation (key empty = public); msgColor < 0 counts as 0.
std::string luckyWheelBody(const std::string& sessionId, const std::string& key, int32_t msgColor);
// Why a lucky wheel may not be sent, or empty when it may.
std::u16string luckyWheelRefusal(const Session& session, const std::string& key, bool privateWheelAllowed,
                                 bool peerGone, bool arabic);
// The message of a failed lucky wheel by the reply's error code.
std::u16string luckyWheelErrorText(std::string_view error, bool arabic);

}  // namespace app
