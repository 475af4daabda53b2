// Native chat layout: segments, line breaking, direction, bidi order and row heights, measured
// with a fixed-width fake (7 pixels a character, cell height 13).
#include "room_chat/chat_layout.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "graphics/color.h"

namespace {

using app::ChatSegment;
using Type = ChatSegment::Type;

// Characters are 7 pixels wide (a surrogate pair counts once); bidi levels: Arabic letters are
// right to left, Latin letters and digits left to right, everything else takes the base level.
struct FakeMeasure : app::ChatMeasure {
  static int chars(std::u16string_view t) {
    int n = 0;
    for (char16_t c : t) n += (c >= 0xDC00 && c <= 0xDFFF) ? 0 : 1;
    return n;
  }
  int fontHeight(int) override { return 13; }
  int textWidth(std::u16string_view t, int, int) override { return 7 * chars(t); }
  size_t fitCount(std::u16string_view t, int, int, int width) override {
    return std::min(t.size(), static_cast<size_t>(std::max(width, 0) / 7));
  }
  bool bidiLevels(std::u16string_view t, bool rtl, std::vector<uint8_t>& levels) override {
    levels.assign(t.size(), rtl ? 1 : 0);
    for (size_t i = 0; i < t.size(); ++i) {
      const char16_t c = t[i];
      if (vcl::hasRtlText(std::u16string_view(&t[i], 1))) {
        levels[i] = 1;
      } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) {
        levels[i] = rtl ? 2 : 0;
      }
    }
    // Neutrals between two runs of one level take it.
    for (size_t i = 1; i + 1 < t.size(); ++i) {
      if (t[i] == u' ' && levels[i - 1] == levels[i + 1]) levels[i] = levels[i - 1];
    }
    return true;
  }
  int noticeTextHeight(std::u16string_view t, int width) override {
    const int perLine = std::max(width / 7, 1);
    return 16 * std::max(1, (chars(t) + perLine - 1) / perLine);
  }
  int linkHeight() override { return 16; }
  void pictureSize(const app::ChatMsg& row, int& w, int& h) override {
    w = row.pictureFailed ? 0 : pictureWidth;
    h = row.pictureFailed ? 0 : pictureHeight;
  }
  int pictureWidth = 0, pictureHeight = 0;
};

app::ChatMsg textRow(std::u16string body) {
  app::ChatMsg row;
  row.body = std::move(body);
  return row;
}

std::vector<app::ChatLayoutItem> measure(app::ChatMsg& row, int width = 400) {
  FakeMeasure m;
  app::measureChatRow(row, m, width, {false, width + 60});
  return row.layout;
}

TEST(ChatLayout, Segments) {
  auto s = app::splitChatText(u"  a   b\tc\r\nd ^b^e^B^ [e1] x\\ny ^x^", 0);
  std::vector<Type> types;
  for (auto& seg : s) types.push_back(seg.type);
  EXPECT_EQ(types, (std::vector<Type>{Type::Space, Type::Text, Type::Space, Type::Text, Type::Space, Type::Text,
                                      Type::Break, Type::Text, Type::Space, Type::Text, Type::Space, Type::Emoji,
                                      Type::Space, Type::Text, Type::Break, Type::Text, Type::Space, Type::Text}));
  EXPECT_EQ(s[9].text, u"e");
  EXPECT_EQ(s[9].style, 1);
  EXPECT_EQ(s.back().text, u"^x^");
  EXPECT_EQ(s.back().style, 0);
  // Bold rows start bold; a fifth token stays text; a pair of low codes is still.
  EXPECT_EQ(app::splitChatText(u"x", 1)[0].style, 1);
  auto five = app::splitChatText(u"[e1][e2][e3][e4][e5]", 0);
  ASSERT_EQ(five.size(), 5u);
  EXPECT_EQ(five[4].type, Type::Text);
  EXPECT_EQ(five[4].text, u"[e5]");
  EXPECT_FALSE(five[0].still);
  auto pair = app::splitChatText(u"[e1] [e2]", 0);
  EXPECT_TRUE(pair[0].still);
  EXPECT_TRUE(pair[2].still);
}

