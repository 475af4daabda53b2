// Timings of the native chat view under Wine: the layout of 500 mixed rows (Arabic, English,
// emoji, styles) at one width (the first layout, and the median of later ones of new rows, whose
// words the view has measured before), and painting one visible page into a DIB (the first paint,
// and the median of repaints, which draw remembered emoji and text runs), with their ratios to the
// budgets of 10 ms and 4 ms.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/dib_win32.h"
#include "resources/asset_pack.h"
#include "room_chat/bench/bench_timing.h"
#include "room_chat/chat_view_win32.h"
#include "room_chat/emoji_player_win32.h"
#include "toolkit/control_factory.h"
#include "toolkit/panels.h"

using bench::median;
using bench::nowMs;

namespace {

std::vector<app::ChatMsg> mixedRows() {
  static const char16_t* bodies[] = {
      u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645 \u0641\u064A \u0627\u0644\u0645\u0642\u0647\u0649 [e19]",
      u"Hello everyone, good evening ^b^friends^B^ :5.",
      u"\u0623\u0647\u0644\u0627\u064B Sam\u060C see you at 9 \u0645\u0633\u0627\u0621\u064B [e3] [e4]",
      u"A longer English line that wraps over the width of the view more than once when the view is narrow, "
      u"with https://example.org/menu and ^i^italic^I^ words",
  };
  std::vector<app::ChatMsg> rows(500);
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].senderName = u"Sender";
    rows[i].timeText = u"12:34";
    rows[i].body = bodies[i % 4];
    rows[i].avatar = -1;
  }
  return rows;
}

}  // namespace

int main() {
  vcl::loadAssetPack();
  vcl::startGraphics();
  vcl::installControlClasses();
  app::installEmojiPlayer();  // as the room does: the animated emoji are its videos
  vcl::Panel parent;
  app::ChatView* view = app::addChatView(&parent, 0, 0, 780, 520);
  view->browserAllowed = false;  // the native layout and painting
  std::vector<double> layout, paint;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = vcl::createDib(780, 520, nullptr);  // the form's back buffer is a DIB too
  HGDIOBJ old = SelectObject(dc, bitmap);
  for (int run = 0; run < 9; ++run) {
    std::vector<app::ChatMsg> rows = mixedRows();
    view->messages = &rows;
    const double t0 = nowMs();
    view->relayout();
    layout.push_back(nowMs() - t0);
    view->scrollToBottom();
    const double t1 = nowMs();
    view->paint(dc, 0, 0);
    paint.push_back(nowMs() - t1);
    view->messages = nullptr;
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  const double cold = layout.empty() ? 0 : layout.front();  // before the view measured any word
  const double l = median(layout), p = median(paint);
  const double coldPaint = paint.empty() ? 0 : paint.front();  // before any picture or run was remembered
  std::printf("BENCH chat-layout-500-rows-first-ms %.2f\n", cold);
  std::printf("BENCH chat-layout-500-rows-ms %.2f (ratio to 10 ms %.2f)\n", l, l / 10.0);
  std::printf("BENCH chat-paint-page-first-ms %.2f\n", coldPaint);
  std::printf("BENCH chat-paint-page-ms %.2f (ratio to 4 ms %.2f)\n", p, p / 4.0);
  return 0;
}
