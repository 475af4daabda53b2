// Conversations as the chat shows them: trimming to 500 rows keeps a private conversation's
// encryption notice, and pausing holds rows until the pause ends.
#include <gtest/gtest.h>

#include "room/room_model.h"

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
  // The notice and 500 rows make 501, one over the limit, so exactly one row has to go. The
  // numbered senderId shows which one went.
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
  // Senders "0" to "500" were added, so losing the oldest leaves "1" in front.
  EXPECT_EQ(model.publicRows.front().senderId, "1");
}

// While paused, new rows collect in heldRows and the public log stays empty. Ending the pause
// moves them over at once, in order of arrival, and empties the held list.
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

// Four additions take three different ways: both voice notes are shown at once, the peer's text is
// held, and the text for the unknown tab is dropped.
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
  // A held row is stored with its conversation's key, which is how it finds its tab again when the
  // pause ends.
  EXPECT_EQ(model.heldRows[0].first, "peer");
  model.setChatPaused(false);
  ASSERT_EQ(tab->rows.size(), 2u);
  // The text was added before the note but stands after it, because released rows are appended
  // behind what was shown during the pause.
  EXPECT_EQ(tab->rows[1].senderId, "text");
  EXPECT_TRUE(model.heldRows.empty());
}

}  // namespace
