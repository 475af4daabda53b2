// The base of controls that own a Win32 child window of their form (edit, combo, list box, list
// view, browser host). The form creates, places and routes messages to them; each subclass
// creates its own window; the base keeps it over the control's rectangle, clipped to what its
// parents show, mirrors Enabled, gives it the font and subclasses it so that focus, keys, clicks,
// the context menu and the mouse wheel reach the toolkit.
#pragma once

#include <optional>

#include "toolkit/ctl.h"

namespace vcl {

class Native : public Ctl {
 public:
  HWND hwnd = nullptr;  // owned; null until the form has a window
  int extraHeight = 0;  // added below Height when sizing (a combo box's drop-down list)
  // Cached placement: unknown until the first placement; all four clip values -2: no region.
  int lastX = -99999, lastY = 0, lastWidth = 0, lastHeight = 0;
  std::optional<bool> lastVisible, lastEnabled;
  int clipLeft = -2, clipTop = -2, clipRight = -2, clipBottom = -2;

  ~Native() override;
  bool isNative() override { return true; }
  void syncWindow() override;
  virtual void createWindow() = 0;
  virtual bool onCommand(int notificationCode) { return false; }
  virtual LResult onNotify(NMHDR* header) { return 0; }

  // The common set-up after a subclass created its window: font, subclassing, placement.
  void afterCreate();
  void applyFont();
  void setFocus();
  // Tab and Shift+Tab: the next (previous) showing, enabled native window of the form, wrapping.
  void focusNextNative(bool backwards);
};

// The child id of the next native window (a process-wide counter from 1000).
int takeNextControlId();

}  // namespace vcl
