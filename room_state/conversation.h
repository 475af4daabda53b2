// The rows of a conversation and a private conversation's record: what the chat view shows and
// what the room's state and events append. Portable: display texts are UTF-16.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vcl {
struct Bitmap;
}

namespace app {

// One piece of a row's native layout: a text run or an emoji picture, placed relative to the
// row's body origin.
struct ChatLayoutItem {
  bool isObject = false;  // an emoji picture rather than text
  bool still = false;     // draw the emoji without animation
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t style = 0;  // text: 1 bold, 2 italic, 4 underline
  int32_t emoji = 0;  // object: emoji code
  std::u16string text;
};

enum class ChatKind : int {
  User = 0,          // a user's message
  LocalNotice = 1,   // joins, leaves, moderation and other notices made here
  AlertUser = 2,     // a user-style row whose missing avatar falls back to the alert picture
  WarningUser = 3,   // a user-style row drawn with a red stripe and red text
  Picture = 4,       // a chat picture (fetched when painted)
  Broadcast = 5,     // a server broadcast
  ServerNotice = 6,  // the welcome text, under the server heading
  VoiceNote = 7,     // a voice note or recording of a private conversation
};

// How a notice row is styled.
// Information is drawn as an alert; Centered is a centred information box.
enum class NoticeStyle : int { Welcome = 0, Joined = 1, Left = 2, Information = 3, Centered = 4 };

// Name colours of notice rows and broadcasts.
inline constexpr int32_t kServerNoticeColor = 0x189AD9;
inline constexpr int32_t kNoticeColor = 0x6E6E6E;

// One chat row. Its texts are wiped when the row is released (private text travels here).
struct ChatMsg {
  ChatKind kind = ChatKind::User;
  std::u16string senderName;
  std::u16string timeText;  // "%02d:%02d", local time
  std::u16string body;
  std::string senderId;
  std::string pictureKey;  // picture rows: the image path; also the message or note id
  std::string sourceFlags;
  std::string operationId;
  std::string rowId;
  std::string mediaBase64;  // voice note or recording
  std::string mediaType;
  int32_t avatar = 0;
  int32_t roleCode = 0;
  int32_t roleRank = 0;
  int32_t nameColor = 0;
  bool own = false;
  bool isPrivate = false;
  bool encryptionNotice = false;
  bool pictureFailed = false;
  int32_t textColor = 0;
  bool hasTextColor = false;
  bool bold = false;
  int wheelResult = 0;          // lucky wheel 1..100, 0 none
  uint64_t wheelStartTick = 0;  // when the wheel's spin started, 0 = not animated
  NoticeStyle noticeStyle = NoticeStyle::Welcome;
  int32_t fontSize = 0;  // body points, 0 = not set
  bool boxed = false;    // broadcasts: framed layout even in the modern style
  // The decoded picture of a picture row, owned by the room window's picture cache.
  vcl::Bitmap* picture = nullptr;
  bool pictureRequested = false;  // asked for (or refused) once; never asked again
  uint64_t localRowId = 0;        // the chat view's id for the row, 0 until first synced
  // Native layout cache; layoutWidth -1 marks it stale.
  std::vector<ChatLayoutItem> layout;
  int32_t layoutWidth = -1;
  int32_t height = 0;
  int32_t textHeight = 0;
  bool rtl = false;

  // Body font height in pixels at 96 dpi: points clamped as the renderers do.
  int fontPixels() const;

  ChatMsg() = default;
  ChatMsg(const ChatMsg&) = default;
  ChatMsg(ChatMsg&&) noexcept = default;
  ChatMsg& operator=(const ChatMsg&) = default;
  ChatMsg& operator=(ChatMsg&&) noexcept = default;
  ~ChatMsg();
};

// Overwrites the row's private texts (body, laid-out text items, recording) with zeros.
void wipeChatMsg(ChatMsg& row);

// A text colour (0x00BBGGRR) that stays readable on the chat's white: relative luminance at
// most 0.85.
bool isReadableTextColor(uint32_t color);

// Whether a row marks its conversation unread while another is on screen: another user's row
// that is not a notice (kinds 1 and 6 never do).
bool marksUnread(const ChatMsg& row);

// At most this many rows are kept per conversation; the oldest go first.
inline constexpr size_t kMaxConversationRows = 500;

// A private conversation: key is the peer's user id, or "group:" and the group id.
struct PrivateTab {
  std::string key;
  std::string privateRejoinKey;
  std::u16string displayName;
  int32_t avatar = 0;
  std::vector<ChatMsg> rows;
  bool ended = false;
  bool peerGone = false;  // the peer left the room
  bool detached = false;  // the key no longer names a present user
  bool unread = false;
};

}  // namespace app
