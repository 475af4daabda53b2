// The native chat view's layout decisions: a row body cut into text runs, spaces, emoji and
// breaks, measured into lines of layout items at a text width, the bidirectional order of each
// line and the heights of every row kind. Portable: the measuring of text and the bidi levels come
// through ChatMeasure, so the Win32 view gives GDI and Uniscribe and the tests a fixed-width fake.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "room_state/conversation.h"

namespace app {

// One segment of a row body.
struct ChatSegment {
  enum class Type { Text = 0, Space = 1, Emoji = 2, Break = 3 };
  Type type = Type::Text;
  std::u16string text;
  int style = 0;  // style bits of a text run
  int code = 0;   // emoji code
  bool still = false;
};
// The body cut into segments with the initial style (1 when the row starts bold). Carriage
// returns are dropped, blank runs become one space, only the first four emoji tokens are emoji.
std::vector<ChatSegment> splitChatText(std::u16string_view body, int initialStyle);

// The first strongly directed character reads right to left (false when there is none).
bool startsRightToLeft(std::u16string_view text);
// The text wrapped in the embedding and mark characters of its own direction; empty stays empty.
std::u16string wrapDirection(std::u16string_view text);

// Measuring for the layout. Widths and heights in pixels.
class ChatMeasure {
 public:
  virtual ~ChatMeasure() = default;
  // The body font's character cell height (tmHeight) at a pixel height.
  virtual int fontHeight(int pixelHeight) = 0;
  // Width of a text in the body font with style bits.
  virtual int textWidth(std::u16string_view text, int style, int pixelHeight) = 0;
  // How many leading characters of the text fit in width (may be 0).
  virtual size_t fitCount(std::u16string_view text, int style, int pixelHeight, int width) = 0;
  // Bidi embedding level of every character of a text in logical order with a base direction;
  // false when it cannot be worked out (the line then stays in logical order).
  virtual bool bidiLevels(std::u16string_view text, bool rtlBase, std::vector<uint8_t>& levels) = 0;
  // Height of word-wrapped notice text (Tahoma 10 point) at a width, and the "Learn more." link.
  virtual int noticeTextHeight(std::u16string_view text, int width) = 0;
  virtual int linkHeight() = 0;
  // Natural size of a picture row's decoded picture; 0 x 0 while it has none.
  virtual void pictureSize(const ChatMsg& row, int& width, int& height) = 0;
};

// Visual order of logical positions from their levels (the standard reversal of runs from the
// highest level down to the lowest odd one): result[k] = the logical index shown at k.
std::vector<int> visualOrder(const std::vector<uint8_t>& levels);

// The chat text width for a view width (scroll bar 11 pixels, 49 pixels of margins, at least 60).
inline constexpr int kChatScrollBarWidth = 11;
int chatTextWidth(int viewWidth);
// A picture row's shown size: at most 240 high and min(textWidth, 280) wide, kept in proportion.
struct PictureSize {
  int width = 0, height = 0;
};
PictureSize chatPictureSize(int width, int height, int textWidth);

struct ChatLayoutStyle {
  bool classic = false;
  int viewWidth = 0;  // the view's width (notices use it)
};

// Measures one row into its layout, height, textHeight, rtl and layoutWidth.
void measureChatRow(ChatMsg& row, ChatMeasure& measure, int textWidth, const ChatLayoutStyle& style);
// Reorders the items [first, end) of a line for its base direction.
void reorderLineItems(std::vector<ChatLayoutItem>& items, size_t first, bool rtlBase, ChatMeasure& measure);

}  // namespace app
