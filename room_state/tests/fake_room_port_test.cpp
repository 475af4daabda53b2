// The fake room that later subsystems are tested against behaves like the room where it matters:
// rows land in the model's conversations, deferred calls die with the window, closing stops sends.
#include "room_state/tests/fake_room_port.h"

#include <gtest/gtest.h>

namespace {

TEST(FakeRoomPort, ConversationsDeferredCallsAndClosing) {
  app::Session s;
  s.sessionId = "me";
  room_test::FakeRoomPort port(s);
  app::RoomPort& room = port;

  app::RoomUser peer;
  peer.id = "p";
  peer.displayName = u"Peer";
  app::PrivateTab* tab = room.openPrivateTab(peer);
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(room.openPrivateTab(peer), tab);  // found, not opened twice
  room.addNotice("p", u"hello", app::NoticeStyle::Information, app::ChatKind::LocalNotice);
  EXPECT_EQ(tab->rows.size(), 1u);
  EXPECT_EQ(tab->rows[0].nameColor, app::kNoticeColor);

  int ran = 0;
  room.deferCall([&] { ++ran; });
  port.runDeferred();
  EXPECT_EQ(ran, 1);
  room.deferCall([&] { ++ran; });
  port.destroy();
  port.runDeferred();
  EXPECT_EQ(ran, 1);

  // A nested modal loop is counted while it runs.
  int depthInside = -1;
  EXPECT_EQ(room.runModal([&] {
    depthInside = room.modalDepth();
    return 7;
  }),
            7);
  EXPECT_EQ(depthInside, 1);
  EXPECT_EQ(room.modalDepth(), 0);

  room.postJson("/api/v1/room/status", "{}");
  port.isClosing = true;
  room.postJson("/api/v1/room/status", "{}");
  room.showMessage(u"x", u"", "");
  EXPECT_EQ(port.posts.size(), 1u);
  EXPECT_TRUE(port.messages.empty());
  EXPECT_EQ(room.runModal([] { return 7; }), 0);  // a closing room runs none
  EXPECT_EQ(port.modalRuns, 1);
  room.closeConversation("p", true);
  EXPECT_EQ(room.findPrivateTab("p"), nullptr);
}

}  // namespace
