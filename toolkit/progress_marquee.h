// An activity indicator with a block moving forth and back, or (class "TProgressBar") a plain
// progress bar. The owner sets Position, Max and running; the form's timer 3 steps the marquees.
#pragma once

#include "toolkit/ctl.h"

namespace vcl {

class ProgressMarquee : public Ctl {
 public:
  bool marquee = true;
  int Position = 0, Max = 100;
  int MarqueeSpeed = 10, MarqueeSize = 40, MarqueeFade = 30;
  int phase = 0;
  bool ShowPosText = false, vertical = false;  // kept, not drawn
  bool running = true;
  bool rightToLeft = false;  // the progress bar fills from the right

  void load(const FormNode& node) override;
  void paint(HDC dc, int x, int y) override;
  bool acceptsMouse() override { return false; }
  void step();
  // The colour behind the control.
  vcl::Color backgroundColor() const;
};

}  // namespace vcl
