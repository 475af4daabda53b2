// The emoticons picker's and the font tools' rules.
#include <gtest/gtest.h>

#include "room_chat/emoticon_picker.h"
#include "room_chat/font_tools.h"

namespace {

TEST(EmoticonPicker, PicksFillTheComposerAndTheLists) {
  app::Settings s;
  std::u16string text = u"hi ";
  for (int code : {5, 7, 5}) EXPECT_TRUE(app::applyPick(s, text, code, false));
  EXPECT_EQ(text, u"hi :5.:7.:5.");
  EXPECT_EQ(s.recentEmoji, (std::vector<int>{5, 7}));  // moved to the front, no duplicate
  EXPECT_EQ(s.emojiUseCounts[5], 2);
  EXPECT_TRUE(app::applyPick(s, text, 9, true));  // from the most-used tab: no count
  EXPECT_EQ(s.emojiUseCounts.count(9), 0u);
  EXPECT_EQ(s.recentEmoji.front(), 9);
  // Four tokens (either form) are the limit; removing one allows a pick again.
  EXPECT_FALSE(app::applyPick(s, text, 3, false));
  EXPECT_EQ(text, u"hi :5.:7.:5.:9.");
  text = u"[e12]:1.:2.";
  EXPECT_TRUE(app::applyPick(s, text, 3, false));
  EXPECT_FALSE(app::applyPick(s, text, 4, false));

  // The 49th distinct pick drops the oldest; counts stop at a million.
  app::Settings many;
  for (int code = 1; code <= 49; ++code) {
    std::u16string t;
    app::applyPick(many, t, code, false);
  }
  EXPECT_EQ(many.recentEmoji.size(), 48u);
  EXPECT_EQ(many.recentEmoji.front(), 49);
  EXPECT_EQ(many.recentEmoji.back(), 2);
  many.emojiUseCounts[3] = 1000000;
  std::u16string t;
  app::applyPick(many, t, 3, false);
  EXPECT_EQ(many.emojiUseCounts[3], 1000000);
}

TEST(EmoticonPicker, CellsTabsAndPlacement) {
  const std::vector<int> mostUsed = {12, 4};
  EXPECT_EQ(app::pickedCode(301, true, mostUsed), 12);
  EXPECT_EQ(app::pickedCode(302, true, mostUsed), 4);
  EXPECT_EQ(app::pickedCode(303, true, mostUsed), 0);  // past the list
  EXPECT_EQ(app::pickedCode(77, false, mostUsed), 77);

  EXPECT_EQ(app::pickerStartTab(-1, true), 1);
  EXPECT_EQ(app::pickerStartTab(-1, false), 0);
  EXPECT_EQ(app::pickerStartTab(3, true), 3);  // the tab the user chose stays
  EXPECT_EQ(app::pickerStartTab(6, false), 0);

  struct Case {
    const char* what;
    app::PickerRect room, work;
    int panel, x, y;
  };
  const Case cases[] = {
      {"right of the users panel", {0, 0, 1200, 800}, {0, 0, 1920, 1040}, 414, 440, 800 - 320 - 71},
      {"past the right edge", {1500, 0, 1900, 800}, {0, 0, 1920, 1040}, 414, 1920 - 360, 800 - 320 - 71},
      {"above the top", {0, 0, 800, 300}, {0, 20, 1920, 1040}, 0, 26, 20},
      {"past the bottom", {0, 700, 800, 1500}, {0, 0, 1920, 1040}, 0, 26, 1040 - 320},
      {"left of a second monitor", {-1900, 0, -1000, 800}, {-1920, 0, 0, 1040}, 0, -1874, 409},
  };
  for (const Case& c : cases) {
    int x = 0, y = 0;
    app::placePicker(c.room, c.panel, 360, 320, c.work, x, y);
    EXPECT_EQ(x, c.x) << c.what;
    EXPECT_EQ(y, c.y) << c.what;
  }
}

TEST(EmoticonPicker, KeysTypedOnThePickerEditTheComposer) {
  std::u16string t = u"ab\U0001F600";
  EXPECT_EQ(app::pickerKeyPress(t, 8), app::PickerKey::Edited);
  EXPECT_EQ(t, u"ab");  // the whole pair
  app::pickerKeyPress(t, 8);
  EXPECT_EQ(t, u"a");
  for (char16_t c : {char16_t(9), char16_t(0x0640)}) app::pickerKeyPress(t, c);
  EXPECT_EQ(t, u"a");
  app::pickerKeyPress(t, u'\u0628');
  EXPECT_EQ(t, u"a\u0628");
  EXPECT_EQ(app::pickerKeyPress(t, 13), app::PickerKey::Send);
  std::u16string empty;
  app::pickerKeyPress(empty, 8);
  EXPECT_TRUE(empty.empty());

  // At the limit nothing more goes in, and a pair never goes in half.
  std::u16string full(299, u'x');
  app::pickerKeyPress(full, 0xD83D);
  app::pickerKeyPress(full, 0xDE00);
  EXPECT_EQ(full.size(), 299u);
  app::pickerKeyPress(full, u'y');
  app::pickerKeyPress(full, u'z');
  EXPECT_EQ(full, std::u16string(299, u'x') + u"y");
  std::u16string room(298, u'x');
  app::pickerKeyPress(room, 0xD83D);
  app::pickerKeyPress(room, 0xDE00);
  EXPECT_EQ(room.size(), 300u);
  std::u16string stray = u"a";
  app::pickerKeyPress(stray, 0xDE00);  // a low half alone
  EXPECT_EQ(stray, u"a");
}

TEST(EmoticonPicker, WheelButtonColoursFollowTheRoomColour) {
  // Dark navy: 10 % toward black, frame 36 % toward white, white caption.
  app::WheelButtonColors dark = app::wheelButtonColors("#102040", 0xFFFFFF);
  EXPECT_EQ(dark.face, 0x391C0Eu);
  EXPECT_EQ(dark.frame, 0x847066u);
  EXPECT_EQ(dark.down, 0x341A0Du);
  EXPECT_EQ(dark.caption, 0xFFFFFFu);
  // A bad colour falls back to the form's; light white: 15 % toward white stays white.
  app::WheelButtonColors light = app::wheelButtonColors("#zz0000", 0xFFFFFF);
  EXPECT_EQ(light.face, 0xFFFFFFu);
  EXPECT_EQ(light.frame, 0xA3A3A3u);
  EXPECT_EQ(light.caption, 0u);
}

TEST(EmoticonPicker, RapidPressesCountWithinTheWindowOnly) {
  struct Step {
    uint64_t at;
    bool leftInside;
    int expected;
  };
  // 1100 ms window: two quick presses, the third at the edge, a late one restarts, a release
  // elsewhere resets, and the count goes on past three until the button's handler resets it.
  const Step steps[] = {{1000, true, 1}, {1500, true, 2}, {2600, true, 3}, {3701, true, 1}, {3800, false, 0},
                        {3900, true, 1}, {4000, true, 2}, {4100, true, 3}, {4200, true, 4}};
  app::RapidPressCounter counter;
  for (const Step& s : steps) EXPECT_EQ(counter.release(s.at, s.leftInside, 1100), s.expected) << s.at;
  counter.reset();
  EXPECT_EQ(counter.release(4300, true, 1100), 1);
  // A clock that went back counts as a late press.
  EXPECT_EQ(counter.release(100, true, 1100), 1);
}

TEST(FontTools, ReadableColoursSizesAndThePanel) {
  struct Case {
    uint32_t color;
    bool readable;
  };
  const Case colours[] = {{0xFFFFFF, false}, {0x00FFFF, false}, {0xE6E6E6, true}, {0x808080, true}, {0, true}};
  for (const Case& c : colours) EXPECT_EQ(app::isReadableTextColor(c.color), c.readable) << std::hex << c.color;

  EXPECT_EQ(app::steppedFontSize(30, 2), 30);
  EXPECT_EQ(app::steppedFontSize(8, -2), 8);
  EXPECT_EQ(app::steppedFontSize(10, -2), 8);
  EXPECT_EQ(app::steppedFontSize(22, 0), 10);
  EXPECT_EQ(app::steppedFontSize(10, 2), 12);

  // Grown to its children and moved back inside a small client area, never negative.
  app::PanelBounds b = app::fontPanelBounds({300, 200, 100, 40}, {{0, 0, 150, 30}, {10, 30, 60, 20}}, 400, 220);
  EXPECT_EQ(b.width, 152);
  EXPECT_EQ(b.height, 52);
  EXPECT_EQ(b.left, 248);
  EXPECT_EQ(b.top, 168);
  b = app::fontPanelBounds({50, 50, 300, 300}, {}, 200, 100);
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.top, 0);
}

}  // namespace