// Emoji typed as characters have no glyph in the body font: those of the emoji table become still
// pictures (beyond the four tokens too); other characters and broken pairs stay text.
TEST(ChatLayout, LiteralEmoji) {
  struct Case {
    std::u16string body;
    std::u16string shape;  // T<text> per text run, E<code> per emoji, _ per space
  };
  const Case cases[] = {
      {u"Test .. \U0001F604", u"TTest_T.._E3"},
      {u"a\U0001F600b", u"TaE1Tb"},
      {u"\u2764\uFE0F!", u"E210T!"},                   // the presentation selector belongs to the emoji
      {u"x\U0001F9FF", u"Tx\U0001F9FF"},               // no picture of it: text
      {u"\xD83D", u"T\xD83D"},                         // a lone high surrogate
      {u"\xD83D\xDE00\xDE00", u"E1T\xDE00"},           // and a stray low one after a pair
      {u"[e1][e2][e3][e4]\U0001F600", u"E1E2E3E4E1"},  // not counted among the tokens
  };
  for (const Case& c : cases) {
    std::u16string shape;
    for (const auto& seg : app::splitChatText(c.body, 0)) {
      switch (seg.type) {
        case Type::Text: shape += u"T" + seg.text; break;
        case Type::Space: shape += u"_"; break;
        case Type::Emoji:
          shape += u"E" + app::utf8ToUtf16(std::to_string(seg.code));
          if (c.body[0] != u'[') {
            EXPECT_TRUE(seg.still);
          }
          break;
        case Type::Break: shape += u"|"; break;
      }
    }
    EXPECT_EQ(shape, c.shape) << app::utf16ToUtf8(c.body);
  }
  // Measured as a still picture of 28 pixels, like a still token.
  app::ChatMsg row;
  row.body = u"\U0001F600";
  auto items = measure(row);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].isObject);
  EXPECT_TRUE(items[0].still);
  EXPECT_EQ(items[0].width, 28);
}

TEST(ChatLayout, Direction) {
  EXPECT_TRUE(app::startsRightToLeft(u"123 \u0645\u0631\u062D\u0628\u0627 abc"));
  EXPECT_FALSE(app::startsRightToLeft(u"... abc \u0645"));
  EXPECT_FALSE(app::startsRightToLeft(u"123 !?"));
  EXPECT_EQ(app::wrapDirection(u"\u0645x"), u"\u202B\u200F\u0645x\u200F\u202C");
  EXPECT_EQ(app::wrapDirection(u"Sam"), u"\u202A\u200ESam\u200E\u202C");
  EXPECT_EQ(app::wrapDirection(u""), u"");
}

TEST(ChatLayout, VisualOrder) {
  EXPECT_EQ(app::visualOrder({0, 0, 0}), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(app::visualOrder({1, 1, 1}), (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(app::visualOrder({1, 2, 2, 1}), (std::vector<int>{3, 1, 2, 0}));
  EXPECT_EQ(app::visualOrder({0, 1, 1, 0}), (std::vector<int>{0, 2, 1, 3}));
}

TEST(ChatLayout, SpacesAndBreaks) {
  auto row = textRow(u"ab   cd");
  auto items = measure(row);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].x, 14 + 7);  // three blanks measure as one
  auto lead = textRow(u"   ab");
  EXPECT_EQ(measure(lead)[0].x, 0);  // no leading gap
  auto plain = textRow(u"ab");
  auto broken = textRow(u"\n\nab");
  measure(plain);
  measure(broken);
  EXPECT_EQ(broken.textHeight - plain.textHeight, 2 * (13 + 3));
  EXPECT_EQ(plain.textHeight, 16);
  EXPECT_EQ(plain.height, 42);
  EXPECT_EQ(plain.layoutWidth, 400);
}

TEST(ChatLayout, LongWordsBreakWithoutSplittingPairs) {
  // 30 characters at 70 pixels: 10 a line.
  auto row = textRow(std::u16string(30, u'w'));
  auto items = measure(row, 70);
  ASSERT_EQ(items.size(), 3u);
  for (auto& it : items) EXPECT_EQ(it.text.size(), 10u);
  EXPECT_EQ(items[2].y, 32 + 1);  // line top plus (16 - 13) / 2
  // Characters written as surrogate pairs (not emoji of the table, which become pictures): a piece
  // never ends between the two halves.
  std::u16string pairs;
  for (int i = 0; i < 12; ++i) pairs += u"x\U0001D400";
  auto emojiRow = textRow(pairs);
  for (int width : {21, 28, 35, 70}) {
    SCOPED_TRACE(width);
    std::u16string joined;
    for (auto& it : measure(emojiRow, width)) {
      ASSERT_FALSE(it.text.empty());
      EXPECT_FALSE(it.text.front() >= 0xDC00 && it.text.front() <= 0xDFFF);
      EXPECT_FALSE(it.text.back() >= 0xD800 && it.text.back() <= 0xDBFF);
      joined += it.text;
    }
    EXPECT_EQ(joined, pairs);
  }
  // A lone pair wider than the line stays whole.
  auto lone = textRow(u"\U0001D400\U0001D400");
  for (auto& it : measure(lone, 5)) EXPECT_EQ(it.text.size(), 2u);
}

TEST(ChatLayout, WrapsWordsAndEmoji) {
  // 28 + 7 + 28 + 7, then the emoji: 28 + 2 without the pack's video (52 with it).
  auto row = textRow(u"aaaa bbbb [e1]");
  auto items = measure(row, 80);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].y, items[0].y);
  EXPECT_TRUE(items[2].isObject);
  EXPECT_EQ(items[2].x, 1);
  EXPECT_GT(items[2].y, items[0].y);
  EXPECT_EQ(row.textHeight, 16 + items[2].height + 2);
}

