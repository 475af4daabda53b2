// The chat view under Wine: it starts its browser only once it has rows to show, so a window
// whose conversation is still empty starts none; a repaint, which copies remembered text runs and
// emoji, gives the pixels of the first paint, which drew them; and so does a copied video frame.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/text.h"
#include "graphics/animated_image.h"
#include "graphics/bitmap.h"
#include "graphics/dib_win32.h"
#include "graphics/emoji.h"
#include "graphics/font.h"
#include "resources/asset_pack.h"
#include "room_chat/chat_view_win32.h"
#include "room_chat/emoji_player_win32.h"
#include "toolkit/control_factory.h"
#include "toolkit/dib_surface_win32.h"
#include "toolkit/form.h"
#include "toolkit/panels.h"

namespace {

TEST(ChatViewBrowser, StartsOnlyWithRowsToShow) {
  vcl::loadAssetPack();
  vcl::startGraphics();
  vcl::installControlClasses();
  ASSERT_NE(vcl::findAsset("H:CHAT", nullptr), nullptr);
  auto form = std::make_unique<vcl::Form>();
  form->initBlank(u"Chat view", 320, 240, vcl::FormBorderStyle::Single, {});
  app::ChatView* view = app::addChatView(form.get(), 0, 0, 320, 240);
  ASSERT_TRUE(form->createWindow(nullptr));
  form->realignTree();
  form->realizeTree();

  std::vector<app::ChatMsg> rows;
  view->setMessages(&rows);
  view->relayout();
  view->refresh(false);
  EXPECT_EQ(view->browser, nullptr) << "an empty conversation starts no browser";

  app::ChatMsg row;
  row.senderName = u"Sender";
  row.body = u"Hello";
  rows.push_back(row);
  view->refresh(false);
  EXPECT_NE(view->browser, nullptr) << "the first row to show starts it";
  EXPECT_TRUE(view->pageLoading);

  view->setMessages(nullptr);
  form.reset();
}

// A white DIB in a memory context, and its pixels.
struct Canvas {
  static constexpr int kSide = 80;
  vcl::DibSurface surface{kSide, kSide};
  HDC dc = surface.dc();
  Canvas() { vcl::fillRect(dc, 0, 0, kSide, kSide, RGB(255, 255, 255)); }
  std::vector<uint32_t> pixels() {
    GdiFlush();
    const vcl::PixelBlock block = surface.block();
    std::vector<uint32_t> out(block.pixels, block.pixels + kSide * kSide);
    for (uint32_t& p : out) p &= 0xFFFFFF;
    return out;
  }
};

TEST(ChatViewPaint, RepaintMatchesFirstPaint) {
  vcl::loadAssetPack();
  vcl::startGraphics();
  vcl::installControlClasses();
  vcl::Panel parent;
  app::ChatView* view = app::addChatView(&parent, 0, 0, 400, 300);
  view->browserAllowed = false;
  // Arabic, English, styles, a still emoji pair and a selected row: nothing here moves with time.
  static const char16_t* bodies[] = {
      u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645 Sam\u060C \u0645\u0633\u0627\u0621\u064B",
      u"Hello ^b^friends^B^ and ^i^italic^I^ words [e3] [e4]",
      u"A longer English line that wraps over the width of the view more than once here",
  };
  std::vector<app::ChatMsg> rows(9);
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].senderName = i % 2 ? u"\u0633\u0627\u0631\u0629" : u"Sender";
    rows[i].timeText = u"12:34";
    rows[i].body = bodies[i % 3];
    rows[i].avatar = -1;
  }
  view->messages = &rows;
  view->relayout();
  view->scrollToBottom();
  view->selectionAnchor = view->selectionEnd = 7;
  std::vector<uint32_t> paints[2];
  for (std::vector<uint32_t>& pixels : paints) {
    uint32_t* bits = nullptr;
    HBITMAP bitmap = vcl::createDib(400, 300, &bits);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    view->paint(dc, 0, 0);
    GdiFlush();
    pixels.assign(bits, bits + 400 * 300);
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  view->messages = nullptr;
  size_t inked = 0;
  for (uint32_t p : paints[0]) inked += p != 0xFFFFFF;
  EXPECT_GT(inked, 5000u) << "the rows were painted";
  EXPECT_EQ(paints[0], paints[1]);
}

// A native chat view (no browser) of that size in the parent, with the pack, graphics and control
// classes started as the program starts them.
app::ChatView* nativeChatView(vcl::Panel& parent, int width, int height) {
  vcl::loadAssetPack();
  vcl::startGraphics();
  vcl::installControlClasses();
  app::ChatView* view = app::addChatView(&parent, 0, 0, width, height);
  view->browserAllowed = false;
  return view;
}

