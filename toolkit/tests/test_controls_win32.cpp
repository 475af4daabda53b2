/*
 * Draws and counts for test forms and drives their windows through a real message queue.
 * setUpToolkit installs the factory that turns form class names into these controls, so it has to
 * run before a form naming them is loaded. Posted messages and one-shot timers are handled on the
 * calling thread, so a function given to after runs only while some loop dispatches, such as the
 * one in pumpFor.
 */
#include "toolkit/tests/test_controls_win32.h"

#include <objidl.h>
#include <gdiplus.h>

#include <map>
#include <memory>

#include "graphics/animated_image.h"
#include "graphics/bitmap.h"
#include "graphics/color.h"
#include "resources/asset_pack.h"
#include "resources/form_stream.h"
#include "resources/language.h"
#include "toolkit/form_hooks.h"

namespace vcltest {

// The counts live in replaceable handlers: a test that assigns its own onClick stops clicks from
// counting. The handlers capture this, so the box must not be moved or copied.
TestBox::TestBox() {
  onClick = [this](vcl::Ctl*) { ++clicks; };
  onDblClick = [this](vcl::Ctl*) { ++dblClicks; };
  onMouseDown = [this](vcl::Ctl*, int, int, vcl::MouseButton) { ++downs; };
  onMouseUp = [this](vcl::Ctl*, int, int, vcl::MouseButton) { ++ups; };
  onMouseEnter = [this](vcl::Ctl*) { ++enters; };
  onMouseLeave = [this](vcl::Ctl*) { ++leaves; };
  onContextClick = [this](vcl::Ctl*) { ++contexts; };
}

void TestBox::paint(HDC dc, int x, int y) {
  vcl::fillRect(dc, x, y, x + width(), y + height(), effectiveColor());
  if (Caption.empty()) return;
  vcl::Font f = effectiveFont();
  bool rtl = vcl::hasRtlText(Caption);
  RECT r{x + 6, y, x + width() - 6, y + height()};
  vcl::drawText(dc, Caption, r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (rtl ? DT_RIGHT | DT_RTLREADING : DT_LEFT),
                f.handle(), f.color);
}

void TestScroll::load(const vcl::FormNode& node) {
  ScrollCtl::load(node);
  Color = vcl::rgb(250, 250, 250);
  setContentHeight(Tag);
}

void TestScroll::paint(HDC dc, int x, int y) {
  vcl::fillRect(dc, x, y, x + width(), y + height(), Color);
  paintScrollBar(dc, x, y);
}

TestList::TestList() {
  onDrawItem = [this](vcl::VList*, HDC dc, const RECT& row, int index, bool, bool) {
    vcl::Font f = effectiveFont();
    std::wstring number = std::to_wstring(index + 1);
    // The digits are ASCII, so narrowing them one by one loses nothing; row 0 under the caption
    // Row reads "Row 1".
    std::u16string text = Caption + u" " + std::u16string(number.begin(), number.end());
    RECT r{row.left + 8, row.top, row.right - 8, row.bottom};
    bool rtl = vcl::hasRtlText(Caption);
    vcl::drawText(dc, text, r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (rtl ? DT_RIGHT | DT_RTLREADING : DT_LEFT),
                  f.handle(), 0);
  };
}

void TestList::load(const vcl::FormNode& node) {
  VList::load(node);
  setCount(Tag, false);
}

void TestIcons::load(const vcl::FormNode& node) {
  Ctl::load(node);
  // Only the name is kept here. resolveLinks turns it into a pointer, and until then paint draws
  // just the background.
  imagesName = vcl::propIdent(node, "Images");
}

void TestIcons::resolveLinks() {
  if (form && !imagesName.empty()) images = form->findImageList(imagesName);
}

void TestIcons::paint(HDC dc, int x, int y) {
  vcl::fillRect(dc, x, y, x + width(), y + height(), effectiveColor());
  if (!images) return;
  for (int i = 0; i < images->count(); ++i) images->draw(dc, i, x + 6, y + 6 + i * 30, 255);
}

void TestEmoji::paint(HDC dc, int x, int y) {
  vcl::fillRect(dc, x, y, x + width(), y + height(), effectiveColor());
  vcl::drawEmoji(dc, Tag, x + 4, y + 4, 52, 52, GetTickCount());
  // Tag 12 asks the pack for "E12". It starts at y + 64, clear of the animation above, which ends
  // at y + 56.
  vcl::blendBitmap(vcl::getPackBitmap("E" + std::to_string(Tag)), dc, x + 4, y + 64, 255, true);
  vcl::blendBitmap(vcl::getPackBitmap("U3"), dc, x + 4, y + 124, 255, false);
}

void TestNative::createWindow() {
  // The EDIT is a child window, so the form's own window must exist first; while hwnd is null,
  // syncWindow does nothing.
  if (!form || !form->hwnd) return;
  hwnd = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, width(), height(), form->hwnd,
                         HMENU(UINT_PTR(1000)), GetModuleHandleW(nullptr), nullptr);
  syncWindow();
}

