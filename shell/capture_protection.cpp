#include "shell/capture_protection.h"

namespace vcl {

bool exclusionSupportedFor(unsigned major, unsigned build) { return major > 10 || (major == 10 && build > 19040); }

int setCaptureProtectionWith(CapturePlatform& p, HWND window, bool on) {
  if (!window || !p.isOwnTopLevelWindow(window) || !p.hasAffinityCalls()) return kCaptureFailed;
  uintptr_t stored = 0;
  const bool remembered = p.readOriginal(window, &stored);
  if (on) {
    if (!remembered) {
      uint32_t current = 0;
      if (!p.getAffinity(window, &current)) return kCaptureFailed;
      if (!p.storeOriginal(window, uintptr_t(current) + 1)) return kCaptureFailed;
    }
    if (!p.setAffinity(window, kAffinityExcludeFromCapture) && !p.setAffinity(window, kAffinityMonitor)) {
      return kCaptureFailed;
    }
    uint32_t now = 0;
    if (!p.getAffinity(window, &now) || now == kAffinityNone) return kCaptureFailed;
    return now == kAffinityExcludeFromCapture && p.exclusionSupported() ? kCaptureExcluded : kCaptureProtected;
  }
  if (!remembered) return kCaptureNothingToUndo;
  const uint32_t previous = uint32_t(stored - 1);
  if (!p.setAffinity(window, previous)) return kCaptureFailed;
  p.removeOriginal(window);
  return previous != kAffinityNone ? kCaptureProtected : kCaptureNothingToUndo;
}

}  // namespace vcl
