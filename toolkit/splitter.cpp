/*
 * Resizes a neighbouring control by dragging: the press picks the sibling and notes its width,
 * moves apply the pointer's distance to that width, and the release reports to onMoved.
 */
#include "toolkit/splitter.h"

#include <algorithm>

#include "resources/form_stream.h"

namespace vcl {

void Splitter::load(const FormNode& node) {
  Ctl::load(node);
  MinSize = propInt(node, "MinSize", 30);
  Cursor = -9;
}

void Splitter::mouseDown(int x, int y, MouseButton button) {
  if (button != MouseButton::Left || !parent) return;
  dragging = true;
  dragStartX = x;
  target = nullptr;
  for (auto& child : parent->children) {
    Ctl* c = child.get();
    if (c == this || !c->Visible || (c->Align != Align::Left && c->Align != Align::Right)) continue;
    // The sibling must share an edge with the bar exactly; if several do, the last in child order
    // is taken.
    if (c->left() + c->width() == left() || left() + width() == c->left()) target = c;
  }
  startWidth = target ? target->width() : 0;
}

void Splitter::mouseMove(int x, int y) {
  if (!dragging || !target) return;
  const int delta = x - dragStartX;
  // A right-aligned target grows leftwards: startWidth 200 and delta -30 give 230, where a
  // left-aligned one gets 170.
  int width = target->Align == Align::Left ? startWidth + delta : startWidth - delta;
  width = std::max(width, MinSize);
  if (width == target->width()) return;
  // Resized as a whole, so that what is aligned or anchored inside the target follows.
  target->resize(width, target->height());
  parent->realign();
  syncFormNatives(form);
  parent->invalidate();
}

void Splitter::mouseUp(int x, int y, MouseButton button) {
  if (dragging && onMoved) onMoved(this);
  dragging = false;
}

}  // namespace vcl