void TestNative::syncWindow() {
  if (!hwnd) return;
  vcl::Ctl::Point o = formOffset();
  MoveWindow(hwnd, o.x, o.y, width(), height(), TRUE);
  // SW_SHOWNA shows the window without activating it, so placing the control does not pull
  // activation from another window.
  ShowWindow(hwnd, isShowing() ? SW_SHOWNA : SW_HIDE);
  EnableWindow(hwnd, isEnabledInTree());
}

void setUpToolkit() {
  static bool done = false;
  if (done) return;
  done = true;
  vcl::loadAssetPack();
  vcl::startGraphics();
  vcl::controlFactory() = [](const std::string& cls) -> vcl::Ctl* {
    if (cls == "TTestBox") return new TestBox;
    if (cls == "TTestGlass") return new TestGlass;
    if (cls == "TTestScroll") return new TestScroll;
    if (cls == "TTestList") return new TestList;
    if (cls == "TTestIcons") return new TestIcons;
    if (cls == "TTestEmoji") return new TestEmoji;
    return nullptr;
  };
}

bool pumpFor(int ms, const std::function<bool()>& done) {
  DWORD end = GetTickCount() + DWORD(ms);
  MSG msg;
  for (;;) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done && done()) return true;
    // The signed difference survives the tick counter's wrap: with end at 5 and the counter at
    // 0xFFFFFFF0 it is -21, so waiting goes on. At the deadline done is asked once more and
    // decides the result. With ms at 0 the queue is still drained once.
    if (int(GetTickCount() - end) >= 0) return done ? done() : true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

void post(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  PostMessageW(w, msg, wp, lp);
  pumpFor(0);
}

void mouse(HWND w, UINT msg, int x, int y, WPARAM keys) { post(w, msg, keys, MAKELPARAM(x, y)); }

namespace {
std::map<UINT_PTR, std::function<void()>>& pending() {
  static std::map<UINT_PTR, std::function<void()>> map;
  return map;
}
void CALLBACK fire(HWND, UINT, UINT_PTR id, DWORD) {
  // System timers repeat, so this one is killed on its first tick. The entry also leaves the map
  // before fn runs, which lets fn call after or pump messages without disturbing it.
  KillTimer(nullptr, id);
  auto it = pending().find(id);
  if (it == pending().end()) return;
  auto fn = std::move(it->second);
  pending().erase(it);
  fn();
}
}  // namespace

void after(int ms, std::function<void()> fn) {
  UINT_PTR id = SetTimer(nullptr, 0, UINT(ms), &fire);
  pending()[id] = std::move(fn);
}

bool Png::load(const std::wstring& path) {
  std::unique_ptr<Gdiplus::Bitmap> b(Gdiplus::Bitmap::FromFile(path.c_str()));
  if (!b || b->GetLastStatus() != Gdiplus::Ok) return false;
  width = int(b->GetWidth());
  height = int(b->GetHeight());
  pixels.assign(size_t(width) * size_t(height), 0);
  Gdiplus::Rect all(0, 0, width, height);
  Gdiplus::BitmapData data{};
  if (b->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) != Gdiplus::Ok) return false;
  for (int y = 0; y < height; ++y) {
    // Rows are copied singly because Stride is the distance between rows in the locked data and
    // may differ from width * 4, or be negative.
    memcpy(&pixels[size_t(y) * size_t(width)], static_cast<uint8_t*>(data.Scan0) + ptrdiff_t(y) * data.Stride,
           size_t(width) * 4);
  }
  b->UnlockBits(&data);
  return true;
}

std::wstring artifactDir() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"IVRA_ARTIFACT_DIR", buf, MAX_PATH);
  std::wstring dir;
  // The call returns 0 for an unset variable and the needed size when buf is too small, so both
  // cases take the temporary folder.
  if (n && n < MAX_PATH) {
    dir.assign(buf, n);
  } else {
    // Run by hand without the build tree's folder: the temporary folder, never the working one.
    n = GetTempPathW(MAX_PATH, buf);
    dir = std::wstring(buf, n < MAX_PATH ? n : 0) + L"ivra-artifacts";
  }
  CreateDirectoryW(dir.c_str(), nullptr);
  if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
  return dir;
}

}  // namespace vcltest
