// The native window of a control: placement and clipping, font, the subclass that hands focus,
// keys, clicks, the context menu and the wheel to the toolkit, and Tab navigation.
#include <windows.h>
#include <commctrl.h>
#include <windowsx.h>

#include <vector>

#include "toolkit/form.h"
#include "toolkit/menu.h"
#include "toolkit/native.h"
#include "toolkit/native_controls.h"

namespace vcl {

// Ties a control's system window to its Native object for as long as both live. After creation,
// afterCreate installs this subclass procedure with the object as its reference value, and
// syncWindow then mirrors position, visibility, clipping and enabled state, touching the window
// only where something differs from the last call. The procedure offers messages to callbacks
// first and passes on what they do not consume. Either side may go first: the destructor detaches
// before destroying the window, and WM_NCDESTROY clears the object's handle.
LRESULT CALLBACK nativeSubclassProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR ref);

namespace {
int nextControlId = 1000;

// Walks the tree depth first, parent before children, so Tab order follows the order of the
// children lists.
void collectFocusable(Ctl* c, std::vector<Native*>& out) {
  if (c->isNative()) {
    auto* n = static_cast<Native*>(c);
    if (n->hwnd && c->isShowing() && c->isEnabledInTree()) out.push_back(n);
  }
  for (auto& child : c->children) collectFocusable(child.get(), out);
}
}  // namespace

int takeNextControlId() { return nextControlId++; }

Native::~Native() {
  if (hwnd && IsWindow(hwnd)) {
    HWND h = hwnd;
    // Detaching comes first, so messages sent during DestroyWindow cannot reach a half-destroyed
    // object. WM_NCDESTROY is then no longer seen here, which is why the map entry is erased by
    // hand.
    RemoveWindowSubclass(h, nativeSubclassProc, 1);
    if (form) form->nativeMap.erase(h);
    hwnd = nullptr;
    DestroyWindow(h);
  }
  hwnd = nullptr;
}

