// The parts of the control base that reach the form's window: repainting and native windows.
#include <windows.h>

#include "toolkit/ctl.h"
#include "toolkit/form.h"
#include "toolkit/native.h"
#include "toolkit/scroll_ctl.h"

namespace vcl {

// Queues a repaint of the control's rectangle, shifted by formOffset into the form window's client
// coordinates. Without a window, or while the control is not showing, it does nothing, so state
// can change before the window exists.
void Ctl::invalidate() {
  if (!form || !form->hwnd || !isShowing()) return;
  Point o = formOffset();
  RECT r{o.x, o.y, o.x + width(), o.y + height()};
  InvalidateRect(form->hwnd, &r, FALSE);
}

void syncFormNatives(Form* form) {
  if (form) form->syncNatives();
}

// Parents are handled before their children. The cast relies on isNative being true only for
// controls derived from Native. An existing window is kept and merely entered in nativeMap again,
// so a second run creates no duplicates.
void Ctl::createNativeTree() {
  if (isNative() && form) {
    auto* n = static_cast<Native*>(this);
    if (!n->hwnd) n->createWindow();
    if (n->hwnd) form->nativeMap[n->hwnd] = n;
  }
  for (auto& c : children) c->createNativeTree();
}

void Ctl::realizeWindow() {
  if (!form || !form->hwnd) return;
  if (isNative()) {
    auto* n = static_cast<Native*>(this);
    if (!n->hwnd) n->createWindow();
    if (n->hwnd) form->nativeMap[n->hwnd] = n;
    n->syncWindow();
  }
  invalidate();
}

void Ctl::realizeTree() {
  if (!form || !form->hwnd) return;
  if (isNative()) {
    auto* n = static_cast<Native*>(this);
    if (!n->hwnd) n->createWindow();
    if (n->hwnd) form->nativeMap[n->hwnd] = n;
    n->syncWindow();
  }
  for (auto& c : children) c->realizeTree();
  invalidate();
}

void Ctl::syncTree() {
  if (isNative()) syncWindow();
  for (auto& c : children) c->syncTree();
}

void Ctl::relayout() {
  realignTree();
  realizeTree();
}

// x and y are written only when the result is true; they are then relative to the control's
// top-left corner and may lie outside it.
bool cursorPosInControl(const Ctl* control, int& x, int& y) {
  if (!control->form || !control->form->hwnd) return false;
  POINT pt{};
  if (!GetCursorPos(&pt) || !ScreenToClient(control->form->hwnd, &pt)) return false;
  Ctl::Point o = control->formOffset();
  x = pt.x - o.x;
  y = pt.y - o.y;
  return true;
}

}  // namespace vcl