// The native encryption notice's "Learn more." opens the security page where it is painted, and
// nowhere else on the notice.
TEST(ChatViewNative, LearnMoreOfTheEncryptionNoticeOpensTheSecurityPage) {
  vcl::Panel parent;
  app::ChatView* view = nativeChatView(parent, 400, 200);
  std::vector<app::ChatMsg> rows(1);
  rows[0].kind = app::ChatKind::LocalNotice;
  rows[0].noticeStyle = app::NoticeStyle::Information;
  rows[0].encryptionNotice = true;
  rows[0].isPrivate = true;
  rows[0].body = u"Messages and calls are now end-to-end encrypted.";
  view->messages = &rows;
  view->relayout();
  std::vector<std::u16string> opened;
  view->onLinkOpen = [&opened](const std::u16string& url) { opened.push_back(url); };
  uint32_t* bits = nullptr;
  HBITMAP bitmap = vcl::createDib(400, 200, &bits);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  view->paint(dc, 0, 0);
  GdiFlush();
  // A pixel of the blue link text.
  int linkX = -1, linkY = -1;
  for (int y = 0; y < 200 && linkX < 0; ++y)
    for (int x = 0; x < 400; ++x) {
      const uint32_t p = bits[y * 400 + x];
      if (((p >> 16) & 0xFF) < 60 && ((p >> 8) & 0xFF) < 120 && (p & 0xFF) > 150) {
        linkX = x;
        linkY = y;
        break;
      }
    }
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
  ASSERT_GE(linkX, 0) << "the link is painted";
  view->contentMouseDown(200, 8, vcl::MouseButton::Left);  // the notice's text
  EXPECT_TRUE(opened.empty());
  view->contentMouseDown(linkX, linkY, vcl::MouseButton::Left);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].find(u"/security#how"), std::u16string::npos);
  view->messages = nullptr;
}

// A row painted by the native view into a white DIB of w x h: the pixels (0x00RRGGBB).
std::vector<uint32_t> paintRows(app::ChatView* view, int w, int h) {
  uint32_t* bits = nullptr;
  HBITMAP bitmap = vcl::createDib(w, h, &bits);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  view->paint(dc, 0, 0);
  GdiFlush();
  std::vector<uint32_t> pixels(bits, bits + size_t(w) * size_t(h));
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return pixels;
}

// The words of a native row are painted where the layout measured them: the blank between two
// words is one space wide (measured and drawn text used to differ, leaving double gaps).
TEST(ChatViewNative, WordsStandWhereTheyWereMeasured) {
  vcl::Panel parent;
  app::ChatView* view = nativeChatView(parent, 600, 120);
  for (const char16_t* body : {u"Welcome to Cafe, be kind and keep it friendly",
                               u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645 \u0641\u064A "
                               u"\u0627\u0644\u0645\u0642\u0647\u0649"}) {
    std::vector<app::ChatMsg> rows(1);
    rows[0].senderName = u"Sender";
    rows[0].body = body;
    view->messages = &rows;
    view->relayout();
    const std::vector<uint32_t> px = paintRows(view, 600, 120);
    const auto& items = rows[0].layout;
    ASSERT_GE(items.size(), 4u);
    // The body's origin: the first item's ink is at or right of its x.
    auto inkColumns = [&](int fromX, int toX, int& first, int& last) {
      first = -1;
      last = -1;
      for (int x = std::max(fromX, 0); x < std::min(toX, 600); ++x)
        for (int y = 20; y < 60; ++y)
          if (px[size_t(y) * 600 + size_t(x)] != 0xFFFFFF) {
            if (first < 0) first = x;
            last = x;
            break;
          }
    };
    // Items sorted left to right; the gap between the ink of neighbours is at most a space and
    // the glyphs' own bearings.
    std::vector<const app::ChatLayoutItem*> byX;
    for (const auto& it : items) byX.push_back(&it);
    std::sort(byX.begin(), byX.end(), [](auto a, auto b) { return a->x < b->x; });
    int origin = -1, dummy = 0;
    inkColumns(0, 600, origin, dummy);
    const int shift = origin - byX.front()->x;  // where x 0 of the body lies, give or take a bearing
    int worst = 0;
    for (size_t i = 1; i < byX.size(); ++i) {
      int a0 = 0, a1 = 0, b0 = 0, b1 = 0;
      inkColumns(shift + byX[i - 1]->x, shift + byX[i - 1]->x + byX[i - 1]->width + 2, a0, a1);
      inkColumns(shift + byX[i]->x - 2, shift + byX[i]->x + byX[i]->width, b0, b1);
      if (a1 >= 0 && b0 >= 0) worst = std::max(worst, b0 - a1);
    }
    EXPECT_LE(worst, 8) << app::utf16ToUtf8(body);
    view->messages = nullptr;
  }
}

