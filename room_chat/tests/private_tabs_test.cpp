// The conversation strip's rules: who may start a private chat, the encryption notice, cycling
// and the unread blink.
#include "room_chat/private_tabs.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "resources/language.h"
#include "room_state/room_model.h"

namespace {

using app::PrivateChatRefusal;

TEST(PrivateTabs, WhoMayStartAPrivateChat) {
  struct Case {
    const char* what;
    bool ownMayPrivate;
    const char* who;
    int rank;
    bool peerMayPrivate;
    std::optional<PrivateChatRefusal> refusal;
  } cases[] = {
      {"everybody may", true, "all", 0, true, std::nullopt},
      {"own private mute first", false, "none", 6, false, PrivateChatRefusal{"UnitMain_rsMPV", "UnitMain_rsMPVTT"}},
      {"members only, as a guest", true, "members", 0, true,
       PrivateChatRefusal{"UnitMain_rsPVTNA", "UnitMain_rsPVTNAT"}},
      {"members only, as a member", true, "members", 1, true, std::nullopt},
      {"admins only, as a member", true, "admins", 1, true,
       PrivateChatRefusal{"UnitMain_rsPVTNA2", "UnitMain_rsPVTNAT"}},
      {"admins only, as an admin", true, "admins", 2, true, std::nullopt},
      {"nobody", true, "none", 6, true, PrivateChatRefusal{"UnitMain_rsPVTNA3", "UnitMain_rsPVTNAT"}},
      {"a peer who may not", true, "all", 3, false, PrivateChatRefusal{"UnitMain_rsUTSPD", "UnitMain_rsUTSP"}},
  };
  for (const Case& c : cases) {
    app::Session own;
    own.sendPrivate = c.ownMayPrivate;
    app::RoomUser peer;
    peer.sendPrivate = c.peerMayPrivate;
    EXPECT_EQ(app::privateChatRefusal(own, c.who, c.rank, peer), c.refusal) << c.what;
  }
}

TEST(PrivateTabs, EncryptionNoticeIsFirstAndOnlyOnce) {
  app::PrivateTab tab;
  app::ChatMsg row;
  row.body = u"hello";
  tab.rows.push_back(row);
  EXPECT_TRUE(app::addEncryptionNotice(tab, u"10:00"));
  EXPECT_FALSE(app::addEncryptionNotice(tab, u"10:01"));
  ASSERT_EQ(tab.rows.size(), 2u);
  EXPECT_TRUE(tab.rows[0].encryptionNotice);
  EXPECT_TRUE(tab.rows[0].isPrivate);
  EXPECT_EQ(tab.rows[0].body.rfind(u"🔒 Messages and calls are now end-to-end encrypted.", 0), 0u);
  EXPECT_EQ(tab.rows[1].body, u"hello");
  app::uiLanguage = 1;
  EXPECT_EQ(app::encryptionNoticeText().rfind(u"🔒 أصبحت الرسائل", 0), 0u);
  app::uiLanguage = 0;
}

TEST(PrivateTabs, Cycling) {
  struct Case {
    int items, current, delta, selected;
  } cases[] = {
      {1, 0, 1, -1},                  // only "All": nothing
      {0, -1, 1, -1}, {3, 2, 1, 0},   // wraps to the public conversation
      {3, 0, -1, 2},  {3, -1, 1, 1},  // no selection counts as item 0
      {4, 1, 1, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::cycledItem(c.items, c.current, c.delta), c.selected)
        << c.items << " " << c.current << " " << c.delta;
}

TEST(PrivateTabs, BlinkStepsUntilReadInFront) {
  // In the background with an unread tab: flash and toggle the phase.
  auto t = app::blinkTick(false, 0, {false, true}, false);
  EXPECT_TRUE(t.flash);
  EXPECT_TRUE(t.modifiedHidden);
  EXPECT_FALSE(t.stop);
  t = app::blinkTick(false, 0, {false, true}, true);
  EXPECT_FALSE(t.modifiedHidden);
  // In front, the unread tab is the current one: it is read, nothing is left, the timer stops.
  t = app::blinkTick(true, 1, {false, true}, true);
  EXPECT_TRUE(t.clearCurrent);
  EXPECT_FALSE(t.flash);
  EXPECT_TRUE(t.stop);
  EXPECT_FALSE(t.modifiedHidden);
  // In front but another tab is unread: keep blinking.
  t = app::blinkTick(true, 1, {false, true, true}, false);
  EXPECT_FALSE(t.stop);
  EXPECT_TRUE(t.modifiedHidden);
  // The public item's mark does not keep the timer running.
  EXPECT_TRUE(app::blinkTick(true, 0, {true, false}, false).stop);
}

}  // namespace

namespace {

TEST(PrivateTabs, TrimmingKeepsTheEncryptionNotice) {
  app::RoomModel model;
  app::RoomUser peer;
  peer.id = "p1";
  peer.displayName = u"Peer";
  app::PrivateTab* tab = model.openPrivateTab(peer);
  ASSERT_NE(tab, nullptr);
  app::addEncryptionNotice(*tab, u"10:00");
  for (int i = 0; i < 600; ++i) {
    app::ChatMsg row;
    row.body = u"row " + app::utf8ToUtf16(std::to_string(i));
    model.addChatMessage("p1", std::move(row));
  }
  ASSERT_EQ(tab->rows.size(), app::kMaxConversationRows);
  EXPECT_TRUE(tab->rows.front().encryptionNotice);
  EXPECT_EQ(tab->rows[1].body, u"row 101");
  EXPECT_EQ(tab->rows.back().body, u"row 599");
}

// Capture protection: on at the selection of a private tab, kept while the public conversation
// is being shown again, off only once the view reports it rendered with the public one current.
TEST(ConversationStrip, CaptureProtectionLastsUntilThePublicRowsAreRendered) {
  app::ConversationStrip strip;
  strip.append("peer");
  EXPECT_FALSE(strip.captureProtected());
  EXPECT_FALSE(strip.rendered(""));  // nothing private was shown
  strip.select("peer");
  EXPECT_TRUE(strip.captureProtected());
  EXPECT_FALSE(strip.rendered("peer"));  // the private tab rendered: stays on
  strip.select("");
  EXPECT_TRUE(strip.captureProtected());  // the private rows may still be painted
  EXPECT_TRUE(strip.rendered(""));
  EXPECT_FALSE(strip.captureProtected());
  // Back to a private tab before the public one rendered: a late report changes nothing.
  strip.select("peer");
  strip.select("");
  strip.select("peer");
  EXPECT_FALSE(strip.rendered("peer"));
  EXPECT_TRUE(strip.captureProtected());
}

// Unread marks: which conversation a row marks, given what is on screen and whether the window is
// in front, and what clears them.
TEST(ConversationStrip, UnreadMarksFollowWhatIsOnScreen) {
  struct Case {
    const char* what;
    const char* rowFor;
    const char* current;
    bool inFront;
    bool marked;
  } cases[] = {
      {"public row, public on screen in front", "", "", true, false},
      {"public row, public current behind other windows", "", "", false, false},
      {"public row, a private tab current", "", "a", true, true},
      {"private row, its tab current in front", "a", "a", true, false},
      {"private row, its tab current behind other windows", "a", "a", false, true},
      {"private row, another tab current", "a", "b", true, true},
      {"private row, public current", "a", "", true, true},
      {"a conversation without item", "zz", "", true, false},
  };
  for (const Case& c : cases) {
    app::ConversationStrip strip;
    strip.append("a");
    strip.append("b");
    EXPECT_EQ(strip.rowArrived(c.rowFor, c.current, c.inFront), c.marked) << c.what;
    EXPECT_EQ(strip.marked(strip.itemOf(c.rowFor)), c.marked) << c.what;
  }
  app::ConversationStrip strip;
  strip.append("a");
  strip.rowArrived("a", "a", false);
  EXPECT_TRUE(strip.cameToFront("a"));  // back in front: the tab on screen is read
  EXPECT_FALSE(strip.marked(1));
  EXPECT_FALSE(strip.cameToFront("a"));
  strip.rowArrived("", "a", true);
  strip.select("");  // selecting clears its mark
  EXPECT_FALSE(strip.marked(0));
}

TEST(ConversationStrip, ItemsFollowTheTabsInStripOrder) {
  app::ConversationStrip strip;
  strip.append("a");
  strip.append("b");
  strip.append("a");  // once
  strip.append("c");
  EXPECT_EQ(strip.count(), 4);
  strip.rowArrived("c", "", true);
  strip.remove(2);  // "b"
  EXPECT_EQ(strip.keyOf(2), "c");
  EXPECT_EQ(strip.itemOf("c"), 2);
  EXPECT_TRUE(strip.marked(2));  // the mark moved with its item
  EXPECT_EQ(strip.itemOf("b"), -1);
  EXPECT_EQ(strip.itemOf(""), 0);
  EXPECT_EQ(strip.keyOf(0), "");
  EXPECT_EQ(strip.keyOf(9), "");
  strip.remove(0);  // the public item stays
  EXPECT_EQ(strip.count(), 3);
}

}  // namespace
