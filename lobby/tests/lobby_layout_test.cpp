// The lobby's size for a screen, its recolouring and the loading panel's geometry.
#include <gtest/gtest.h>

#include "lobby/lobby_layout.h"
#include "lobby/lobby_texts.h"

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
  // The same bytes as the first colour in reverse order stay as they are, so the byte order of the
  // argument matters.
  EXPECT_EQ(app::lobbyRecolour(0xCA6D9C), 0xCA6D9Cu);
  EXPECT_EQ(app::lobbyRecolour(0x696F20), 0x696F20u) << "applied twice it changes nothing more";
}

TEST(LobbyLayout, LoadingPanel) {
  app::LobbyRect panel = app::loadingPanelBounds(832, 621);
  EXPECT_EQ(panel.left, 8);
  EXPECT_EQ(panel.top, 29);
  // 832 less 8 on either side. The height is 621 less 29 above and 8 below.
  EXPECT_EQ(panel.width, 816);
  EXPECT_EQ(panel.height, 584);
  app::LobbyRect logo = app::loadingLogoBounds(panel, 180, 180);
  // Relative to the panel, not the window: (816 - 180) / 2.
  EXPECT_EQ(logo.left, 318);
  EXPECT_EQ(logo.top, 584 / 2 - 90 - 120);
  // A window narrower than the margins gives 0, not 10 - 16 = -6.
  EXPECT_EQ(app::loadingPanelBounds(10, 20).width, 0);
}

}  // namespace

namespace {

TEST(LobbyTexts, CountersTakeTheNounOfTheirNumber) {
  const std::u16string rlm = u"\u200F";
  struct Case {
    int n;
    // The Arabic noun follows the last two digits: 3 to 10 take the plural and 11 to 99 another
    // form, so 105 counts like 5 and 2136 like 36. 2 has a dual, while 0, 1 and 100 take the
    // singular.
    std::u16string users, rooms, usersAr, roomsAr;
  } cases[] = {
      {0, u"0 Users", u"0 Rooms", u"0 مستخدم", u"0 غرفة"},
      {1, u"1 User", u"1 Room", u"1 مستخدم", u"1 غرفة"},
      {2, u"2 Users", u"2 Rooms", u"2 مستخدمان", u"2 غرفتان"},
      {3, u"3 Users", u"3 Rooms", u"3 مستخدمين", u"3 غرف"},
      {10, u"10 Users", u"10 Rooms", u"10 مستخدمين", u"10 غرف"},
      {11, u"11 Users", u"11 Rooms", u"11 مستخدمًا", u"11 غرفة"},
      {99, u"99 Users", u"99 Rooms", u"99 مستخدمًا", u"99 غرفة"},
      {100, u"100 Users", u"100 Rooms", u"100 مستخدم", u"100 غرفة"},
      {105, u"105 Users", u"105 Rooms", u"105 مستخدمين", u"105 غرف"},
      {2136, u"2136 Users", u"2136 Rooms", u"2136 مستخدمًا", u"2136 غرفة"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::lobby_text::usersCount(c.n, false), c.users) << c.n;
    EXPECT_EQ(app::lobby_text::roomsCount(c.n, false), c.rooms) << c.n;
    // Arabic counts carry a right-to-left mark, so the number reads first wherever they are drawn.
    EXPECT_EQ(app::lobby_text::usersCount(c.n, true), rlm + c.usersAr) << c.n;
    EXPECT_EQ(app::lobby_text::roomsCount(c.n, true), rlm + c.roomsAr) << c.n;
  }
}

TEST(LobbyLayout, AWideUsersCountPushesTheRoomsCountRight) {
  struct Case {
    // The users text starts at 72, so a width of 73 ends at 145, just 6 before the icon's usual
    // 151. At 74 it ends at 146 and the icon moves to 152; the rooms text stays 30 after the icon.
    int usersWidth, usersRight, roomsIcon, roomsText;
  } cases[] = {
      {0, 151, 151, 181},   // the places of the row's look while the text fits
      {73, 151, 151, 181},  // ends 6 pixels before the rooms icon
      {74, 146, 152, 182},  // one pixel more moves both by one
      {92, 164, 170, 200},  // "305 مستخدمين" in Tahoma -12
      {-5, 151, 151, 181},
  };
  for (const Case& c : cases) {
    const app::CategoryCountsLayout l = app::categoryCountsLayout(c.usersWidth);
    EXPECT_EQ(l.usersTextLeft, 72);
    EXPECT_EQ(l.usersTextRight, c.usersRight) << c.usersWidth;
    EXPECT_EQ(l.roomsIconLeft, c.roomsIcon) << c.usersWidth;
    EXPECT_EQ(l.roomsTextLeft, c.roomsText) << c.usersWidth;
  }
}

}  // namespace
