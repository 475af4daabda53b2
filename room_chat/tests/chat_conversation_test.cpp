// Conversations as the chat shows them: trimming to 500 rows keeps a private conversation's
// encryption notice, and pausing holds rows until the pause ends.
#include <gtest/gtest.h>

#include "room_chat/private_typing.h"
#include "room_state/room_model.h"

namespace {

TEST(ChatConversation, TrimKeepsTheEncryptionNotice) {
  app::RoomModel model;
  app::RoomUser peer;
  peer.id = "peer";
  peer.displayName = u"Peer";
  app::PrivateTab* tab = model.openPrivateTab(peer);
  ASSERT_NE(tab, nullptr);
  app::ChatMsg notice;
  notice.kind = app::ChatKind::LocalNotice;
  notice.encryptionNotice = true;
  model.addChatMessage("peer", notice);
  for (int i = 0; i < 500; ++i) {
    app::ChatMsg row;
    row.body = std::u16string(u"row ") + static_cast<char16_t>(u'0' + i % 10);
    row.senderId = std::to_string(i);
    model.addChatMessage("peer", row);
  }
  ASSERT_EQ(tab->rows.size(), app::kMaxConversationRows);
  EXPECT_TRUE(tab->rows.front().encryptionNotice);
  EXPECT_EQ(tab->rows[1].senderId, "1");  // row 0 went, not the notice
  EXPECT_EQ(tab->rows.back().senderId, "499");

  // The public conversation simply drops its oldest row.
  for (int i = 0; i < 501; ++i) {
    app::ChatMsg row;
    row.senderId = std::to_string(i);
    model.addChatMessage("", row);
  }
  EXPECT_EQ(model.publicRows.size(), app::kMaxConversationRows);
  EXPECT_EQ(model.publicRows.front().senderId, "1");
}

TEST(ChatConversation, PauseHoldsRowsInOrder) {
  app::RoomModel model;
  model.setChatPaused(true);
  for (const char* id : {"a", "b"}) {
    app::ChatMsg row;
    row.senderId = id;
    model.addChatMessage("", row);
  }
  EXPECT_TRUE(model.publicRows.empty());
  EXPECT_EQ(model.heldRows.size(), 2u);
  model.setChatPaused(false);
  ASSERT_EQ(model.publicRows.size(), 2u);
  EXPECT_EQ(model.publicRows[0].senderId, "a");
  EXPECT_TRUE(model.heldRows.empty());
}

TEST(ChatConversation, PauseHoldsPrivateRowsButNotVoiceNotes) {
  app::RoomModel model;
  app::RoomUser peer;
  peer.id = "peer";
  app::PrivateTab* tab = model.openPrivateTab(peer);
  ASSERT_NE(tab, nullptr);
  model.setChatPaused(true);
  app::ChatMsg text;
  text.senderId = "text";
  app::ChatMsg note;
  note.kind = app::ChatKind::VoiceNote;
  note.senderId = "note";
  model.addChatMessage("peer", text);
  model.addChatMessage("peer", note);
  model.addChatMessage("", note);
  model.addChatMessage("gone", text);  // no such tab: nothing is held for it
  ASSERT_EQ(tab->rows.size(), 1u);
  EXPECT_EQ(tab->rows[0].senderId, "note");
  ASSERT_EQ(model.publicRows.size(), 1u);
  ASSERT_EQ(model.heldRows.size(), 1u);
  EXPECT_EQ(model.heldRows[0].first, "peer");
  model.setChatPaused(false);
  ASSERT_EQ(tab->rows.size(), 2u);
  EXPECT_EQ(tab->rows[1].senderId, "text");
  EXPECT_TRUE(model.heldRows.empty());
}

}  // namespace

namespace {

app::RoomUser user(const char* id, const char16_t* name) {
  app::RoomUser u;
  u.id = id;
  u.displayName = name;
  return u;
}

TEST(ChatConversation, PrivateTypingLine) {
  app::RoomModel model;
  model.users = {user("a", u"Alice"), user("b", u"Bob"), user("c", u"Carol")};
  EXPECT_EQ(app::updatePrivateTypingMarks(model, 1000, false), u"");

  // The latest mark wins while the public conversation is on screen; the others are counted.
  model.privateTypingUntil = {{"a", 9000}, {"b", 9500}};
  EXPECT_EQ(app::updatePrivateTypingMarks(model, 1000, false), u"Bob is typing privately\u2026 +1");
  // The current tab's peer wins over a later mark.
  model.currentTab = "a";
  EXPECT_EQ(app::updatePrivateTypingMarks(model, 1000, false), u"Alice is typing privately\u2026 +1");
  // A tab whose peer is not typing falls back to the latest mark.
  model.currentTab = "c";
  EXPECT_EQ(app::updatePrivateTypingMarks(model, 1000, true),
            u"Bob \u064A\u0643\u062A\u0628 \u0644\u0643 \u0628\u0627\u0644\u062E\u0627\u0635\u2026 +1");

  // Expired marks and marks of users who left are dropped.
  model.users.erase(model.users.begin() + 1);  // Bob left
  EXPECT_EQ(app::updatePrivateTypingMarks(model, 1000, false), u"Alice is typing privately\u2026");
  EXPECT_EQ(model.privateTypingUntil.count("b"), 0u);
  EXPECT_EQ(app::updatePrivateTypingMarks(model, 9000, false), u"");
  EXPECT_TRUE(model.privateTypingUntil.empty());
}

}  // namespace
