// Keeping windows with private content out of screen capture and screen sharing: the window's
// display affinity is set, and the affinity it had before is remembered in a window property so
// that switching off restores it exactly. The decisions are portable over injected platform calls;
// the Win32 face binds them to user32 (looked up at run time) and ntdll.
#pragma once

#include <cstdint>

#include "graphics/win_handles.h"

namespace vcl {

// Results of setCaptureProtection.
enum class CaptureResult {
  NothingToUndo = 0,
  Protected = 1,  // black in captures, or a previous affinity stays in force after switching off
  Excluded = 2,   // left out of captures altogether
  Failed = 3,
};

constexpr uint32_t kAffinityNone = 0, kAffinityMonitor = 1, kAffinityExcludeFromCapture = 0x11;

// What the decisions need of the system.
class CapturePlatform {
 public:
  virtual ~CapturePlatform() = default;
  // The window exists, is its own root window and belongs to this process.
  virtual bool isOwnTopLevelWindow(HWND window) = 0;
  // Both affinity functions were found.
  virtual bool hasAffinityCalls() = 0;
  virtual bool getAffinity(HWND window, uint32_t* affinity) = 0;
  virtual bool setAffinity(HWND window, uint32_t affinity) = 0;
  // The remembered value (previous affinity + 1); false when absent.
  virtual bool readOriginal(HWND window, uintptr_t* value) = 0;
  virtual bool storeOriginal(HWND window, uintptr_t value) = 0;
  virtual void removeOriginal(HWND window) = 0;
  virtual bool exclusionSupported() = 0;
};

CaptureResult setCaptureProtectionWith(CapturePlatform& platform, HWND window, bool on);
// Windows 10 build 19041 and later (and any later major version) honour exclusion from capture.
bool exclusionSupportedFor(unsigned major, unsigned build);

// The system's own calls.
CaptureResult setCaptureProtection(HWND window, bool on);
bool captureExclusionSupported();

}  // namespace vcl
