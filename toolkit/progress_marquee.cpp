/*
 * Loads a bar that is either an ordinary progress bar or a marquee, and moves the marquee on one
 * step at a time. stepMarquees walks the control tree and calls step on the marquees that are
 * running and showing, which advances phase and invalidates the control.
 */
#include "toolkit/progress_marquee.h"

#include <cstdint>

#include "graphics/color.h"
#include "resources/form_stream.h"
#include "toolkit/paint_math.h"

namespace vcl {

void ProgressMarquee::load(const FormNode& node) {
  Ctl::load(node);
  MarqueeSize = propInt(node, "MarqueeSize", 40);
  MarqueeFade = propInt(node, "MarqueeFade", 30);
  MarqueeSpeed = propInt(node, "MarqueeSpeed", 10);
  Position = propInt(node, "Position", 0);
  Max = propInt(node, "Max", 100);
  ShowPosText = propBool(node, "ShowPosText", false);
  vertical = propIdent(node, "Orientation") == "vpbVertical";
  running = false;
  marquee = className != "TProgressBar";
  if (!marquee) {
    // The fixed green of an ordinary bar, in 0x00BBGGRR order; it replaces any colour from the
    // form.
    Color = 0x25B006;
    ParentColor = false;
  }
}

void ProgressMarquee::step() {
  phase += marqueeStep(MarqueeSpeed);
  // The block's path repeats every 2 x (W + S); wrapping keeps the phase far from overflow.
  const int64_t period = 2 * (int64_t(width()) + MarqueeSize);
  // Width 100 and MarqueeSize 40 give 280, so phase 285 becomes 5; the first test avoids dividing
  // by zero.
  if (period > 0 && phase >= period) phase = int(phase % period);
  invalidate();
}

vcl::Color ProgressMarquee::backgroundColor() const {
  if (parent) return parent->effectiveColor();
  return ParentColor ? effectiveColor() : systemColor(15);
}

void Ctl::stepMarquees() {
  std::vector<ProgressMarquee*> due;
  auto collect = [&](auto& self, Ctl* c) -> void {
    if (auto* m = dynamic_cast<ProgressMarquee*>(c); m && m->marquee && m->running && m->isShowing()) due.push_back(m);
    for (auto& child : c->children) self(self, child.get());
  };
  collect(collect, this);
  for (ProgressMarquee* m : due) m->step();
}

}  // namespace vcl
