// The body markup of chat rows: emoji tokens, splitting, plain text, row ids and the wheel clock.
#include "room_chat/chat_rows.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace {

using app::BodyPiece;

// A token must begin exactly at pos, so "a[e7]" at 0 is a miss. The bracket form needs a
// lower-case e, and leading zeros drop out: "[e0007]" is code 7 but length 7. Code 0 and code 193
// are refused, while 192 and 324 pass.
TEST(ChatRows, EmojiTokens) {
  struct Case {
    const char16_t* text;
    // May equal the length of the text: ":5." at 3 must be a plain miss.
    size_t pos;
    bool found;
    int code;
    size_t length;
  } cases[] = {
      {u"[e7]", 0, true, 7, 4},      {u"[e192]", 0, true, 192, 6}, {u"[e0007]", 0, true, 7, 7},
      {u"[e324]x", 0, true, 324, 6}, {u"[e193]", 0, false, 0, 0},  {u"[e12345]", 0, false, 0, 0},
      {u"[E7]", 0, false, 0, 0},     {u"[e]", 0, false, 0, 0},     {u"[e7", 0, false, 0, 0},
      {u"[e0]", 0, false, 0, 0},     {u":5.", 0, true, 5, 3},      {u"x:12.", 1, true, 12, 4},
      {u"]:12.", 1, true, 12, 4},    {u"3:5.", 1, false, 0, 0},    {u":1234.", 0, false, 0, 0},
      {u":5", 0, false, 0, 0},       {u":.", 0, false, 0, 0},      {u":5.", 3, false, 0, 0},
      {u"a[e7]", 0, false, 0, 0},    {u":326.", 0, true, 326, 5},
  };
  for (const Case& c : cases) {
    app::EmojiToken t = app::parseEmojiToken(c.text, c.pos);
    SCOPED_TRACE(app::utf16ToUtf8(c.text));
    EXPECT_EQ(t.found, c.found);
    EXPECT_EQ(t.code, c.code);
    EXPECT_EQ(t.length, c.length);
  }
  EXPECT_EQ(app::countEmojiTokens(u"[e1][e2]:3."), 3);
  EXPECT_EQ(app::countEmojiTokens(u"[e1]2:3."), 1);  // the colon follows a digit
  EXPECT_EQ(app::countEmojiTokens(u"[e:2.]"), 1);    // ":2." inside a broken bracket form
  EXPECT_EQ(app::countEmojiTokens(u""), 0);
}

// Writes the pieces as one string, so that a single comparison checks their order, types and
// contents: "[e1] [e2]" becomes "S1T( )S2", S for a still emoji and E for an animated one. Text
// split in two would show as two T( ) groups.
std::u16string describe(const std::vector<BodyPiece>& pieces) {
  std::u16string out;
  for (const BodyPiece& p : pieces) {
    switch (p.type) {
      case BodyPiece::Type::Text: out += u"T(" + p.text + u")"; break;
      case BodyPiece::Type::Emoji: out += (p.still ? u"S" : u"E") + app::utf8ToUtf16(std::to_string(p.code)); break;
      case BodyPiece::Type::Break: out += p.loneReturn ? u"|r" : u"|"; break;
      case BodyPiece::Type::Style: out += u"^" + app::utf8ToUtf16(std::to_string(p.styleBit)); break;
    }
  }
  return out;
}

// The style bits are 1 for bold, 2 for italic and 4 for underline; opening and closing toggles
// give the same piece. Toggles are taken from the left: "^i^^U^x^^" gives ^2, then ^4, and the
// rest "x^^" stays text.
TEST(ChatRows, SplitBodyFollowsTheMarkup) {
  struct Case {
    const char16_t* body;
    const char16_t* pieces;
  } cases[] = {
      // At most four emoji; later tokens stay literal text.
      {u"[e1][e2][e3][e4][e5]:6.", u"E1E2E3E4T([e5]:6.)"},
      // Exactly two tokens: codes up to 48 are still, others not; three tokens animate.
      {u"[e1] [e2]", u"S1T( )S2"},
      {u"[e48] [e49]", u"S48T( )E49"},
      {u"[e1] [e2] [e3]", u"E1T( )E2T( )E3"},
      // Line feed, CR LF as one, lone CR, escaped forms (four characters as one).
      {u"a\nb\r\nc\rd\\ne\\r\\nf\\rg", u"T(a)|T(b)|T(c)|rT(d)|T(e)|T(f)|T(g)"},
      {u"a\\x\\", u"T(a\\x\\)"},
      // Toggles in either case; anything else with a caret is text.
      {u"^b^bold^B^ plain ^x^", u"^1T(bold)^1T( plain ^x^)"},
      {u"^i^^U^x^^", u"^2^4T(x^^)"},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(app::splitChatBody(c.body)), c.pieces) << app::utf16ToUtf8(c.body);
}