TEST(ChatLayout, ArabicLineWithLatinWord) {
  // "مرحبا Sam يا" read right to left: the Arabic runs are placed right to left and the Latin
  // word keeps its letters.
  auto row = textRow(u"\u0645\u0631\u062D\u0628\u0627 Sam \u064A\u0627");
  auto items = measure(row);
  ASSERT_TRUE(row.rtl);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].text, u"\u0645\u0631\u062D\u0628\u0627");
  EXPECT_EQ(items[1].text, u"Sam");
  EXPECT_GT(items[0].x, items[1].x);
  EXPECT_GT(items[1].x, items[2].x);
  EXPECT_EQ(items[2].x, 0);
  // Arabic with trailing punctuation and an emoji: both end up on the left.
  auto punct = textRow(u"\u062A\u0633\u062A .. [e19]");
  auto p = measure(punct);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_GT(p[0].x, p[1].x);
  EXPECT_GT(p[1].x, p[2].x);
  EXPECT_TRUE(p[2].isObject);
  // An English line is not reordered.
  auto en = textRow(u"Test .. [e19]");
  auto e = measure(en);
  EXPECT_LT(e[0].x, e[1].x);
  EXPECT_LT(e[1].x, e[2].x);
}

TEST(ChatLayout, NoticeAndPictureHeights) {
  FakeMeasure m;
  app::ChatMsg notice;
  notice.kind = app::ChatKind::LocalNotice;
  notice.body = u"joined";
  app::measureChatRow(notice, m, 100, {false, 400});
  EXPECT_EQ(notice.height, std::max(16 - 7 + 15, 22));
  app::measureChatRow(notice, m, 100, {true, 400});
  EXPECT_EQ(notice.height, 35);
  notice.encryptionNotice = true;
  app::measureChatRow(notice, m, 100, {false, 400});
  EXPECT_EQ(notice.height, 16 + 16 - 7 + 15);

  EXPECT_EQ(app::chatPictureSize(800, 600, 1000).width, 280);
  EXPECT_EQ(app::chatPictureSize(800, 600, 1000).height, 210);
  EXPECT_EQ(app::chatPictureSize(100, 600, 1000).width, 40);
  EXPECT_EQ(app::chatPictureSize(100, 600, 1000).height, 240);
  EXPECT_EQ(app::chatPictureSize(100, 50, 60).width, 60);
  EXPECT_EQ(app::chatTextWidth(100), 60);
  EXPECT_EQ(app::chatTextWidth(600), 540);

  app::ChatMsg picture;
  picture.kind = app::ChatKind::Picture;
  app::measureChatRow(picture, m, 500, {false, 560});
  EXPECT_EQ(picture.height, 50);
  m.pictureWidth = 800;
  m.pictureHeight = 600;
  app::measureChatRow(picture, m, 500, {false, 560});
  ASSERT_EQ(picture.layout.size(), 1u);
  EXPECT_EQ(picture.layout[0].width, 280);
  EXPECT_EQ(picture.height, 240);
}

}  // namespace
