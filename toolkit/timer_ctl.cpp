/*
 * Routes system timer ticks to controls through a registry keyed by timer id. Starting adds the
 * entry and stopping removes it, so a late tick for a stopped timer finds nothing. A nonzero
 * timerId means running.
 */
#include "toolkit/timer_ctl.h"

#include "resources/form_stream.h"

namespace vcl {

std::map<uintptr_t, TimerCtl*>& timerRegistry() {
  static std::map<uintptr_t, TimerCtl*> registry;
  return registry;
}

void timerTick(uintptr_t id) {
  auto& registry = timerRegistry();
  auto it = registry.find(id);
  if (it != registry.end() && it->second->onTick) it->second->onTick();
}

TimerCtl::~TimerCtl() { stop(); }

void TimerCtl::load(const FormNode& node) {
  Ctl::load(node);
  enabled = propBool(node, "Enabled", true);
  Enabled = true;
  Interval = propInt(node, "Interval", 1000);
  place(left(), top(), 0, 0);
}

void TimerCtl::start() {
  timerId = startSystemTimer(Interval < 2 ? 1u : unsigned(Interval));
  if (timerId) timerRegistry()[timerId] = this;
}

void TimerCtl::stop() {
  if (!timerId) return;
  stopSystemTimer(timerId);
  timerRegistry().erase(timerId);
  timerId = 0;
}

void TimerCtl::setEnabled(bool on) {
  // Compares with the running state, not the enabled field, so a control loaded as enabled but not
  // yet started does start here.
  if (on == (timerId != 0)) {
    enabled = on;
    return;
  }
  stop();
  enabled = on;
  if (on) start();
}

void TimerCtl::setInterval(int milliseconds) {
  Interval = milliseconds;
  if (timerId) {
    stop();
    start();
  }
}

}  // namespace vcl
