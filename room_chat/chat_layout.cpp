// Native chat layout: segmentation, line breaking, bidi order of a line and row heights.
#include "room_chat/chat_layout.h"

#include <algorithm>

#include "graphics/color.h"
#include "graphics/emoji.h"
#include "room_chat/chat_rows.h"

namespace app {

namespace {

// Turns a chat row into positioned layout items and a height. measureChatRow is the entry: notices
// and pictures get their size directly, while a text row goes through splitChatText into segments,
// which LineBuilder places line by line from left to right in logical order. When a line ends,
// reorderLineItems asks for bidi levels, visualOrder turns them into a display order, and the
// items get new x positions. Everything that depends on fonts or pictures comes through
// ChatMeasure, and the results are written into the row itself.
bool isRtlChar(char16_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// Letters of the left-to-right scripts (the strong L class, approximately by block).
bool isLtrChar(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return true;
  if (c == 0xAA || c == 0xB5 || c == 0xBA) return true;
  // 0xD7 and 0xF7 are the multiplication and division signs, which have no direction of their own
  // and must not decide a row's direction.
  if (c >= 0xC0 && c <= 0x02B8) return c != 0xD7 && c != 0xF7;
  if (c >= 0x0370 && c <= 0x058F) return c != 0x037E && c != 0x0387 && c != 0x0589;
  if (c >= 0x0900 && c <= 0x1FFF) return true;
  if (c >= 0x2C00 && c <= 0x2DFF) return true;
  if (c >= 0x3040 && c <= 0x9FFF) return true;
  if (c >= 0xAC00 && c <= 0xD7A3) return true;
  return c >= 0xF900 && c <= 0xFAFF;
}

bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Length of a literal emoji character at i that the emoji table has a picture of (with a
// following emoji presentation selector U+FE0F), with its code; 0 for anything else.
size_t literalEmojiAt(std::u16string_view text, size_t i, int& code) {
  const char16_t c = text[i];
  if (c < 0x2000) return 0;
  char32_t cp = c;
  size_t n = 1;
  if (c >= 0xD800 && c <= 0xDBFF) {
    if (i + 1 >= text.size() || !isLowSurrogate(text[i + 1])) return 0;
    // For the pair D83D DE04 this is 0x10000 + (0x3D << 10) + 0x204 = 0x1F604.
    cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
    n = 2;
  }
  code = vcl::emojiCodeForCodePoint(cp);
  if (code == 0) return 0;
  if (i + n < text.size() && text[i + n] == 0xFE0F) ++n;
  return n;
}

int emojiSide(const ChatSegment& s) {
  // A still emoji has one fixed size; a code for which the table gives no size falls back to the
  // same one, so the side is not zero because of an unknown code.
  if (s.still) return kStillEmojiSize;
  const int size = vcl::emojiDisplaySize(s.code);
  return size > 0 ? size : kStillEmojiSize;
}

// Lines of one text row as they are built.
class LineBuilder {
 public:
  LineBuilder(ChatMsg& row, ChatMeasure& measure, int pixels, bool anyRtl)
      : row_(row), measure_(measure), pixels_(pixels), anyRtl_(anyRtl) {
    tm_ = measure.fontHeight(pixels);
    base_ = tm_ + 3;
    h_ = base_;
  }

  // Closes the line that starts at first_. Reordering comes first and changes only x; the items
  // are then centred vertically in h_, the tallest content of the line. With a 16-pixel font and a
  // 52-pixel emoji, h_ is 54, so text sits 19 pixels down and the emoji 1. For the last line y_
  // and h_ stay as they are, because run adds them up for the text height.
  void endLine(bool last) {
    auto& items = row_.layout;
    if (anyRtl_ || row_.rtl) reorderLineItems(items, first_, row_.rtl, measure_);
    for (size_t i = first_; i < items.size(); ++i) {
      const int ih = items[i].isObject ? items[i].height : tm_;
      items[i].y = y_ + (h_ - ih) / 2;
    }
    first_ = items.size();
    if (!last) {
      y_ += h_;
      x_ = 0;
      h_ = base_;
    }
  }

  void run(const std::vector<ChatSegment>& segments, int width) {
    const int spaceWidth = measure_.textWidth(u" ", 0, pixels_);
    bool content = false;
    for (const ChatSegment& s : segments) {
      switch (s.type) {
        case ChatSegment::Type::Break:
          if (content) {
            endLine(false);
          } else {
            y_ += base_;
          }
          break;
        case ChatSegment::Type::Space:
          // A space at the start of a line takes no room, so wrapped lines begin flush. It
          // produces no item either: the gap in x is its only trace, and reorderLineItems recovers
          // it from there.
          if (x_ > 0) x_ += spaceWidth;
          break;
        case ChatSegment::Type::Emoji: {
          content = true;
          const int side = emojiSide(s);
          // An emoji takes its side plus one pixel on either side. The x_ > 0 test keeps an emoji
          // wider than the line from leaving an empty line before it.
          if (x_ + side + 2 > width && x_ > 0) endLine(false);
          ChatLayoutItem item;
          item.isObject = true;
          item.still = s.still;
          item.emoji = s.code;
          item.x = x_ + 1;
          item.width = side;
          item.height = side;
          row_.layout.push_back(std::move(item));
          x_ += side + 2;
          h_ = std::max(h_, side + 2);
          break;
        }
        case ChatSegment::Type::Text: {
          content = true;
          std::u16string_view text = s.text;
          int cx = measure_.textWidth(text, s.style, pixels_);
          if (x_ + cx > width && x_ > 0) endLine(false);
          while (cx > width && text.size() > 1) {
            // A word wider than a whole line is cut into pieces. At 10 pixels a character, a
            // 10-character word in a width of 45 becomes pieces of 4, 4 and 2. At least one unit
            // is taken even when nothing fits, so the loop makes progress, and at least one is
            // held back for the next line.
            size_t n = std::max<size_t>(measure_.fitCount(text, s.style, pixels_, width), 1);
            n = std::min(n, text.size() - 1);
            // Never split a surrogate pair; never leave an empty piece.
            if (n < text.size() && isLowSurrogate(text[n]) && n > 1) --n;
            if (n < text.size() && isLowSurrogate(text[n])) ++n;
            if (n >= text.size()) break;
            const std::u16string_view piece = text.substr(0, n);
            addText(piece, s.style, measure_.textWidth(piece, s.style, pixels_));
            endLine(false);
            text.remove_prefix(n);
            cx = measure_.textWidth(text, s.style, pixels_);
          }
          addText(text, s.style, cx);
          break;
        }
      }
    }
    if (first_ < row_.layout.size() || (content && x_ > 0)) endLine(true);
    // A body of leading breaks alone has no items and an x_ of 0, so only the height already
    // passed counts. After text, a trailing break counts as one more line, because y_ has moved on
    // and h_ is added again.
    row_.textHeight = (row_.layout.empty() && x_ < 1) ? y_ : y_ + h_;
    row_.height = std::max(row_.textHeight + 26, 31);
  }

 private:
  void addText(std::u16string_view text, int style, int cx) {
    ChatLayoutItem item;
    item.x = x_;
    item.width = cx;
    item.height = tm_;
    item.style = style;
    item.text.assign(text);
    row_.layout.push_back(std::move(item));
    x_ += cx;
  }

  ChatMsg& row_;
  ChatMeasure& measure_;
  int pixels_;
  bool anyRtl_;
  int tm_ = 0, base_ = 0;
  int x_ = 0, y_ = 0, h_ = 0;
  size_t first_ = 0;
};

}  // namespace

std::vector<ChatSegment> splitChatText(std::u16string_view body, int initialStyle) {
  std::vector<ChatSegment> out;
  std::u16string pending;
  int style = initialStyle;
  int emoji = 0;
  int code = 0;
  // Counted over the whole body before splitting, because the still form depends on the total:
  // with exactly two tokens, those with codes up to kMaxStillPairCode become still pictures, while
  // three tokens leave them animated.
  const int tokens = countEmojiTokens(body);
  auto flush = [&] {
    if (pending.empty()) return;
    ChatSegment s;
    s.type = ChatSegment::Type::Text;
    s.text = std::move(pending);
    s.style = style;
    out.push_back(std::move(s));
    // The string was moved from, and its content is unspecified until it is cleared.
    pending.clear();
  };
  size_t i = 0;
  while (i < body.size()) {
    const char16_t c = body[i];
    if (c == u'\n') {
      flush();
      out.push_back({ChatSegment::Type::Break, {}, 0, 0, false});
      ++i;
      continue;
    }
    if (c == u'\r') {
      ++i;
      continue;
    }
    if (c == u':' || c == u'[') {
      const EmojiToken t = parseEmojiToken(body, i);
      if (t.found) {
        if (emoji < kMaxBodyEmoji) {
          flush();
          ChatSegment s;
          s.type = ChatSegment::Type::Emoji;
          s.code = t.code;
          s.still = tokens == 2 && t.code <= kMaxStillPairCode;
          out.push_back(std::move(s));
          ++emoji;
        } else {
          // Past the cap the whole token is kept as typed and joins the surrounding text run, so
          // nothing the user wrote is lost.
          pending.append(body.substr(i, t.length));
        }
        i += t.length;
        continue;
      }
    }
    if (c == u' ' || c == u'\t') {
      flush();
      if (out.empty() || out.back().type != ChatSegment::Type::Space) out.push_back({ChatSegment::Type::Space});
      ++i;
      continue;
    }
    if (c == u'\\') {
      if (const size_t n = escapedBreakLength(body, i)) {
        flush();
        out.push_back({ChatSegment::Type::Break});
        i += n;
        continue;
      }
    }
    if (c == u'^') {
      if (const int bit = styleToggleAt(body, i)) {
        // The pending text must leave with the old style before the bit flips. The same mark
        // switches a style on and off, since the bit is toggled.
        flush();
        style ^= bit;
        i += 3;
        continue;
      }
    }
    if (const size_t n = literalEmojiAt(body, i, code)) {
      // An emoji typed as a character: the body font has no glyph for it, so it is shown as the
      // still picture of the same emoji (not counted among the tokens).
      flush();
      ChatSegment s;
      s.type = ChatSegment::Type::Emoji;
      s.code = code;
      s.still = true;
      out.push_back(std::move(s));
      i += n;
      continue;
    }
    pending.push_back(c);
    ++i;
  }
  flush();
  return out;
}

bool startsRightToLeft(std::u16string_view text) {
  for (char16_t c : text) {
    if (isRtlChar(c)) return true;
    if (isLtrChar(c)) return false;
  }
  return false;
}

std::u16string wrapDirection(std::u16string_view text) {
  if (text.empty()) return {};
  std::u16string out;
  out.reserve(text.size() + 4);
  if (startsRightToLeft(text)) {
    out.append(u"\u202B\u200F").append(text).append(u"\u200F\u202C");
  } else {
    out.append(u"\u202A\u200E").append(text).append(u"\u200E\u202C");
  }
  return out;
}

// Trace for levels 1, 2, 2: level 2 reverses the last two positions, giving 0, 2, 1, and level 1
// then reverses the whole line, giving 1, 2, 0. Without an odd level lowestOdd stays 0xFF, the
// loop does not run and the logical order is returned.
std::vector<int> visualOrder(const std::vector<uint8_t>& levels) {
  std::vector<int> order(levels.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  if (levels.empty()) return order;
  uint8_t highest = 0, lowestOdd = 0xFF;
  for (uint8_t l : levels) {
    highest = std::max(highest, l);
    if (l & 1) lowestOdd = std::min(lowestOdd, l);
  }
  for (int level = highest; level >= lowestOdd && level > 0; --level) {
    size_t i = 0;
    while (i < order.size()) {
      if (levels[order[i]] < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < order.size() && levels[order[j]] >= level) ++j;
      std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
  return order;
}

// The items keep their places in the vector; only their x changes, so a caller that walks the
// vector still meets them in logical order. With fewer than two items there is nothing to
// exchange.
void reorderLineItems(std::vector<ChatLayoutItem>& items, size_t first, bool rtlBase, ChatMeasure& measure) {
  if (first >= items.size() || items.size() - first < 2) return;
  const size_t count = items.size() - first;
  std::u16string text;
  std::vector<size_t> starts(count);
  std::vector<int> gaps(count, 0);
  for (size_t k = 0; k < count; ++k) {
    const ChatLayoutItem& item = items[first + k];
    if (k > 0) {
      const ChatLayoutItem& prev = items[first + k - 1];
      gaps[k] = item.x - prev.x - prev.width;
      // An emoji leaves one pixel of padding toward each neighbour, so a gap of 1 beside one emoji
      // or 2 between two is not a space. Anything wider came from a Space segment and must be in
      // the text, or the bidi levels would be worked out for joined words.
      const int objects = (item.isObject ? 1 : 0) + (prev.isObject ? 1 : 0);
      if (gaps[k] > objects) text.push_back(u' ');
    }
    starts[k] = text.size();
    if (item.isObject) {
      // The object replacement character stands for the emoji, so it takes part in the bidi
      // calculation as one neutral character.
      text.push_back(u'\uFFFC');
    } else {
      text.append(item.text);
    }
  }
  std::vector<uint8_t> charLevels;
  if (!measure.bidiLevels(text, rtlBase, charLevels) || charLevels.size() != text.size()) return;
  std::vector<uint8_t> levels(count);
  for (size_t k = 0; k < count; ++k) {
    // The level of an item's first character stands for the whole item; an item is moved as one
    // piece and not split at a change of direction within it.
    levels[k] = starts[k] < charLevels.size() ? static_cast<uint8_t>(charLevels[starts[k]] & 0x1F) : 0;
  }
  const std::vector<int> order = visualOrder(levels);
  std::vector<ChatLayoutItem> logical(items.begin() + static_cast<std::ptrdiff_t>(first), items.end());
  int x = logical[0].x;
  for (size_t k = 0; k < count; ++k) {
    // The gaps stay with the position on the line and not with the item, so the line keeps its
    // total width. Two items of 20 and 30 pixels with a gap of 5, shown in reverse, land at 35 and
    // 0.
    x += gaps[k];
    ChatLayoutItem& shown = items[first + static_cast<size_t>(order[k])];
    shown = logical[static_cast<size_t>(order[k])];
    shown.x = x;
    x += shown.width;
  }
}

int chatTextWidth(int viewWidth) { return std::max(viewWidth - kChatScrollBarWidth - 49, 60); }

PictureSize chatPictureSize(int width, int height, int textWidth) {
  if (width <= 0 || height <= 0) return {};
  const int maxWidth = std::min(textWidth, 280);
  if (width > maxWidth || height > 240) {
    // The tighter of the two limits sets the scale for both sides: 560 x 240 in a limit of 280
    // gives 0.5 and so 280 x 120. A picture within both limits is not enlarged.
    const double s = std::min(240.0 / height, static_cast<double>(maxWidth) / width);
    width = std::max(1, static_cast<int>(width * s));
    height = std::max(1, static_cast<int>(height * s));
  }
  return {width, height};
}

void measureChatRow(ChatMsg& row, ChatMeasure& measure, int textWidth, const ChatLayoutStyle& style) {
  row.layout.clear();
  const bool anyRtl = vcl::hasRtlText(row.body);
  row.rtl = anyRtl;
  if (row.kind == ChatKind::LocalNotice) {
    const int avail = std::max(style.viewWidth - kChatScrollBarWidth, 60);
    const int margin = row.encryptionNotice ? (style.classic ? 10 : 45) : 44;
    row.textHeight = measure.noticeTextHeight(chatPlainText(row.body), std::max(avail - margin, 40));
    const int link = row.encryptionNotice ? measure.linkHeight() : 0;
    // For 16 pixels of text and no link, the classic row is 31 raised to 35, and the modern one is
    // 24.
    row.height =
        style.classic ? std::max(row.textHeight + link + 15, 35) : std::max(row.textHeight + link - 7 + 15, 22);
  } else if (row.kind == ChatKind::Picture) {
    int w = 0, h = 0;
    measure.pictureSize(row, w, h);
    const PictureSize size = chatPictureSize(w, h, textWidth);
    if (size.width > 0) {
      ChatLayoutItem item;
      item.width = size.width;
      item.height = size.height;
      row.layout.push_back(std::move(item));
      row.textHeight = size.height;
    } else {
      row.textHeight = 20;
    }
    row.height = row.textHeight + 30;
  } else {
    const std::vector<ChatSegment> segments = splitChatText(row.body, row.bold ? kStyleBold : 0);
    // Direction is taken from the text runs alone. Judged from the raw body, a row such as "[e1]"
    // followed by Arabic would read left to right because of the letter inside the token. anyRtl
    // stays separate, so a left-to-right row with some Arabic in it still has its lines reordered.
    std::u16string joined;
    for (const ChatSegment& s : segments) {
      if (s.type == ChatSegment::Type::Text) joined += s.text;
    }
    row.rtl = startsRightToLeft(joined);
    LineBuilder lines(row, measure, row.fontPixels(), anyRtl);
    lines.run(segments, textWidth);
  }
  // Records the width this layout was made for.
  row.layoutWidth = textWidth;
}

}  // namespace app
