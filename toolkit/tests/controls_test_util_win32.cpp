/*
 * Gives the window tests a one-time toolkit start, lookups of windows and their texts, a plain
 * form to put controls on, simulated clicks and a picture of a form's pixels. The lookups pass
 * their state through the enumeration callbacks' LPARAM, and the rendering goes through the form's
 * own back buffer instead of the screen.
 */
#include "toolkit/tests/controls_test_util_win32.h"

#include <vector>

#include "core/net_client.h"
#include "graphics/bitmap.h"
#include "resources/asset_pack.h"
#include "toolkit/control_factory.h"
#include "toolkit/tests/test_controls_win32.h"

namespace ctltest {

void setUpControls() {
  static bool done = false;
  if (done) return;
  done = true;
  vcl::loadAssetPack();
  vcl::startGraphics();
  vcl::installControlClasses();
  net::init();
}

namespace {
struct Search {
  const wchar_t* title;
  const wchar_t* cls;
  HWND found = nullptr;
};
BOOL CALLBACK matchWindow(HWND w, LPARAM lp) {
  auto* s = reinterpret_cast<Search*>(lp);
  wchar_t text[256] = {}, cls[64] = {};
  GetWindowTextW(w, text, 256);
  GetClassNameW(w, cls, 64);
  // A null class name matches windows of whatever class.
  if (IsWindowVisible(w) && lstrcmpW(text, s->title) == 0 && (!s->cls || lstrcmpW(cls, s->cls) == 0)) {
    s->found = w;
    // Returning FALSE ends the enumeration, so the first match wins.
    return FALSE;
  }
  return TRUE;
}
BOOL CALLBACK collectText(HWND w, LPARAM lp) {
  wchar_t text[1024] = {};
  GetWindowTextW(w, text, 1024);
  *reinterpret_cast<std::wstring*>(lp) += text;
  *reinterpret_cast<std::wstring*>(lp) += L"|";
  return TRUE;
}
}  // namespace

HWND findThreadWindow(const wchar_t* title, const wchar_t* className) {
  Search s{title, className};
  EnumThreadWindows(GetCurrentThreadId(), &matchWindow, LPARAM(&s));
  return s.found;
}

std::wstring childTexts(HWND window) {
  std::wstring all;
  // Nested children are included. Buttons OK and Cancel give "OK|Cancel|".
  EnumChildWindows(window, &collectText, LPARAM(&all));
  return all;
}

void makeBlankForm(vcl::Form& form, int width, int height, HWND owner) {
  form.initBlank(u"Test", width, height, vcl::FormBorderStyle::None, {});
  form.Position = vcl::FormPosition::Designed;
  form.place(40, 40, width, height);
  form.createWindow(owner);
  // SW_SHOWNA shows the form without activating it.
  form.show(SW_SHOWNA);
  vcltest::pumpFor(10);
}

void click(HWND window, int x, int y) {
  vcltest::mouse(window, WM_MOUSEMOVE, x, y);
  vcltest::mouse(window, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
  vcltest::mouse(window, WM_LBUTTONUP, x, y);
}

Rendered render(vcl::Form& form) {
  Rendered r;
  form.ensureBackBuffer(form.width(), form.height());
  if (!form.backDc) return r;
  RECT all{0, 0, form.width(), form.height()};
  form.paintTo(form.backDc, all);
  // GDI may batch drawing calls, so they are flushed before the bitmap's memory is read directly.
  GdiFlush();
  DIBSECTION dib{};
  if (!GetObjectW(form.backBitmap, sizeof dib, &dib) || !dib.dsBm.bmBits) return r;
  r.width = form.backWidth;
  r.height = form.backHeight;
  const auto* bits = static_cast<const uint32_t*>(dib.dsBm.bmBits);
  r.pixels.assign(bits, bits + size_t(r.width) * size_t(r.height));
  // The top byte is not part of the colour and is cleared so that pixels compare equal.
  for (auto& p : r.pixels) p &= 0xFFFFFF;
  return r;
}

}  // namespace ctltest