// Valid emoji tokens take the colon form, toggles vanish, and escaped breaks become CR LF while
// real breaks stay as they are. An invalid code such as "[e193]" is kept as typed.
TEST(ChatRows, PlainTextResolvesTheMarkup) {
  struct Case {
    const char16_t* body;
    const char16_t* plain;
  } cases[] = {
      {u"[e12] hi", u":12. hi"},
      {u"[e0012]", u":12."},
      {u"^b^x^I^y", u"xy"},
      {u"^x^", u"^x^"},
      {u"a\\nb\\r\\nc\\rd", u"a\r\nb\r\nc\r\nd"},
      {u"a\nb\rc", u"a\nb\rc"},
      {u"[e193] \\x", u"[e193] \\x"},
      {u"[e1][e2][e3][e4][e5][e6]", u":1.:2.:3.:4.:5.:6."},  // all tokens, not only four
      {u"عربي :5.", u"عربي :5."},
  };
  for (const Case& c : cases) EXPECT_EQ(app::chatPlainText(c.body), c.plain) << app::utf16ToUtf8(c.body);

  app::ChatMsg row;
  row.senderName = u"Sam";
  row.body = u"^b^hi^b^ [e3]";
  EXPECT_EQ(app::chatMsgText(row), u"(Sam) hi :3.");
  // The body is still set, yet a picture row gives "[image]" in its place; the two notice kinds
  // below drop the sender's name.
  row.kind = app::ChatKind::Picture;
  EXPECT_EQ(app::chatMsgText(row), u"(Sam) [image]");
  row.kind = app::ChatKind::LocalNotice;
  EXPECT_EQ(app::chatMsgText(row), u"hi :3.");
  row.kind = app::ChatKind::ServerNotice;
  EXPECT_EQ(app::chatMsgText(row), u"hi :3.");
  row.kind = app::ChatKind::Broadcast;
  EXPECT_EQ(app::chatMsgText(row), u"(Sam) hi :3.");
}

// Zero and negative sizes give the default of 10 points; others are held between 8 and 30. Pixels
// are points times 4/3, rounded to the nearest: 11 points is 14.67, so 15.
TEST(ChatRows, FontSizes) {
  struct Case {
    int fontSize, points, pixels;
  } cases[] = {{0, 10, 13}, {-4, 10, 13}, {5, 8, 11}, {8, 8, 11}, {9, 9, 12}, {11, 11, 15}, {30, 30, 40}, {31, 30, 40}};
  for (const Case& c : cases) {
    app::ChatMsg row;
    row.fontSize = c.fontSize;
    EXPECT_EQ(app::chatFontPoints(c.fontSize), c.points) << c.fontSize;
    EXPECT_EQ(row.fontPixels(), c.pixels) << c.fontSize;
  }
}

// Id 0 means none assigned yet. The first assignRowId stores an id in the row, a second call
// returns the same one, and a later row gets a higher id.
TEST(ChatRows, NewRowsAndIds) {
  app::ChatMsg a;
  EXPECT_EQ(a.localRowId, 0u);
  EXPECT_EQ(a.layoutWidth, -1);
  EXPECT_EQ(a.picture, nullptr);
  const uint64_t id = app::assignRowId(a);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(app::assignRowId(a), id);
  EXPECT_EQ(a.localRowId, id);

  // A copy shares the picture and keeps the layout and the id.
  a.picture = reinterpret_cast<vcl::Bitmap*>(&a);
  a.layout.push_back(app::ChatLayoutItem{});
  a.layout.back().text = u"x";
  app::ChatMsg b = a;
  // The pointer holds the address of the row itself, not of a bitmap, so it may be compared but
  // not read through.
  EXPECT_EQ(b.picture, a.picture);
  ASSERT_EQ(b.layout.size(), 1u);
  EXPECT_EQ(b.layout[0].text, u"x");
  EXPECT_EQ(b.localRowId, id);
  b.picture = nullptr;  // the destructor never frees it in any case

  app::ChatMsg c;
  EXPECT_GT(app::assignRowId(c), id);
}

TEST(ChatRows, NativeBodyColour) {
  app::ChatMsg row;
  row.textColor = 0x123456;
  EXPECT_EQ(app::chatBodyTextColor(row), 0);  // not chosen by the sender
  row.hasTextColor = true;
  EXPECT_EQ(app::chatBodyTextColor(row), 0x123456);
  row.kind = app::ChatKind::WarningUser;
  EXPECT_EQ(app::chatBodyTextColor(row), 0x0000C8);
}

// The two-byte mark wins over an "r" beside it, and the "r" counts in lower case only.
TEST(ChatRows, SourceBadgeAndWheelClock) {
  EXPECT_EQ(app::sourceBadgePicture("\xCB\xAB"), "P");
  EXPECT_EQ(app::sourceBadgePicture("r\xCB\xAB"), "P");
  EXPECT_EQ(app::sourceBadgePicture("xr"), "R");
  EXPECT_EQ(app::sourceBadgePicture("R"), "");
  EXPECT_EQ(app::sourceBadgePicture(""), "");

  EXPECT_EQ(app::wheelResultText(7), "07");
  EXPECT_EQ(app::wheelResultText(42), "42");
  EXPECT_EQ(app::wheelResultText(100), "100");

  app::ChatMsg row;
  row.wheelResult = 7;
  EXPECT_FALSE(app::wheelSpinning(row, 1000));
  row.wheelStartTick = 1000;
  struct Case {
    // The spin lasts 4000 ms from the start tick, end excluded: 1000 + 4000 = 5000 no longer
    // spins. At 500 the start lies ahead; a bare unsigned 500 - 1000 would wrap to a huge elapsed
    // time and read as finished.
    uint64_t now;
    bool spinning;
  } cases[] = {{1000, true}, {4999, true}, {5000, false}, {900000, false}, {500, true}};  // 500: begins later
  for (const Case& c : cases) EXPECT_EQ(app::wheelSpinning(row, c.now), c.spinning) << c.now;
}

}  // namespace
