/*
 * Wipes the private texts of chat rows, both on release and on request, and derives display facts
 * from a row or colour: its pixel font size, whether it marks a conversation unread and whether
 * the colour is readable.
 */
#include "room_state/conversation.h"

#include <cmath>

#include "base/secure_wipe.h"

namespace app {

ChatMsg::~ChatMsg() {
  secureWipe(senderName);
  secureWipe(body);
  secureWipe(mediaBase64);
  secureWipe(pictureKey);
}

void wipeChatMsg(ChatMsg& row) {
  secureWipe(row.body);
  for (ChatLayoutItem& item : row.layout) secureWipe(item.text);
  secureWipe(row.mediaBase64);
}

int ChatMsg::fontPixels() const {
  // Unset means 10 points; other sizes below 9 become 8. Ten points give (960 + 36) / 72 = 13
  // pixels.
  int p = fontSize <= 0 ? 10 : fontSize > 30 ? 30 : fontSize < 9 ? 8 : fontSize;
  return (p * 96 + 36) / 72;  // nearest integer of p * 96 / 72
}

bool marksUnread(const ChatMsg& row) {
  return !row.own && row.kind != ChatKind::LocalNotice && row.kind != ChatKind::ServerNotice;
}

bool isReadableTextColor(uint32_t color) {
  // Undoes the sRGB curve before weighting. Red is the low byte, so yellow, 0x00FFFF, reaches
  // 0.2126 + 0.7152 = 0.9278 and is refused.
  auto linear = [](uint32_t byte) {
    double c = static_cast<double>(byte & 0xFF) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  double luminance = 0.2126 * linear(color) + 0.7152 * linear(color >> 8) + 0.0722 * linear(color >> 16);
  return luminance <= 0.85;
}

}  // namespace app
