/*
 * Runs a Form as a Win32 window. windowProc ties the window to its Form through GWLP_USERDATA and
 * hands messages to handleMessage, which turns them into control calls, handler calls or default
 * processing. Mouse input goes through hitTest and sets hoveredCtl, capturedCtl and focusedCtl,
 * which decide who gets later moves, releases and keys. Windowless controls are painted into a
 * back buffer and copied to the screen, while messages from native children are routed through
 * nativeMap. The window class has to be registered before a window is created.
 */
#include <windows.h>
#include <commctrl.h>
#include <windowsx.h>

#include <set>
#include <string>
#include <type_traits>

#include "graphics/bitmap.h"
#include "graphics/color.h"
#include "graphics/dib_win32.h"
#include "toolkit/form.h"
#include "toolkit/form_hooks.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"
#include "toolkit/modal.h"
#include "toolkit/native.h"

static_assert(std::is_same_v<vcl::WParam, WPARAM> && std::is_same_v<vcl::LParam, LPARAM> &&
              std::is_same_v<vcl::LResult, LRESULT>);

namespace vcl {
namespace {

// Setting a timer id that the window already uses replaces that timer. Callers of setTimer have to
// avoid 2 and 3, because handleMessage takes those itself.
constexpr UINT_PTR kHintTimer = 2;
constexpr UINT_PTR kMarqueeTimer = 3;
const wchar_t kClassName[] = L"IvraForm";

// Some numbers share a cursor: -9 and -14 both give IDC_SIZEWE. An unlisted number gives null,
// which makes WM_SETCURSOR ask the parent. These cursors belong to the system and must not be
// destroyed.
HCURSOR systemCursor(int number) {
  LPCWSTR id = nullptr;
  switch (number) {
    case -2: id = IDC_ARROW; break;
    case -3: id = IDC_CROSS; break;
    case -4: id = IDC_IBEAM; break;
    case -6: id = IDC_SIZENESW; break;
    case -7: id = IDC_SIZENS; break;
    case -8: id = IDC_SIZENWSE; break;
    case -9: id = IDC_SIZEWE; break;
    case -10: id = IDC_UPARROW; break;
    case -11: id = IDC_WAIT; break;
    case -13: id = IDC_NO; break;
    case -14: id = IDC_SIZEWE; break;
    case -15: id = IDC_SIZENS; break;
    case -18: id = IDC_NO; break;
    case -19: id = IDC_APPSTARTING; break;
    case -20: id = IDC_HELP; break;
    case -21: id = IDC_HAND; break;
    case -22: id = IDC_SIZEALL; break;
    default: return nullptr;
  }
  return LoadCursorW(nullptr, id);
}

// Climbs while a control defers to its parent. A button with ParentShowHint set, on a panel with
// it clear, gets the panel's ShowHint.
bool effectiveShowHint(const Ctl* c) {
  while (c->ParentShowHint && c->parent) c = c->parent;
  return c->ShowHint;
}

void printNatives(Ctl* c, HDC dc) {
  if (!c->isShowing()) return;
  if (c->isNative()) {
    auto* n = static_cast<Native*>(c);
    if (n->hwnd) {
      Ctl::Point o = c->formOffset();
      int saved = SaveDC(dc);
      // WM_PRINT draws from the window's own origin, so the origin is moved to the control's place
      // on the form. The clip bounds below are then relative to the control.
      SetViewportOrgEx(dc, o.x, o.y, nullptr);
      // Four values of -2 together mean no clipping; if one differs, the four form a rectangle.
      if (!(n->clipLeft == -2 && n->clipTop == -2 && n->clipRight == -2 && n->clipBottom == -2)) {
        IntersectClipRect(dc, n->clipLeft, n->clipTop, n->clipRight, n->clipBottom);
      }
      SendMessageW(n->hwnd, WM_PRINT, WPARAM(dc), PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND);
      RestoreDC(dc, saved);
    }
  }
  for (auto& child : c->children) printNatives(child.get(), dc);
}

}  // namespace

std::function<void(Form*)>& marqueeTimerHandler() {
  static std::function<void(Form*)> handler;
  return handler;
}

// Brushes are shared, so callers must not delete them. The WM_CTLCOLOR cases rely on this: the
// system goes on using the brush after the message returns.
HBRUSH solidBrush(vcl::Color color) {
  static std::map<vcl::Color, HBRUSH> brushes;  // for the whole run
  auto it = brushes.find(color);
  if (it != brushes.end()) return it->second;
  HBRUSH b = CreateSolidBrush(color);
  brushes.emplace(color, b);
  return b;
}

// Expects the top left corner of control at x, y in dc. List order is drawing order, so later
// siblings cover earlier ones. A native child is skipped along with everything inside it.
void paintChildren(Ctl* control, HDC dc, int x, int y, const RECT& clip) {
  for (auto& child : control->children) {
    Ctl* c = child.get();
    if (!c->Visible || c->isNative()) continue;
    // With x 10, clientInset 2 and a child's left 5, the child starts at 17.
    RECT r{x + control->clientInset + c->left(), y + control->clientInset + c->top(), 0, 0};
    r.right = r.left + c->width();
    r.bottom = r.top + c->height();
    RECT inter;
    if (!IntersectRect(&inter, &r, &clip)) continue;
    int saved = SaveDC(dc);
    IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    c->paint(dc, r.left, r.top);
    paintChildren(c, dc, r.left, r.top, inter);
    RestoreDC(dc, saved);
  }
}

// The class names registered with the forms' window procedure (UI thread only).
static std::set<std::wstring>& formClasses() {
  static std::set<std::wstring> names;
  return names;
}

bool Form::registerWindowClass(const std::wstring& name) {
  const std::wstring cls = name.empty() ? std::wstring(kClassName) : name;
  if (formClasses().count(cls)) return true;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK, and onDblClick would not fire.
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &Form::windowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hIconSm = wc.hIcon;
  wc.hbrBackground = nullptr;
  wc.lpszClassName = cls.c_str();
  if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  formClasses().insert(cls);
  return true;
}

void Form::destroy() {
  if (destroying) return;
  destroying = true;
  leaveModalStack(this);
  if (hwnd) {
    HWND h = hwnd;
    // Clearing the link first makes windowProc give the teardown messages to DefWindowProcW, so
    // onDestroy doesn't run on this path, unlike a DestroyWindow from WM_CLOSE.
    SetWindowLongPtrW(h, GWLP_USERDATA, 0);
    hwnd = nullptr;
    DestroyWindow(h);
  }
  // The DC goes first because a bitmap can't be deleted while selected into one.
  if (backDc) DeleteDC(backDc);
  if (backBitmap) DeleteObject(backBitmap);
  backDc = nullptr;
  backBitmap = nullptr;
  ownedImageLists.clear();
  imageListMap.clear();
  ownedPopupMenus.clear();
  popupMenuMap.clear();
  onShow = nullptr;
  onClose = nullptr;
  onActivate = nullptr;
  onDeactivate = nullptr;
  onDestroy = nullptr;
  onDialogOpened = nullptr;
  onCloseQuery = nullptr;
  onFormResize = nullptr;
  onMessage = nullptr;
  onMouseWheel = nullptr;
  onAnyMouseDown = nullptr;
  onFormKeyDown = nullptr;
  onFormKeyPress = nullptr;
  Ctl::destroy();
}

// The class is checked before the read, as a foreign window may keep something else in
// GWLP_USERDATA.
Form* Form::fromWindow(HWND h) {
  if (!h) return nullptr;
  wchar_t cls[64] = {};
  if (!GetClassNameW(h, cls, 64) || !formClasses().count(cls)) return nullptr;
  return reinterpret_cast<Form*>(GetWindowLongPtrW(h, GWLP_USERDATA));
}

// The Form has to be passed as lpCreateParams when the window is created. Messages arriving before
// WM_NCCREATE find no Form and get default handling.
LRESULT CALLBACK Form::windowProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* f = static_cast<Form*>(cs->lpCreateParams);
    if (f) {
      SetWindowLongPtrW(h, GWLP_USERDATA, LONG_PTR(f));
      f->hwnd = h;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
  }
  auto* f = reinterpret_cast<Form*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  // This is the window's last message, so the links in both directions are dropped and the form
  // stops counting as modal.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(h, GWLP_USERDATA, 0);
    if (f) {
      if (f->hwnd == h) f->hwnd = nullptr;
      f->modalRunning = false;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
  }
  if (!f || f->destroying) return DefWindowProcW(h, msg, wParam, lParam);
  return f->handleMessage(msg, wParam, lParam);
}

