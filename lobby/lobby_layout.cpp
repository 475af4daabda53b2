/*
 * Computes lobby sizes, positions and colours from its arguments alone, with no state and no
 * window.
 */
#include "lobby/lobby_layout.h"

#include <algorithm>

#include <algorithm>

namespace app {

// Width and height are chosen independently: a 1366 x 768 screen gives 1000 x 650.
LobbySize lobbyClientSize(int cx, int cy) {
  LobbySize s;
  if (cx < 1050)
    s.width = 800;
  else if (cx < 1200)
    s.width = 900;
  else if (cx <= 1350)
    s.width = 832;
  else
    s.width = 1000;
  if (cy < 700)
    s.height = 600;
  else if (cy < 1000)
    s.height = 650;
  else if (cy == 1000)
    s.height = 621;
  else
    s.height = 800;
  return s;
}

uint32_t lobbyRecolour(uint32_t color) {
  if (color == 0x9C6DCA) return 0x696F20;
  if (color == 0x7E53A2) return 0x54591A;
  return color;
}

LobbyRect loadingPanelBounds(int clientWidth, int clientHeight) {
  return {8, 29, std::max(0, clientWidth - 16), std::max(0, clientHeight - 37)};
}

// Centred across the panel and 120 pixels above its middle; top goes negative when the panel is
// too low for that.
LobbyRect loadingLogoBounds(const LobbyRect& panel, int imageWidth, int imageHeight) {
  LobbyRect r;
  r.width = imageWidth;
  r.height = imageHeight;
  r.left = (panel.width - imageWidth) / 2;
  r.top = panel.height / 2 - imageHeight / 2 - 120;
  return r;
}

CategoryCountsLayout categoryCountsLayout(int usersTextWidth) {
  CategoryCountsLayout l;
  constexpr int kGap = 6;
  const int usersEnd = l.usersTextLeft + std::max(usersTextWidth, 0);
  // A width up to 73 fits, as 72 + 73 + 6 = 151. A width of 90 ends at 162, so the shift is 168 -
  // 151 = 17, the icon moves to 168 and the rooms text to 198.
  if (usersEnd + kGap > l.roomsIconLeft) {
    const int shift = usersEnd + kGap - l.roomsIconLeft;
    l.usersTextRight = usersEnd;
    l.roomsIconLeft += shift;
    l.roomsTextLeft += shift;
  }
  return l;
}

}  // namespace app
