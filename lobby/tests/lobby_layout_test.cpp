// The lobby's size for a screen, its recolouring and the loading panel's geometry.
#include <gtest/gtest.h>

#include "lobby/lobby_layout.h"

namespace {

TEST(LobbyLayout, ClientSizeForScreen) {
  struct Case {
    int cx, cy, width, height;
  } cases[] = {
      {1280, 1000, 832, 621}, {1920, 1080, 1000, 800}, {1024, 768, 800, 650}, {800, 600, 800, 600},
      {1049, 699, 800, 600},  {1050, 700, 900, 650},   {1199, 999, 900, 650}, {1200, 1001, 832, 800},
      {1350, 1000, 832, 621}, {1351, 1000, 1000, 621},
  };
  for (const Case& c : cases) {
    app::LobbySize s = app::lobbyClientSize(c.cx, c.cy);
    EXPECT_EQ(s.width, c.width) << c.cx << "x" << c.cy;
    EXPECT_EQ(s.height, c.height) << c.cx << "x" << c.cy;
  }
}

TEST(LobbyLayout, Recolour) {
  EXPECT_EQ(app::lobbyRecolour(0x9C6DCA), 0x696F20u);
  EXPECT_EQ(app::lobbyRecolour(0x7E53A2), 0x54591Au);
  EXPECT_EQ(app::lobbyRecolour(0xCA6D9C), 0xCA6D9Cu);
  EXPECT_EQ(app::lobbyRecolour(0x696F20), 0x696F20u) << "applied twice it changes nothing more";
}

TEST(LobbyLayout, LoadingPanel) {
  app::LobbyRect panel = app::loadingPanelBounds(832, 621);
  EXPECT_EQ(panel.left, 8);
  EXPECT_EQ(panel.top, 29);
  EXPECT_EQ(panel.width, 816);
  EXPECT_EQ(panel.height, 584);
  app::LobbyRect logo = app::loadingLogoBounds(panel, 180, 180);
  EXPECT_EQ(logo.left, 318);
  EXPECT_EQ(logo.top, 584 / 2 - 90 - 120);
  EXPECT_EQ(app::loadingPanelBounds(10, 20).width, 0);
}

}  // namespace
