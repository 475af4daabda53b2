/*
 * Computes the button's rectangle and the shapes of its picture as plain numbers, without drawing.
 */
#include "games/games_button.h"

#include <algorithm>

namespace app {

GamesButtonPlacement placeGamesButton(int stripLeft, int stripTop, int stripWidth) {
  GamesButtonPlacement p;
  // 92 is the button's 88 plus the gap of 4. A strip at 10 with width 500 shrinks to 408 and the
  // button spans 422 to 510, the strip's old right edge.
  p.stripWidth = std::max(stripWidth - 92, 100);
  const int left = stripLeft + p.stripWidth + 4;
  p.button = {left, stripTop, left + kGamesButtonWidth, stripTop + kGamesButtonHeight};
  return p;
}

std::vector<GamesGlyph> gamesButtonGlyphs(int x, int y, int w) {
  const int cx = x + w / 2;
  return {
      {GamesGlyph::RoundRect, {cx - 16, y + 4, cx + 16, y + 24}},
      {GamesGlyph::Line, {cx - 11, y + 14, cx - 1, y + 14}},
      {GamesGlyph::Line, {cx - 6, y + 9, cx - 6, y + 19}},
      {GamesGlyph::Ellipse, {cx + 5, y + 9, cx + 8, y + 12}},
      {GamesGlyph::Ellipse, {cx + 9, y + 15, cx + 12, y + 18}},
  };
}

GamesRect gamesButtonCaptionBox(int x, int y, int w, int h) { return {x, y + 27, x + w, y + h}; }

}  // namespace app
