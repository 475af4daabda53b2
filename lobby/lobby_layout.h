// Geometry and colour rules of the lobby window that do not need a window: the client size for a
// screen size, the recolouring of the form's design colours and where the loading panel and its
// logo go.
#pragma once

#include <cstdint>

namespace app {

struct LobbySize {
  int width = 0, height = 0;
};

// The lobby's client size for a primary screen of cx x cy pixels.
LobbySize lobbyClientSize(int screenWidth, int screenHeight);

// The colour a control of the lobby form takes for its design colour (COLORREF values).
uint32_t lobbyRecolour(uint32_t color);

struct LobbyRect {
  int left = 0, top = 0, width = 0, height = 0;
};

// The loading panel over the client area, and its logo of imageWidth x imageHeight inside it.
LobbyRect loadingPanelBounds(int clientWidth, int clientHeight);
LobbyRect loadingLogoBounds(const LobbyRect& panel, int imageWidth, int imageHeight);

}  // namespace app
