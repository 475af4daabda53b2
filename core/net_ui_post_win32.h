// The HTTP client's hidden message-only window ("IvraNetWnd") and the parcels that travel to it:
// finished requests (WM_APP+41) and posted closures (WM_APP+42).
#pragma once

#include <memory>

namespace net {

inline constexpr unsigned kRequestDoneMessage = 0x8000 + 41;  // WM_APP+41
inline constexpr unsigned kClosureMessage = 0x8000 + 42;      // WM_APP+42

// Something to be run on the UI thread; destroyed there (or never) once posted.
class UiParcel {
 public:
  virtual ~UiParcel() = default;
  virtual void deliver() = 0;
};

// Registers the class and creates the window on the calling (UI) thread; true when it exists.
bool createNetWindow();
// Forgets the window, destroys it and destroys every parcel still on its way without delivering it.
void destroyNetWindow();
bool hasNetWindow();

// Hands a parcel to the UI thread. One that cannot be posted is not delivered: on the UI thread (or
// before any window existed) it is destroyed at once; on any other thread it is kept for the UI
// thread to destroy, so nothing it owns is released on a worker.
void postParcel(unsigned message, std::unique_ptr<UiParcel> parcel);

// Test hook: makes the next n posts fail as a full message queue would.
void failNextPostsForTest(int n);

}  // namespace net
