// A horizontal slider (volume and gain settings): a track and a thumb, set by pressing and dragging.
#pragma once

#include "toolkit/ctl.h"

namespace vcl {

class TrackBar : public Ctl {
 public:
  int Min = 0, Max = 10, Position = 0;
  bool dragging = false;

  void load(const FormNode& node) override;
  void paint(HDC dc, int x, int y) override;
  void mouseDown(int x, int y, MouseButton button) override;
  void mouseUp(int x, int y, MouseButton button) override { dragging = false; }
  void mouseMove(int x, int y) override;

  // Limited to Min..Max; a change repaints and, with notify, calls onChange.
  void setPosition(int value, bool notify);
  // The value under x (relative to the control).
  int positionAt(int x) const;
  // The thumb's distance from the track's start.
  int thumbOffset() const;
};

}  // namespace vcl
