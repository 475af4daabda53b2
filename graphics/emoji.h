// Emoji by number: the known codes, their display sizes, the frame timing of animated pictures
// and where a frame is drawn in a box. Portable; decoding and drawing are in emoji_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/win_handles.h"

namespace vcl {

// 1 to 192 in order, then the 20 higher codes (212 in all).
const std::vector<int>& emojiCodeTable();
bool isKnownEmoji(int code);
// The lowest known code whose picture shows the code point; 0 when none does.
int emojiCodeForCodePoint(char32_t codePoint);
// Code 1 to 192 with a video "A:E<code>" in the pack.
bool hasEmojiAsset(int code);
// Side of the emoji's square: 52 for lower codes with a video, else 0; 0 for unknown higher codes,
// 96 for 324, 52 for the others.
int emojiDisplaySize(int code);
int emojiDisplaySizeFor(int code, bool hasAsset);

// Frame delays of an animated picture.
struct FrameTiming {
  std::vector<int> delays;  // ms per frame
  int frameCount = 1;
  int totalMs = 100;

  // Every frame 100 ms, then the GIF delay property (one little-endian 32-bit value per frame, in
  // hundredths of a second; at least 20 ms) where it has a value for the frame.
  static FrameTiming fromGifDelays(int frameCount, const uint8_t* property, size_t propertyLength);
  // The frame shown at t ms (looping); 0 without frames or time.
  int frameAt(uint32_t t) const;
};

// Where an emoji frame is drawn: its content box scaled into the target box and centred, with the
// sway of codes 321 and 323 when animated.
struct EmojiPlacement {
  double x = 0, y = 0, width = 0, height = 0;
};
bool emojiAnimates(int code, bool animate);
EmojiPlacement placeEmoji(int code, bool animate, uint32_t t, int boxWidth, int boxHeight, int x, int y, int width,
                          int height);

// Grows box (right and bottom exclusive; empty when right <= left) by the pixels whose alpha is
// above 16 (ARGB, alpha in the top byte).
void growContentBox(Rect& box, const uint32_t* argb, int width, int height, int stride);

}  // namespace vcl
