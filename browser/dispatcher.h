// Where the engine's work runs: every callback and event of the engine runs through one
// dispatcher, on the thread that owns the views (the UI thread in the program). post() may be
// called from any thread; a task posted after the dispatcher was shut down is dropped.
#pragma once

#include <functional>
#include <memory>

namespace browser {

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  virtual void post(std::function<void()> task) = 0;
};

}  // namespace browser
