// Painting of the splitter, the track bar and the marquee or progress bar; the system timers of
// the timer control.
#include <windows.h>

#include "graphics/font.h"
#include "toolkit/dib_surface_win32.h"
#include "toolkit/paint_math.h"
#include "toolkit/progress_marquee.h"
#include "toolkit/splitter.h"
#include "toolkit/timer_ctl.h"
#include "toolkit/track_bar.h"

namespace vcl {

void Splitter::paint(HDC dc, int x, int y) { fillRect(dc, x, y, x + width(), y + height(), effectiveColor()); }

void TrackBar::paint(HDC dc, int x, int y) {
  const int W = width(), H = height();
  fillRect(dc, x, y, x + W, y + H, effectiveColor());
  // Everything is placed around the middle row: with y = 0 and H = 30, c is 15, the channel spans
  // 13 to 17 and the thumb 5 to 25.
  const int c = y + H / 2;
  fillRect(dc, x + 6, c - 2, x + W - 6, c + 2, 0xD6D6D6);
  frameRect(dc, x + 6, c - 2, x + W - 6, c + 2, 0x9C9C9C);
  const int d = thumbOffset();
  fillRect(dc, x + d + 1, c - 10, x + d + 12, c + 10, 0xF0F0F0);
  frameRect(dc, x + d + 1, c - 10, x + d + 12, c + 10, pressed || hovered ? 0xD97A00 : 0xD77800);
}

void ProgressMarquee::paint(HDC dc, int x, int y) {
  const int W = width(), H = height();
  if (!marquee) {
    if (W < 3 || H < 3) return;
    PixelBuffer buffer(W, H);
    drawProgressBar(buffer.view(), Color, Position, Max);
    // The bar is drawn without regard to direction and then flipped as pixels, so drawProgressBar
    // needs no right-to-left case.
    if (rightToLeft) mirrorColumns(buffer.view());
    setPixelsToDc(dc, x, y, buffer.view());
    return;
  }
  const vcl::Color bg = backgroundColor();
  fillRect(dc, x, y, x + W, y + H, bg);
  if (!running) return;
  const MarqueeSpan s = marqueeSpan(W, MarqueeSize, phase);
  // The band fades in from background to Color up to middle, then back out to end; an empty half
  // is skipped.
  if (s.start < s.middle) gradientFill(dc, x + s.start, y, x + s.middle, y + H, bg, Color, false);
  if (s.middle < s.end) gradientFill(dc, x + s.middle, y, x + s.end, y + H, Color, bg, false);
}

namespace {
void CALLBACK timerProc(HWND, UINT, UINT_PTR id, DWORD) { timerTick(uintptr_t(id)); }
}  // namespace

// Without a window the system ignores the given 0 and picks the id itself; the returned value is
// what timerProc receives and stopSystemTimer needs, and 0 means failure.
uintptr_t startSystemTimer(unsigned milliseconds) { return uintptr_t(SetTimer(nullptr, 0, milliseconds, &timerProc)); }

void stopSystemTimer(uintptr_t id) { KillTimer(nullptr, UINT_PTR(id)); }

}  // namespace vcl
