// The dispatcher of the program's UI thread: tasks posted from any thread run in that thread's
// message loop (modal loops included), through a message-only window.
#pragma once

#include <memory>

#include "browser/dispatcher.h"

namespace browser {

// The process's one UI dispatcher, made on first use by the UI thread.
std::shared_ptr<Dispatcher> uiDispatcher();

}  // namespace browser
