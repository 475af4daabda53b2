// A bar that resizes the left- or right-aligned sibling it touches while it is dragged.
#pragma once

#include <functional>

#include "toolkit/ctl.h"

namespace vcl {

class Splitter : public Ctl {
 public:
  int MinSize = 30;
  bool dragging = false;
  int dragStartX = 0, startWidth = 0;
  Ctl* target = nullptr;  // not owned; the sibling being resized
  std::function<void(Ctl*)> onMoved;

  Splitter() { Cursor = -9; }
  void load(const FormNode& node) override;
  void paint(HDC dc, int x, int y) override;
  void mouseDown(int x, int y, MouseButton button) override;
  void mouseUp(int x, int y, MouseButton button) override;
  void mouseMove(int x, int y) override;
};

}  // namespace vcl