void Native::syncWindow() {
  if (!hwnd || !form) return;
  const Point o = formOffset();
  const bool visible = isShowing();
  const bool enabled = isEnabledInTree();
  const int windowHeight = height() + extraHeight;
  if (o.x != lastX || o.y != lastY || width() != lastWidth || windowHeight != lastHeight || visible != lastVisible) {
    SetWindowPos(hwnd, nullptr, o.x, o.y, width(), windowHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE | (visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    lastX = o.x;
    lastY = o.y;
    lastWidth = width();
    lastHeight = windowHeight;
    lastVisible = visible;
  }
  // Starts with the whole control in form coordinates and cuts it by each ancestor's inner area.
  // extraHeight is left out, so a clipped window loses that part too.
  RECT shown{o.x, o.y, o.x + width(), o.y + height()};
  for (Ctl* p = parent; p; p = p->parent) {
    RECT area;
    if (!p->parent) {
      area = {0, 0, p->width(), p->height()};
    } else {
      Point po = p->formOffset();
      area = {po.x + p->clientInset, po.y + p->clientInset, po.x + p->width() - p->clientInset,
              po.y + p->height() - p->clientInset};
    }
    RECT inter;
    if (!IntersectRect(&inter, &shown, &area)) {
      // Fully outside an ancestor: an empty rectangle becomes an empty region, which hides the
      // window's surface.
      shown = {o.x, o.y, o.x, o.y};
      break;
    }
    shown = inter;
  }
  // Four times -2 means no clipping. Real values are relative to the control and never negative,
  // so they cannot be mistaken for it. A control at x 10, 100 wide, in an area ending at 80 gets
  // cr = 70.
  int cl = -2, ct = -2, cr = -2, cb = -2;
  if (!(shown.left == o.x && shown.top == o.y && shown.right == o.x + width() && shown.bottom == o.y + height())) {
    cl = shown.left - o.x;
    ct = shown.top - o.y;
    cr = shown.right - o.x;
    cb = shown.bottom - o.y;
  }
  if (cl != clipLeft || ct != clipTop || cr != clipRight || cb != clipBottom) {
    // The system owns the region after this call, so it must not be deleted here.
    SetWindowRgn(hwnd, cl == -2 && ct == -2 && cr == -2 && cb == -2 ? nullptr : CreateRectRgn(cl, ct, cr, cb), TRUE);
    clipLeft = cl;
    clipTop = ct;
    clipRight = cr;
    clipBottom = cb;
  }
  if (enabled != lastEnabled) {
    EnableWindow(hwnd, enabled ? TRUE : FALSE);
    lastEnabled = enabled;
  }
}

void Native::afterCreate() {
  applyFont();
  // Needs a valid hwnd. The id 1 must match the one the destructor removes.
  SetWindowSubclass(hwnd, nativeSubclassProc, 1, DWORD_PTR(this));
  syncWindow();
}

void Native::applyFont() {
  if (hwnd) SendMessageW(hwnd, WM_SETFONT, WPARAM(effectiveFont().handle()), TRUE);
}

void Native::setFocus() {
  if (hwnd) SetFocus(hwnd);
}

void Native::focusNextNative(bool backwards) {
  if (!form) return;
  std::vector<Native*> list;
  collectFocusable(form, list);
  const int n = int(list.size());
  if (n < 2) return;
  int at = -1;
  for (int i = 0; i < n; ++i) {
    if (list[size_t(i)] == this) at = i;
  }
  // Wraps at both ends: with 3 controls, forward from index 2 gives 0 and backward from 0 gives 2.
  // If this control is not in the list, at is -1 and the move goes to the first or last one.
  int next = backwards ? (at <= 0 ? n - 1 : at - 1) : (at + 1) % n;
  Native* target = list[size_t(next)];
  SetFocus(target->hwnd);
  SendMessageW(target->hwnd, EM_SETSEL, 0, -1);
}

LRESULT CALLBACK nativeSubclassProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR ref) {
  auto* c = reinterpret_cast<Native*>(ref);
  switch (msg) {
    case WM_SETFOCUS:
      if (c->onMouseEnter) c->onMouseEnter(c);
      if (c->onFocusIn) c->onFocusIn(c);
      break;
    case WM_KILLFOCUS:
      if (c->onMouseLeave) c->onMouseLeave(c);
      if (c->onFocusOut) c->onFocusOut(c);
      break;
    case WM_CONTEXTMENU:
      // The nearest control with a menu wins, starting from this one; without any, the system's
      // default handling runs.
      for (Ctl* p = c; p; p = p->parent) {
        if (!p->popupMenu) continue;
        int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        // A menu opened from the keyboard carries -1 as its position, so it is placed near the
        // window's corner.
        if (x == -1) {
          RECT r{};
          GetWindowRect(h, &r);
          x = r.left + 8;
          y = r.top + 8;
        }
        p->popupMenu->popup(c->form ? c->form->hwnd : nullptr, x, y);
        return 0;
      }
      break;
    // The last message a window gets, also when it dies along with its parent. Clearing hwnd keeps
    // the destructor from destroying it again.
    case WM_NCDESTROY:
      RemoveWindowSubclass(h, nativeSubclassProc, id);
      if (c->hwnd == h) c->hwnd = nullptr;
      if (c->form) c->form->nativeMap.erase(h);
      return DefSubclassProc(h, msg, wParam, lParam);
    case WM_KEYDOWN: {
      const int key = int(wParam);
      // The control's handler comes first, then the form's for F1 to F12, then the built-in keys;
      // a true result stops the chain.
      if (c->onKeyDown && c->onKeyDown(c, key)) return 0;
      if (key >= VK_F1 && key <= VK_F12 && c->form && c->form->onFormKeyDown && c->form->onFormKeyDown(key)) return 0;
      if (key == VK_TAB) {
        c->focusNextNative(GetKeyState(VK_SHIFT) < 0);
        return 0;
      }
      // Ctrl+A selects the whole text of an edit, which the system control does not do for every
      // edit (single-line and password edits among them).
      if (key == 'A' && GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0) {
        if (auto* edit = dynamic_cast<Edit*>(c)) {
          edit->selectAll();
          return 0;
        }
      }
      break;
    }
    case WM_CHAR: {
      if (c->onKeyPress && c->onKeyPress(c, wchar_t(wParam))) return 0;
      // Key down has already handled Tab; its character would beep or be inserted into a memo.
      if (wParam == L'\t') return 0;
      if (wParam == 1 && dynamic_cast<Edit*>(c)) return 0;  // the Ctrl+A character, handled above
      if (wParam == L'\r') {
        auto* edit = dynamic_cast<Edit*>(c);
        // Enter makes a single-line edit beep, while a memo needs it for a new line.
        if (edit && !edit->memo) return 0;
      }
      break;
    }
    case WM_LBUTTONDOWN:
      if (c->form && c->form->onAnyMouseDown) c->form->onAnyMouseDown(c);
      break;
    case WM_LBUTTONUP: {
      // The control handles the release first, so onClick sees its updated state.
      LRESULT r = DefSubclassProc(h, msg, wParam, lParam);
      if (c->onClick) c->onClick(c);
      return r;
    }
    case WM_MOUSEWHEEL: {
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      HWND under = WindowFromPoint(pt);
      // The wheel message goes to the focused window. When the pointer is elsewhere it is handed
      // to the form; IsChild keeps inner windows, such as a combo's edit, counted as this control.
      if (under != h && !IsChild(h, under) && c->form && c->form->hwnd) {
        SendMessageW(c->form->hwnd, WM_MOUSEWHEEL, wParam, lParam);
        return 0;
      }
      break;
    }
    default: break;
  }
  return DefSubclassProc(h, msg, wParam, lParam);
}

}  // namespace vcl
