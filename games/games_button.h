// Where the room's games button goes beside the tab strip, and the strokes of its picture
// (portable; the Win32 button paints them).
#pragma once

#include <vector>

namespace app {

inline constexpr int kGamesButtonWidth = 88;
inline constexpr int kGamesButtonHeight = 48;
inline constexpr unsigned kGamesButtonBackground = 0xF4F6EF;  // COLORREF
inline constexpr unsigned kGamesButtonInk = 0x696F20;         // COLORREF

struct GamesRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const GamesRect&) const = default;
};

struct GamesButtonPlacement {
  int stripWidth = 0;  // the tab strip's new width
  GamesRect button;    // the button, in the strip parent's coordinates
};

// The strip narrows by 92 pixels (never below 100) and the button sits 4 pixels to its right.
GamesButtonPlacement placeGamesButton(int stripLeft, int stripTop, int stripWidth);

struct GamesGlyph {
  enum Kind { RoundRect, Line, Ellipse } kind;
  GamesRect box;  // a line runs from (left, top) to (right, bottom)
};

// The game-pad picture of a button at (x, y) with width w: a rounded body, a cross and two
// buttons; the caption goes below in captionBox.
std::vector<GamesGlyph> gamesButtonGlyphs(int x, int y, int w);
GamesRect gamesButtonCaptionBox(int x, int y, int w, int h);

}  // namespace app
