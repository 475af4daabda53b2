/*
 * Reads the markers in a message body and works out the display values of a row. splitChatBody
 * cuts a body into text, emoji, break and style pieces for display, while chatPlainText uses the
 * same token readers to make plain text. The readers look at one position and report a length or a
 * style bit, and the caller moves on. Row ids come from one counter shared by all rows.
 */
#include "room_chat/chat_rows.h"

#include <algorithm>
#include <atomic>

#include "graphics/emoji.h"

namespace app {

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Decimal digits from pos: their value and count, stopping after max + 1 so that a longer run is
// seen as too long.
size_t digitsAt(std::u16string_view text, size_t pos, size_t max, int& value) {
  // Digits past max are counted but not added: with max 4, "12345" returns 5 and leaves 1234 in
  // value. Callers must therefore check the count before using the value.
  value = 0;
  size_t n = 0;
  while (pos + n < text.size() && isDigit(text[pos + n]) && n <= max) {
    if (n < max) value = value * 10 + (text[pos + n] - u'0');
    ++n;
  }
  return n;
}

void appendAscii(std::u16string& out, std::string_view s) {
  for (char c : s) out.push_back(static_cast<char16_t>(c));
}

}  // namespace

// Reads "[e12]" with one to four digits or ":12." with one to three. The lengths cover the
// delimiters: 5 for the first example and 4 for the second.
EmojiToken parseEmojiToken(std::u16string_view text, size_t pos) {
  EmojiToken t;
  if (pos >= text.size()) return t;
  int code = 0;
  if (text[pos] == u'[') {
    if (pos + 1 >= text.size() || text[pos + 1] != u'e') return t;
    size_t n = digitsAt(text, pos + 2, 4, code);
    if (n < 1 || n > 4 || pos + 2 + n >= text.size() || text[pos + 2 + n] != u']') return t;
    t.length = n + 3;
  } else if (text[pos] == u':') {
    // A colon right after a digit is no emoji, so the time in "at 10:30." stays text.
    if (pos > 0 && isDigit(text[pos - 1])) return t;
    size_t n = digitsAt(text, pos + 1, 3, code);
    if (n < 1 || n > 3 || pos + 1 + n >= text.size() || text[pos + 1 + n] != u'.') return t;
    t.length = n + 2;
  } else {
    return t;
  }
  // t already has a length at this point, so a fresh token is returned for an unknown code.
  if (!vcl::isKnownEmoji(code)) return EmojiToken{};
  t.found = true;
  t.code = code;
  return t;
}

int countEmojiTokens(std::u16string_view text) {
  int count = 0;
  for (size_t i = 0; i < text.size();) {
    EmojiToken t = parseEmojiToken(text, i);
    if (t.found) {
      ++count;
      i += t.length;
    } else {
      ++i;
    }
  }
  return count;
}

// Handles breaks spelled out as a backslash and a letter; real CR and LF characters are left to
// the caller. The four-character "\r\n" is tested first so that it counts as one break, not two.
size_t escapedBreakLength(std::u16string_view text, size_t pos) {
  if (pos + 1 >= text.size() || text[pos] != u'\\') return 0;
  if (text[pos + 1] == u'r' && pos + 3 < text.size() && text[pos + 2] == u'\\' && text[pos + 3] == u'n') return 4;
  return text[pos + 1] == u'n' || text[pos + 1] == u'r' ? 2 : 0;
}

// Returns the style bit of a three-character marker such as "^b^"; callers skip 3 on a nonzero
// result.
int styleToggleAt(std::u16string_view text, size_t pos) {
  if (pos + 2 >= text.size() || text[pos] != u'^' || text[pos + 2] != u'^') return 0;
  switch (text[pos + 1]) {
    case u'b':
    case u'B': return kStyleBold;
    case u'i':
    case u'I': return kStyleItalic;
    case u'u':
    case u'U': return kStyleUnderline;
    default: return 0;
  }
}

