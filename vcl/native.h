// The base of controls that own a Win32 child window of their form (edit, combo, list box, list
// view, browser host). The form creates, places and routes messages to them; each subclass
// creates its own window and places it in syncWindow.
#pragma once

#include "vcl/ctl.h"

namespace vcl {

class Native : public Ctl {
 public:
  HWND hwnd = nullptr;
  int extraHeight = 0;
  // Cached placement: unknown until the first placement.
  int lastX = -99999, lastY = 0, lastWidth = 0, lastHeight = 0;
  int lastVisible = -1, lastEnabled = -1;
  int clipLeft = -2, clipTop = -2, clipRight = -2, clipBottom = -2;

  bool isNative() override { return true; }
  virtual void createWindow() = 0;
  virtual bool onCommand(int notificationCode) { return false; }
  virtual LResult onNotify(NMHDR* header) { return 0; }
};

}  // namespace vcl