// A new buffer starts without the old picture, so callers paint the area they read. They test
// backDc because creation can fail.
void Form::ensureBackBuffer(int width, int height) {
  if (backBitmap && backWidth == width && backHeight == height) return;
  if (backDc) DeleteDC(backDc);
  if (backBitmap) DeleteObject(backBitmap);
  backWidth = width;
  backHeight = height;
  backBitmap = createDib(width, height, nullptr);
  backDc = CreateCompatibleDC(nullptr);
  if (backDc && backBitmap) SelectObject(backDc, backBitmap);
}

void Form::paintTo(HDC dc, const RECT& update) {
  fillRect(dc, update.left, update.top, update.right, update.bottom, Color);
  paintChildren(this, dc, 0, 0, update);
}

void Form::show(int showCommand) {
  if (!hwnd) return;
  switch (Position) {
    case FormPosition::ScreenCenter: centerOver(nullptr); break;
    case FormPosition::OwnerCenter: centerOver(GetWindow(hwnd, GW_OWNER)); break;
    case FormPosition::Designed:
      SetWindowPos(hwnd, nullptr, left(), top(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    case FormPosition::SystemDefault: break;
  }
  syncNatives();
  ShowWindow(hwnd, showCommand);
  UpdateWindow(hwnd);
  if (onShow) onShow();
}

void Form::hide() {
  if (hwnd) ShowWindow(hwnd, SW_HIDE);
}

void Form::close() {
  if (hwnd) SendMessageW(hwnd, WM_CLOSE, 0, 0);
}

// Uses the primary monitor, taskbar included, when target is null or hidden. On a 1920 by 1080
// monitor an 800 by 600 window goes to 560, 240.
void Form::centerOver(HWND target) {
  if (!hwnd) return;
  RECT t{};
  if (target && IsWindowVisible(target)) {
    GetWindowRect(target, &t);
  } else {
    MONITORINFO mi{sizeof mi};
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
    t = mi.rcMonitor;
  }
  RECT w{};
  GetWindowRect(hwnd, &w);
  int x = t.left + ((t.right - t.left) - (w.right - w.left)) / 2;
  int y = t.top + ((t.bottom - t.top) - (w.bottom - w.top)) / 2;
  SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// AdjustWindowRectEx moves the edges outward, so left and top can turn negative and the outer size
// is the difference of the edges. FALSE means no menu bar.
void Form::setClientSize(int width, int height) {
  if (!hwnd) return;
  RECT r{0, 0, width, height};
  AdjustWindowRectEx(&r, DWORD(GetWindowLongW(hwnd, GWL_STYLE)), FALSE, DWORD(GetWindowLongW(hwnd, GWL_EXSTYLE)));
  SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::setTimer(unsigned id, unsigned milliseconds) {
  if (hwnd) SetTimer(hwnd, id, milliseconds, nullptr);
}

void Form::beginDragMove() {
  if (!hwnd) return;
  // The system's move loop needs the mouse. ReleaseCapture sends WM_CAPTURECHANGED while
  // capturedCtl is still set, so that case clears the control's pressed state, and a later button
  // release causes no click.
  ReleaseCapture();
  capturedCtl = nullptr;
  SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

bool Form::snapshot(const std::u16string& path) {
  if (!hwnd) return false;
  syncNatives();
  ensureBackBuffer(width(), height());
  if (!backDc) return false;
  RECT all{0, 0, width(), height()};
  paintTo(backDc, all);
  printNatives(this, backDc);
  // GDI may still hold batched drawing, which must reach the bitmap's memory before it is read.
  GdiFlush();
  return saveBitmapPng(backBitmap, path);
}

void Form::syncNatives() {
  if (hwnd) syncTree();
}

// The tooltip's one tool is known by hwnd and uId 1, so hideHint and showHintNow must fill in the
// same pair. TTF_TRACK leaves showing and placing to them.
void Form::ensureTooltip() {
  if (tooltip || !hwnd) return;
  tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0,
                            0, hwnd, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!tooltip) return;
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_TRACK | TTF_ABSOLUTE;
  ti.hwnd = hwnd;
  ti.uId = 1;
  ti.lpszText = const_cast<wchar_t*>(L"");
  SendMessageW(tooltip, TTM_ADDTOOLW, 0, LPARAM(&ti));
  SendMessageW(tooltip, TTM_SETMAXTIPWIDTH, 0, 320);
}

void Form::hideHint() {
  if (hwnd) KillTimer(hwnd, kHintTimer);
  if (tooltip) {
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = hwnd;
    ti.uId = 1;
    SendMessageW(tooltip, TTM_TRACKACTIVATE, FALSE, LPARAM(&ti));
  }
  tooltipCtl = nullptr;
}

void Form::showHintNow() {
  // Win32 timers repeat until killed, and the hint should come up once per hover.
  KillTimer(hwnd, kHintTimer);
  Ctl* c = hoveredCtl;
  if (!c || c->Hint.empty() || GetForegroundWindow() != hwnd) return;
  ensureTooltip();
  if (!tooltip) return;
  std::wstring text(c->Hint.begin(), c->Hint.end());
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = hwnd;
  ti.uId = 1;
  ti.lpszText = text.data();
  SendMessageW(tooltip, TTM_UPDATETIPTEXTW, 0, LPARAM(&ti));
  POINT pt{};
  GetCursorPos(&pt);
  SendMessageW(tooltip, TTM_TRACKPOSITION, 0, MAKELPARAM(pt.x + 12, pt.y + 20));
  SendMessageW(tooltip, TTM_TRACKACTIVATE, TRUE, LPARAM(&ti));
  tooltipCtl = c;
}

// target may be null. hoveredCtl changes before the callbacks, so they already see the new state,
// and the old control's leave precedes the new one's enter.
void Form::setHover(Ctl* target) {
  Ctl* old = hoveredCtl;
  hoveredCtl = target;
  hideHint();
  if (old) {
    old->hovered = false;
    old->pressed = false;
    if (!old->isNative() && old->onMouseLeave) old->onMouseLeave(old);
    old->hoverChanged();
  }
  if (target) {
    target->hovered = true;
    if (!target->isNative() && target->onMouseEnter) target->onMouseEnter(target);
    target->hoverChanged();
    if (!target->Hint.empty() && effectiveShowHint(target) && hwnd) SetTimer(hwnd, kHintTimer, 600, nullptr);
  }
  if (hwnd) {
    // Tracking ends once WM_MOUSELEAVE has been sent, so it is requested again here. mouseLeft
    // nulls hoveredCtl, which brings the next move over a control back through this method.
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, hwnd, 0};
    TrackMouseEvent(&tme);
  }
}

// A captured control gets the moves wherever the pointer is, so its coordinates can be negative or
// beyond its size. Hover waits until mouseRelease has ended the capture.
void Form::mouseMoveAt(int x, int y) {
  Ctl* target = capturedCtl ? capturedCtl : hitTest(x, y);
  if (!capturedCtl && target != hoveredCtl) setHover(target);
  if (target) {
    Point o = target->formOffset();
    target->mouseMove(x - o.x, y - o.y);
    if (target->onMouseMove) target->onMouseMove(target, x - o.x, y - o.y);
  }
}

void Form::mouseLeft() {
  if (hoveredCtl && !capturedCtl) {
    Ctl* old = hoveredCtl;
    hoveredCtl = nullptr;
    old->hovered = false;
    if (!old->isNative() && old->onMouseLeave) old->onMouseLeave(old);
    old->hoverChanged();
  }
  hideHint();
}

// The capture brings the release to this control even from outside the form. A double click
// arrives as down, up, double click, up: the third message runs mouseDown and onMouseDown before
// onDblClick, and the last up can click again.
void Form::mousePress(int x, int y, MouseButton button, bool doubleClick) {
  hideHint();
  Ctl* target = hitTest(x, y);
  if (onAnyMouseDown) onAnyMouseDown(target);
  if (!target) return;
  if (hwnd) SetFocus(hwnd);
  capturedCtl = target;
  focusedCtl = target->wantsKeyFocus() ? target : nullptr;
  if (hwnd) SetCapture(hwnd);
  if (button == MouseButton::Left) target->pressed = true;
  Point o = target->formOffset();
  target->mouseDown(x - o.x, y - o.y, button);
  if (target->onMouseDown) target->onMouseDown(target, x - o.x, y - o.y, button);
  if (doubleClick && button == MouseButton::Left && target->isEnabledInTree() && target->onDblClick)
    target->onDblClick(target);
  target->invalidate();
}

void Form::mouseRelease(int x, int y, MouseButton button) {
  Ctl* c = capturedCtl;
  if (!c) return;
  // Nulled before ReleaseCapture, whose WM_CAPTURECHANGED would otherwise be handled as a lost
  // capture.
  capturedCtl = nullptr;
  ReleaseCapture();
  c->pressed = false;
  Point o = c->formOffset();
  int rx = x - o.x, ry = y - o.y;
  c->mouseUp(rx, ry, button);
  if (c->onMouseUp) c->onMouseUp(c, rx, ry, button);
  c->invalidate();
  // A release outside the control causes no click. For a width of 80, rx 79 is inside and 80 is
  // not.
  bool inside = rx >= 0 && ry >= 0 && rx < c->width() && ry < c->height();
  if (inside) {
    if (button == MouseButton::Left) {
      c->click();
    } else if (button == MouseButton::Right) {
      if (c->onContextClick) c->onContextClick(c);
      // The nearest popupMenu on the way up wins, starting with the control itself.
      for (Ctl* p = c; p; p = p->parent) {
        if (p->popupMenu) {
          POINT pt{x, y};
          ClientToScreen(hwnd, &pt);
          p->popupMenu->popup(hwnd, pt.x, pt.y);
          break;
        }
      }
    }
  }
  mouseMoveAt(x, y);
}

// WM_MOUSEWHEEL carries screen coordinates, unlike the button and move messages. The delta goes to
// the hit control and its ancestors below the form, then to onMouseWheel even if nothing was hit.
void Form::mouseWheelAt(int screenX, int screenY, int delta) {
  POINT pt{screenX, screenY};
  if (hwnd) ScreenToClient(hwnd, &pt);
  for (Ctl* c = hitTest(pt.x, pt.y); c && c != this; c = c->parent) c->mouseWheel(delta);
  if (onMouseWheel) onMouseWheel(delta);
}

// onMessage comes first and replaces the handling below by returning true. In the cases, return
// ends the message here, while break passes it to DefWindowProcW.
LRESULT Form::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (onMessage) {
    LRESULT result = 0;
    if (onMessage(msg, wParam, lParam, result)) return result;
  }
  switch (msg) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT client;
      GetClientRect(hwnd, &client);
      ensureBackBuffer(client.right, client.bottom);
      if (backDc) {
        paintTo(backDc, ps.rcPaint);
        BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
               ps.rcPaint.bottom - ps.rcPaint.top, backDc, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_PRINTCLIENT: {
      RECT client;
      GetClientRect(hwnd, &client);
      paintTo(HDC(wParam), client);
      return 0;
    }
    case WM_MOUSEMOVE: mouseMoveAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;
    case WM_MOUSELEAVE: mouseLeft(); return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      const MouseButton button = msg == WM_RBUTTONDOWN   ? MouseButton::Right
                                 : msg == WM_MBUTTONDOWN ? MouseButton::Middle
                                                         : MouseButton::Left;
      mousePress(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), button, msg == WM_LBUTTONDBLCLK);
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      const MouseButton button = msg == WM_RBUTTONUP   ? MouseButton::Right
                                 : msg == WM_MBUTTONUP ? MouseButton::Middle
                                                       : MouseButton::Left;
      mouseRelease(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), button);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // lParam is the window gaining the capture. Losing it to another one drops the press without
      // a click.
      if (capturedCtl && HWND(lParam) != hwnd) {
        capturedCtl->pressed = false;
        capturedCtl->invalidate();
        capturedCtl = nullptr;
      }
      return 0;
    case WM_MOUSEWHEEL:
      mouseWheelAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), GET_WHEEL_DELTA_WPARAM(wParam));
      return 0;
    case WM_SETCURSOR:
      if (HWND(wParam) == hwnd && LOWORD(lParam) == HTCLIENT) {
        for (Ctl* c = hoveredCtl; c && c != this; c = c->parent) {
          // Cursor 0 leaves the choice to the parent. If no control below the form decides,
          // DefWindowProcW sets the class arrow.
          if (c->Cursor == 0) continue;
          if (HCURSOR cur = systemCursor(c->Cursor)) {
            SetCursor(cur);
            return TRUE;
          }
        }
      }
      break;
    case WM_KEYDOWN:
      // Keys go to the focused control, then the form handler, then the default. The control may
      // have been hidden since it got the focus.
      if (focusedCtl && focusedCtl->isShowing() && focusedCtl->keyDown(int(wParam))) return 0;
      if (onFormKeyDown && onFormKeyDown(int(wParam))) return 0;
      break;
    case WM_CHAR: {
      wchar_t ch = wchar_t(wParam);
      if (onFormKeyPress && onFormKeyPress(ch)) return 0;
      break;
    }
    case WM_TIMER:
      if (wParam == kHintTimer) {
        showHintNow();
        return 0;
      }
      if (wParam == kMarqueeTimer) {
        if (marqueeTimerHandler()) marqueeTimerHandler()(this);
        return 0;
      }
      break;
    case WM_COMMAND:
      // lParam is the control's window, and zero for menus and accelerators.
      if (lParam) {
        auto it = nativeMap.find(HWND(lParam));
        if (it != nativeMap.end()) {
          if (it->second->onCommand(HIWORD(wParam))) return 0;
          break;
        }
      }
      break;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header) {
        auto it = nativeMap.find(header->hwndFrom);
        if (it != nativeMap.end()) return it->second->onNotify(header);
      }
      break;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC: {
      auto it = nativeMap.find(HWND(lParam));
      if (it != nativeMap.end()) {
        Native* n = it->second;
        // Text cells take the background colour and the remaining area takes the brush, so both
        // use n->Color.
        SetBkColor(HDC(wParam), n->Color);
        SetTextColor(HDC(wParam), n->effectiveFont().color);
        return LRESULT(solidBrush(n->Color));
      }
      break;
    }
    case WM_SIZE: {
      // A minimised window reports a client size of 0 by 0, which would collapse the layout.
      if (wParam == SIZE_MINIMIZED) break;
      int w = LOWORD(lParam), h = HIWORD(lParam);
      if (w != width() || h != height()) {
        resize(w, h);
        syncNatives();
        if (onFormResize) onFormResize(w, h);
        // Windows by itself invalidates just the newly exposed part, but the resize may have moved
        // controls elsewhere.
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam)) {
        if (onActivate) onActivate();
      } else {
        hideHint();
        if (onDeactivate) onDeactivate();
      }
      break;
    case WM_CLOSE:
      if (onCloseQuery && !onCloseQuery()) return 0;
      // A modal form ends its modal run and isn't destroyed here. With onClose set, destroying the
      // window is left to that handler.
      if (modalRunning) {
        endModal(modalResult);
      } else if (onClose) {
        onClose();
      } else {
        DestroyWindow(hwnd);
      }
      return 0;
    case WM_DESTROY:
      if (onDestroy) onDestroy();
      break;
    case WM_NCHITTEST:
      if (BorderStyle == FormBorderStyle::None && resizableBorderless && !IsZoomed(hwnd)) {
        RECT r;
        GetWindowRect(hwnd, &r);
        int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam), g = gripWidth;
        // Corners are tested before edges because a corner point satisfies both. With r.left 100,
        // r.right 500 and g 6, x 100 to 105 is the left grip and 494 to 499 the right.
        bool left = x < r.left + g, right = x >= r.right - g, top = y < r.top + g, bottom = y >= r.bottom - g;
        if (top && left) return HTTOPLEFT;
        if (top && right) return HTTOPRIGHT;
        if (bottom && left) return HTBOTTOMLEFT;
        if (bottom && right) return HTBOTTOMRIGHT;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
      }
      break;
    case WM_GETMINMAXINFO: {
      if (minWidth <= 0 && minHeight <= 0) break;
      auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
      // The minimums are client sizes, but ptMinTrackSize includes the frame.
      RECT r{0, 0, minWidth, minHeight};
      AdjustWindowRectEx(&r, DWORD(GetWindowLongW(hwnd, GWL_STYLE)), FALSE, DWORD(GetWindowLongW(hwnd, GWL_EXSTYLE)));
      if (minWidth > 0) mmi->ptMinTrackSize.x = r.right - r.left;
      if (minHeight > 0) mmi->ptMinTrackSize.y = r.bottom - r.top;
      if (BorderStyle == FormBorderStyle::None) {
        HMONITOR mon = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
        MONITORINFO mi{sizeof mi};
        if (GetMonitorInfoW(mon, &mi)) {
          // Maximising to the work area leaves the taskbar uncovered. The position is relative to
          // the monitor: one starting at 1920 with its work area at 1980 gives 60.
          mmi->ptMaxSize.x = mi.rcWork.right - mi.rcWork.left;
          mmi->ptMaxSize.y = mi.rcWork.bottom - mi.rcWork.top;
          mmi->ptMaxPosition.x = mi.rcWork.left - mi.rcMonitor.left;
          mmi->ptMaxPosition.y = mi.rcWork.top - mi.rcMonitor.top;
        }
      }
      return 0;
    }
    case WM_MEASUREITEM: {
      auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (mis && mis->CtlType == ODT_MENU) {
        measureMenuItem(mis);
        return 1;
      }
      break;
    }
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      if (dis && dis->CtlType == ODT_MENU) {
        drawMenuItem(dis);
        return 1;
      }
      break;
    }
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    default: break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace vcl
