// The status strip's texts and decisions: title, talk panel, blocked glyphs, reconnect strip.
#include "room_state/room_texts.h"

#include <gtest/gtest.h>

#include "resources/language.h"

namespace {

// The first argument wins whenever it has text, and the second is used only when the first is
// empty; the window title follows the same rule behind its fixed prefix.
TEST(RoomTexts, TitleFallsBackToTheRoomName) {
  EXPECT_EQ(app::shownRoomName(u"", u"Cafe"), u"Cafe");
  EXPECT_EQ(app::shownRoomName(u"Big Cafe", u"Cafe"), u"Big Cafe");
  EXPECT_EQ(app::roomWindowTitle(u"", u"Cafe"), u"Ivra - Cafe");
  EXPECT_EQ(app::roomWindowTitle(u"Be kind", u"Cafe"), u"Ivra - Be kind");
}

TEST(RoomTexts, TalkPanelForHolderCountdownAndSharedMicrophone) {
  app::uiLanguage = 0;
  app::VoiceState v;
  v.holderId = "other";
  v.holderName = u"Nour";
  v.remainingSeconds = 65;
  v.updatedAt = 10000;
  struct Case {
    uint64_t now;
    const char16_t* time;
  } cases[] = {{10000, u"01:05"}, {10999, u"01:05"}, {11000, u"01:04"}, {75000, u"00:00"}, {900000, u"00:00"}};
  // The time left is remainingSeconds minus the whole seconds since updatedAt. At 10999 only 999
  // ms have passed, so 01:05 stays; at 11000 one second is gone. 75000 is exactly 65 s later, and
  // any later clock must stay at 00:00 instead of going below zero.
  for (const Case& c : cases) EXPECT_EQ(app::talkPanelView(v, "me", false, c.now).timeText, c.time) << c.now;

  app::TalkPanelView p = app::talkPanelView(v, "me", false, 10000);
  EXPECT_TRUE(p.otherHolds && p.showHolder && p.countingDown);
  EXPECT_FALSE(p.showOwnTime);
  EXPECT_EQ(p.holderCaption, u"Talking User : Nour");

  v.duplex = {"a", "b", "c"};
  // Four speakers: the three duplex ids plus the holder, who is not among them.
  EXPECT_EQ(app::talkPanelView(v, "me", false, 10000).holderCaption, u"Shared microphone 4");
  app::uiLanguage = 1;
  EXPECT_EQ(app::talkPanelView(v, "me", false, 10000).holderCaption, u"تحدث مشترك 4");
  // The language is global, so it goes back to 0 before the "Unlimited" text is compared below.
  app::uiLanguage = 0;

  // The own user holds it: the own timer shows, the holder buttons do not.
  p = app::talkPanelView(v, "other", false, 10000);
  EXPECT_FALSE(p.showHolder);
  EXPECT_TRUE(p.showOwnTime);
  EXPECT_EQ(p.ownTimeText, u"01:05");
  // remainingSeconds is still 65 here, so this shows that unlimited overrides a countdown that
  // would otherwise run.
  v.unlimited = true;
  p = app::talkPanelView(v, "other", false, 10000);
  EXPECT_EQ(p.timeText, u"Unlimited");
  EXPECT_EQ(p.ownTimeText, u"00:00");
  EXPECT_FALSE(p.countingDown);

  // Reconnecting hides the holder; without a holder nothing shows.
  p = app::talkPanelView(v, "me", true, 10000);
  EXPECT_TRUE(p.showReconnect);
  EXPECT_FALSE(p.showHolder);
  p = app::talkPanelView(app::VoiceState(), "me", false, 10000);
  EXPECT_FALSE(p.showHolder || p.showOwnTime);
  EXPECT_EQ(p.timeText, u"00:00");
}

// A false sendText, sendVoice or sendCamera blocks its glyph by itself. sendPublic and sendPrivate
// also need their mute in muteKinds, 1 and 2 here: without sendPrivate, 0 shows nothing and 2
// shows the private glyph.
TEST(RoomTexts, BlockedGlyphsTable) {
  struct Case {
    bool sendText, sendPublic, sendVoice, sendCamera, sendPrivate;
    int muteKinds;
    app::BlockedGlyphs expected;
  } cases[] = {
      {true, true, true, true, true, 0, {false, false, false, false}},
      {false, true, true, true, true, 0, {true, false, false, false}},
      {true, false, true, true, true, 0, {false, false, false, false}},  // needs the public-text mute too
      {true, false, true, true, true, 1, {true, false, false, false}},
      {true, true, false, true, true, 0, {false, true, false, false}},
      {true, true, true, false, true, 0, {false, false, true, false}},
      {true, true, true, true, false, 0, {false, false, false, false}},
      {true, true, true, true, false, 2, {false, false, false, true}},
  };
  for (const Case& c : cases) {
    app::Session s;
    s.sendText = c.sendText;
    s.sendPublic = c.sendPublic;
    s.sendVoice = c.sendVoice;
    s.sendCamera = c.sendCamera;
    s.sendPrivate = c.sendPrivate;
    app::BlockedGlyphs b = app::blockedGlyphs(s, c.muteKinds);
    EXPECT_EQ(b, c.expected);
    // any() must agree with the four fields, so a glyph added to the struct has to be added to
    // this expression too.
    EXPECT_EQ(b.any(), c.expected.text || c.expected.mic || c.expected.camera || c.expected.privateChat);
  }
  app::Session guest;
  EXPECT_EQ(app::sendPictureOpacity(guest), 80);
  guest.identityKind = "protected";
  EXPECT_EQ(app::sendPictureOpacity(guest), 255);
}

// The parts run reconnect, label3, attempts, with 6 pixels at both edges and 5 between parts. At
// 400, reconnect ends at 6+239=245, label3 spans 250 to 335, and attempts spans 340 to 394. When
// there is no room, widths stop at 0, though the attempts' left can still go negative.
TEST(RoomTexts, ReconnectStripLayout) {
  struct Case {
    int width;
    app::StripLayout expected;
  } cases[] = {
      // width: attempts left/width, label3 left/width, reconnect left/width
      {400, {340, 54, 250, 85, 6, 239}},
      {100, {77, 17, 43, 29, 6, 32}},
      {12, {6, 0, 6, 0, 6, 0}},
      {0, {-6, 0, 6, 0, 6, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(app::reconnectStripLayout(c.width), c.expected) << c.width;
  app::uiLanguage = 0;
  EXPECT_EQ(app::reconnectingText(), u"Reconnecting ...");
  EXPECT_EQ(app::attemptsText(12), u"12");
}

}  // namespace
