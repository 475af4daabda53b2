// The body markup of chat rows (emoji tokens, style toggles, line breaks), shared by the native
// layout and the row HTML, and the plain-text form of a row for copying and reports. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "room_state/conversation.h"

namespace app {

// Only the first four emoji tokens of a body become emoji.
inline constexpr int kMaxBodyEmoji = 4;
// In a body of exactly two tokens, emoji up to this code are drawn still at this size.
inline constexpr int kMaxStillPairCode = 48;
inline constexpr int kStillEmojiSize = 28;

// Style bits of body text.
inline constexpr int kStyleBold = 1;
inline constexpr int kStyleItalic = 2;
inline constexpr int kStyleUnderline = 4;

struct EmojiToken {
  bool found = false;
  int code = 0;
  size_t length = 0;  // characters of the token
};

// One emoji token at pos: "[e" 1-4 digits "]" or ":" 1-3 digits "." (a ":" right after a digit
// starts none), the number being a known emoji code.
EmojiToken parseEmojiToken(std::u16string_view text, size_t pos);
// Tokens of a text, scanning left to right over each token found.
int countEmojiTokens(std::u16string_view text);

// Characters of an escaped line break at pos ("\r\n" written out is 4, "\n" or "\r" 2), else 0.
size_t escapedBreakLength(std::u16string_view text, size_t pos);
// The style bit of a toggle "^b^", "^I^", ... at pos, else 0.
int styleToggleAt(std::u16string_view text, size_t pos);

// A body split into what the renderers draw.
struct BodyPiece {
  enum class Type { Text, Emoji, Break, Style };
  Type type = Type::Text;
  std::u16string text;      // Text: the characters (later tokens stay literal here)
  int code = 0;             // Emoji
  bool still = false;       // Emoji: drawn still, 28 pixels square
  bool loneReturn = false;  // Break: a carriage return without its line feed
  int styleBit = 0;         // Style: the bit the toggle flips
};
// Line feeds, carriage returns (with a following line feed as one break) and the escaped forms
// all become breaks; the renderers decide what a lone carriage return does.
std::vector<BodyPiece> splitChatBody(std::u16string_view body);

// The body with its markup resolved: tokens as ":code.", toggles dropped, escaped breaks as CR LF.
std::u16string chatPlainText(std::u16string_view body);
// A row as plain text: notices their body, pictures "(name) [image]", others "(name) body".
std::u16string chatMsgText(const ChatMsg& row);

// The body font size in points the renderers use: unset 10, at most 30, below 9 it is 8.
int chatFontPoints(int fontSize);
// Rank clamped to the 0..6 of the row styles.
int chatRowRank(const ChatMsg& row);

// The body text colour of the native view: red for warning rows, else the sender's colour or black.
inline constexpr int32_t kWarningTextColor = 0x0000C8;  // #C80000
int32_t chatBodyTextColor(const ChatMsg& row);

// The pack picture of the sender's source badge ("P", "R") or empty.
std::string sourceBadgePicture(std::string_view sourceFlags);

// Gives the row its process-wide id once; later calls leave it. Returns the id.
uint64_t assignRowId(ChatMsg& row);

// Lucky wheel: the result as shown (two digits at least) and whether the spin still runs at now.
inline constexpr int64_t kWheelSpinMs = 4000;
std::string wheelResultText(int result);
bool wheelSpinning(const ChatMsg& row, uint64_t nowTick);

}  // namespace app