std::vector<BodyPiece> splitChatBody(std::u16string_view body) {
  std::vector<BodyPiece> pieces;
  // Needs the count of the whole body before the first piece is made, since both emoji of a pair
  // must get the same treatment.
  const bool stillPair = countEmojiTokens(body) == 2;
  int emojiShown = 0;
  // Adjacent characters collect in one Text piece. The reference is good only until the next
  // push_back into pieces.
  auto textPiece = [&]() -> std::u16string& {
    if (pieces.empty() || pieces.back().type != BodyPiece::Type::Text) pieces.push_back(BodyPiece{});
    return pieces.back().text;
  };
  for (size_t i = 0; i < body.size();) {
    const char16_t c = body[i];
    if (EmojiToken t = parseEmojiToken(body, i); t.found) {
      if (emojiShown < kMaxBodyEmoji) {
        BodyPiece p;
        p.type = BodyPiece::Type::Emoji;
        p.code = t.code;
        p.still = stillPair && t.code <= kMaxStillPairCode;
        pieces.push_back(std::move(p));
        ++emojiShown;
      } else {
        // Emoji past the limit stay in the text as typed.
        textPiece().append(body.substr(i, t.length));
      }
      i += t.length;
      continue;
    }
    // A real CR LF pair is one break of length 2.
    size_t breakLength = c == u'\n'   ? 1
                         : c == u'\r' ? (i + 1 < body.size() && body[i + 1] == u'\n' ? 2 : 1)
                                      : escapedBreakLength(body, i);
    if (breakLength > 0) {
      BodyPiece p;
      p.type = BodyPiece::Type::Break;
      // True only for a real CR without LF after it, not for a spelled-out one.
      p.loneReturn = c == u'\r' && breakLength == 1;
      pieces.push_back(std::move(p));
      i += breakLength;
      continue;
    }
    if (int bit = styleToggleAt(body, i)) {
      BodyPiece p;
      p.type = BodyPiece::Type::Style;
      p.styleBit = bit;
      pieces.push_back(std::move(p));
      i += 3;
      continue;
    }
    textPiece().push_back(c);
    ++i;
  }
  return pieces;
}

// Both emoji forms come out in the colon form, style markers vanish and spelled-out breaks become
// CR LF: "^b^hi[e12]" gives "hi:12.". Real line-break characters are copied unchanged.
std::u16string chatPlainText(std::u16string_view body) {
  std::u16string out;
  out.reserve(body.size());
  for (size_t i = 0; i < body.size();) {
    if (EmojiToken t = parseEmojiToken(body, i); t.found) {
      out.push_back(u':');
      appendAscii(out, std::to_string(t.code));
      out.push_back(u'.');
      i += t.length;
    } else if (styleToggleAt(body, i)) {
      i += 3;
    } else if (size_t n = escapedBreakLength(body, i)) {
      out.append(u"\r\n");
      i += n;
    } else {
      out.push_back(body[i++]);
    }
  }
  return out;
}

std::u16string chatMsgText(const ChatMsg& row) {
  switch (row.kind) {
    case ChatKind::LocalNotice:
    case ChatKind::ServerNotice: return chatPlainText(row.body);
    case ChatKind::Picture: return u"(" + row.senderName + u") [image]";
    default: return u"(" + row.senderName + u") " + chatPlainText(row.body);
  }
}

// Zero or less means the default of 10; otherwise the size is held to 8 to 30, so 3 gives 8.
int chatFontPoints(int fontSize) {
  if (fontSize <= 0) return 10;
  if (fontSize > 30) return 30;
  return fontSize < 9 ? 8 : fontSize;
}

int chatRowRank(const ChatMsg& row) { return std::clamp(row.roleRank, 0, 6); }

int32_t chatBodyTextColor(const ChatMsg& row) {
  // The warning colour wins even when the row has its own.
  if (row.kind == ChatKind::WarningUser) return kWarningTextColor;
  return row.hasTextColor ? row.textColor : 0;
}

std::string sourceBadgePicture(std::string_view sourceFlags) {
  // Tested first, so "P" wins when both marks are present.
  if (sourceFlags.find("\xCB\xAB") != std::string_view::npos) return "P";  // U+02EB
  if (sourceFlags.find('r') != std::string_view::npos) return "R";
  return {};
}

uint64_t assignRowId(ChatMsg& row) {
  // Starts at 1 because 0 marks a row without an id. The atomic counter gives rows on different
  // threads different ids.
  static std::atomic<uint64_t> next{1};
  if (row.localRowId == 0) row.localRowId = next.fetch_add(1);
  return row.localRowId;
}

std::string wheelResultText(int result) { return (result < 10 ? "0" : "") + std::to_string(result); }

bool wheelSpinning(const ChatMsg& row, uint64_t nowTick) {
  if (row.wheelStartTick == 0) return false;
  // The start may lie slightly ahead of now (the server may report a spin not yet begun).
  const int64_t passed = static_cast<int64_t>(nowTick - row.wheelStartTick);
  // A start 200 ms ahead gives -200, which counts as spinning; unsigned arithmetic would make it a
  // huge elapsed time.
  return passed < kWheelSpinMs;
}

}  // namespace app
