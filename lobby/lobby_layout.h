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

// The second line of a category row, offsets from the row's left: the users count's text from 72,
// then the rooms icon (at 151) and the rooms count's text (at 181). A users text too wide for its
// place (a long plural such as "305 مستخدمين") moves the rooms icon and text right, so that they
// keep a gap of 6 pixels after it instead of being painted over.
struct CategoryCountsLayout {
  int usersTextLeft = 72, usersTextRight = 151, roomsIconLeft = 151, roomsTextLeft = 181;
};
CategoryCountsLayout categoryCountsLayout(int usersTextWidth);

}  // namespace app
