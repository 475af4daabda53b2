// Test helper: runs the calling thread's message loop (the UI thread of a test program) until a
// condition holds or a time-out passes.
#pragma once

#include <windows.h>

#include <functional>

namespace uipump {

// Returns whether the condition held before the time-out.
inline bool until(const std::function<bool()>& done, DWORD timeoutMs = 10000) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(20, timeoutMs - elapsed), QS_ALLINPUT);
  }
}

// Pumps for the whole period.
inline void run(DWORD ms) {
  until([] { return false; }, ms);
}

}  // namespace uipump
