/*
 * Decides how a window's display affinity is set, remembered and restored, going through the
 * injected platform for every system call.
 */
#include "shell/capture_protection.h"

namespace vcl {

bool exclusionSupportedFor(unsigned major, unsigned build) { return major > 10 || (major == 10 && build > 19040); }

CaptureResult setCaptureProtectionWith(CapturePlatform& p, HWND window, bool on) {
  if (!window || !p.isOwnTopLevelWindow(window) || !p.hasAffinityCalls()) return CaptureResult::Failed;
  uintptr_t stored = 0;
  const bool remembered = p.readOriginal(window, &stored);
  if (on) {
    if (!remembered) {
      uint32_t current = 0;
      if (!p.getAffinity(window, &current)) return CaptureResult::Failed;
      // Stored plus one, so that a previous affinity of 0 becomes 1 and differs from an absent
      // property.
      if (!p.storeOriginal(window, uintptr_t(current) + 1)) return CaptureResult::Failed;
    }
    // Falls back to the monitor affinity where exclusion is refused.
    if (!p.setAffinity(window, kAffinityExcludeFromCapture) && !p.setAffinity(window, kAffinityMonitor)) {
      return CaptureResult::Failed;
    }
    uint32_t now = 0;
    // Read back so that the result tells what is in force, not what was asked for.
    if (!p.getAffinity(window, &now) || now == kAffinityNone) return CaptureResult::Failed;
    return now == kAffinityExcludeFromCapture && p.exclusionSupported() ? CaptureResult::Excluded
                                                                        : CaptureResult::Protected;
  }
  if (!remembered) return CaptureResult::NothingToUndo;
  const uint32_t previous = uint32_t(stored - 1);
  if (!p.setAffinity(window, previous)) return CaptureResult::Failed;
  // Removed only after a successful restore, so a failed one can be tried again.
  p.removeOriginal(window);
  return previous != kAffinityNone ? CaptureResult::Protected : CaptureResult::NothingToUndo;
}

}  // namespace vcl
