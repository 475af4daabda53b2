// The private bar under Wine on a room window built offline: a group conversation on screen shows
// the bar in its default colours, and after the room's desktop theme arrives the bar takes the
// theme's panel colour and its buttons the accent with their two light shades; the bar stands
// between the chat and the composer through the composer's later layouts.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/json.h"
#include "graphics/bitmap.h"
#include "graphics/color.h"
#include "private_messaging/private_bar_win32.h"
#include "private_messaging/private_media_room_win32.h"
#include "resources/asset_pack.h"
#include "resources/language.h"
#include "room_chat/chat_view_win32.h"
#include "room_window/private_tabs_win32.h"
#include "room_window/room_chat_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/panels.h"

namespace {

constexpr const char* kGroupKey = "group:5b1f0c9e-2f43-4c7e-9d51-0c1e2a3b4c5d";

void pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// A room window built offline whose group conversation is on screen.
struct GroupOnScreen {
  std::unique_ptr<app::RoomWin> room;
  std::unique_ptr<app::PrivateMediaRoomPart> part;
  ~GroupOnScreen() {
    part.reset();
    room.reset();
  }
};

void showGroup(GroupOnScreen& g) {
  ASSERT_TRUE(vcl::loadAssetPack());
  vcl::startGraphics();
  vcl::installControlClasses();
  app::uiLanguage = 0;
  auto room = std::make_unique<app::RoomWin>();
  room->session.sessionId = "desktop";
  room->session.username = "Desktop";
  ASSERT_TRUE(room->buildFromForm(false));
  auto part =
      std::make_unique<app::PrivateMediaRoomPart>(*room, [](std::u16string_view t) { return std::u16string(t); });

  JsonValue groups;
  ASSERT_TRUE(app::parseJson(
      R"({"groups":[{"id":"5b1f0c9e-2f43-4c7e-9d51-0c1e2a3b4c5d","members":[{"id":"desktop","username":"Desktop"},)"
      R"({"id":"phone-a","username":"Maya"}],"owner":"phone-a","revision":1,"keys":{},"notes":[],"messages":[]}],)"
      R"("groupInvitations":[]})",
      groups));
  part->groups().applyGroupsState(groups, false);
  ASSERT_NE(room->model.findPrivateTab(kGroupKey), nullptr);
  room->tabStrip->select(kGroupKey);
  pump();
  g.room = std::move(room);
  g.part = std::move(part);
}

TEST(PrivateBarWine, TakesTheRoomThemeColoursOnceTheyArrive) {
  GroupOnScreen g;
  ASSERT_NO_FATAL_FAILURE(showGroup(g));
  app::RoomWin* room = g.room.get();
  app::PrivateBar& bar = g.part->bar();
  ASSERT_TRUE(bar.panel() && bar.addButton() && bar.leaveButton());
  EXPECT_EQ(bar.panel()->Color, vcl::rgb(235, 244, 241));
  EXPECT_EQ(bar.leaveButton()->ColorFrame, vcl::rgb(32, 111, 105));

  JsonValue theme;
  ASSERT_TRUE(
      app::parseJson(R"({"settings":{"desktopTheme":["#F0F0F0","#1E64C8","#C8D2DC","#101010","#0A3278"]}})", theme));
  room->applyDesktopTheme(theme);
  g.part->onHousekeepingTick();
  const vcl::Color accent = 0xC8641E, white = 0xFFFFFF;  // palette colour 1, as 0x00BBGGRR
  EXPECT_EQ(bar.panel()->Color, 0xDCD2C8u);              // palette colour 2
  for (vcl::GlossyBtn* b : {bar.addButton(), bar.leaveButton()}) {
    EXPECT_EQ(b->ColorFrame, accent) << b->name;
    EXPECT_EQ(b->Color, vcl::blendColor(accent, white, 80)) << b->name;
    EXPECT_EQ(b->ColorDown, vcl::blendColor(accent, white, 55)) << b->name;
  }
}

TEST(PrivateBarWine, StandsBetweenTheChatAndTheComposerThroughLaterLayouts) {
  GroupOnScreen g;
  ASSERT_NO_FATAL_FAILURE(showGroup(g));
  app::RoomWin* room = g.room.get();
  app::PrivateBar& bar = g.part->bar();
  vcl::Ctl* composerBar = room->form->findByName("txtBar");
  ASSERT_TRUE(bar.panel() && composerBar && room->chat && room->chat->view);
  app::ChatView* view = room->chat->view;
  auto placed = [&](const char* when) {
    EXPECT_TRUE(bar.panel()->Visible) << when;
    EXPECT_EQ(bar.panel()->top() + bar.panel()->height() + 2, composerBar->top()) << when;
    EXPECT_EQ(view->top() + view->height(), bar.panel()->top()) << when;
  };
  placed("shown");
  // The composer lays itself out again on every change of its text; the bar is refreshed again
  // on every change of the conversation.
  room->chat->layoutComposer();
  placed("after a composer layout");
  bar.refresh();
  placed("refreshed after it");
  room->tabStrip->select("");
  pump();
  EXPECT_FALSE(bar.panel()->Visible);
  EXPECT_EQ(view->top() + view->height() + 2, composerBar->top()) << "the main conversation";
  room->tabStrip->select(kGroupKey);
  pump();
  placed("shown again");
}

}  // namespace
