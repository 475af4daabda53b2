// A windowless component that calls onTick on a system timer. Loading never starts it: the owner
// calls setEnabled. The registry maps system timer ids to their controls (UI thread only).
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "toolkit/ctl.h"

namespace vcl {

class TimerCtl : public Ctl {
 public:
  bool enabled = false;
  int Interval = 1000;
  uintptr_t timerId = 0;  // 0: no system timer
  std::function<void()> onTick;

  TimerCtl() = default;
  ~TimerCtl() override;
  void load(const FormNode& node) override;
  bool acceptsMouse() override { return false; }
  void setEnabled(bool on);
  void setInterval(int milliseconds);

 private:
  void start();
  void stop();
};

std::map<uintptr_t, TimerCtl*>& timerRegistry();
// The system timer's callback: the registered control's onTick.
void timerTick(uintptr_t id);

// Starts a thread timer without a window calling timerTick; 0 on failure (platform file).
uintptr_t startSystemTimer(unsigned milliseconds);
void stopSystemTimer(uintptr_t id);

}  // namespace vcl