// An emoji the room has no picture of is drawn from the fallback font, not as the missing-glyph
// box (a private-use character stands for the box).
TEST(ChatViewNative, AnEmojiWithoutPictureIsDrawnFromTheFallbackFont) {
  vcl::Panel parent;
  app::ChatView* view = nativeChatView(parent, 300, 80);
  std::vector<uint32_t> painted[2];
  const char16_t* bodies[] = {u"Nice \u2728", u"Nice \uE000"};
  for (int i = 0; i < 2; ++i) {
    std::vector<app::ChatMsg> rows(1);
    rows[0].senderName = u"Sender";
    rows[0].body = bodies[i];
    view->messages = &rows;
    view->relayout();
    painted[i] = paintRows(view, 300, 80);
    view->messages = nullptr;
  }
  EXPECT_NE(painted[0], painted[1]);
}

// An emoji typed as a character (a surrogate pair Tahoma has no glyph for) paints as the picture of
// the same emoji, not as an empty box: its cell is in colour and matches the picture drawn directly.
TEST(ChatViewPaint, LiteralEmojiPaintsItsPicture) {
  vcl::Panel parent;
  app::ChatView* view = nativeChatView(parent, 300, 120);
  std::vector<app::ChatMsg> rows(1);
  rows[0].senderName = u"Sender";
  rows[0].timeText = u"12:34";
  rows[0].body = u"Test .. \U0001F604";
  rows[0].avatar = -1;
  view->messages = &rows;
  view->relayout();
  ASSERT_FALSE(rows[0].layout.empty());
  const app::ChatLayoutItem emoji = rows[0].layout.back();
  ASSERT_TRUE(emoji.isObject);
  ASSERT_EQ(emoji.emoji, 3);
  ASSERT_EQ(emoji.width, 28);

  uint32_t* bits = nullptr;
  HBITMAP bitmap = vcl::createDib(300, 120, &bits);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  view->paint(dc, 0, 0);
  GdiFlush();
  view->messages = nullptr;
  // The body starts 39 pixels in and 20 below the row's top.
  const int cellX = 39 + emoji.x, cellY = 20 + emoji.y;
  auto cellOf = [&](const uint32_t* pixels) {
    std::vector<uint32_t> out;
    for (int y = 0; y < emoji.height; ++y) {
      for (int x = 0; x < emoji.width; ++x) out.push_back(pixels[(cellY + y) * 300 + cellX + x] & 0xFFFFFF);
    }
    return out;
  };
  const std::vector<uint32_t> cell = cellOf(bits);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);

  size_t coloured = 0;  // a glyph box is black and grey; the picture is yellow and brown
  for (uint32_t p : cell) {
    const int r = int(p >> 16) & 0xFF, g = int(p >> 8) & 0xFF, b = int(p) & 0xFF;
    if (std::max({r, g, b}) - std::min({r, g, b}) > 60) ++coloured;
  }
  EXPECT_GT(coloured, cell.size() / 3);

  // The same picture drawn alone at the same place on white (GDI+ smoothing depends on the place).
  bitmap = vcl::createDib(300, 120, &bits);
  dc = CreateCompatibleDC(nullptr);
  old = SelectObject(dc, bitmap);
  vcl::fillRect(dc, 0, 0, 300, 120, RGB(255, 255, 255));
  vcl::drawAnimatedEmoji(dc, 3, cellX, cellY, emoji.width, emoji.height, false);
  GdiFlush();
  const std::vector<uint32_t> expected = cellOf(bits);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
  EXPECT_EQ(cell, expected);
}

TEST(ChatViewEmoji, RepaintedVideoFrameMatchesDirectDraw) {
  vcl::loadAssetPack();
  vcl::startGraphics();
  ASSERT_TRUE(vcl::hasEmojiAsset(19));
  for (uint64_t t : {0u, 700u}) {
    Canvas first, copied, direct;
    ASSERT_TRUE(app::drawAnimatedEmoji(first.dc, 19, 10, 12, 52, 52, t));
    ASSERT_TRUE(app::drawAnimatedEmoji(copied.dc, 19, 10, 12, 52, 52, t));
    // A mark beside the emoji makes its region not plain: this one is decoded and drawn directly.
    vcl::fillRect(direct.dc, 8, 10, 9, 11, RGB(0, 0, 0));
    ASSERT_TRUE(app::drawAnimatedEmoji(direct.dc, 19, 10, 12, 52, 52, t));
    vcl::fillRect(direct.dc, 8, 10, 9, 11, RGB(255, 255, 255));
    const std::vector<uint32_t> expected = direct.pixels();
    EXPECT_NE(expected, Canvas().pixels()) << t;
    EXPECT_EQ(first.pixels(), expected) << t;
    EXPECT_EQ(copied.pixels(), expected) << t;
  }
}

}  // namespace
