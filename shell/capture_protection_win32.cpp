// The display-affinity calls of user32 and the version of ntdll, looked up at run time.
#include <windows.h>

#include "shell/capture_protection.h"

namespace vcl {
namespace {

// Reading, storing and removing must use this same name. The value lives on the window itself, so
// no table of windows is needed here.
const wchar_t kProperty[] = L"Ivra.capture.original.v1";

using SetAffinityFn = BOOL(WINAPI*)(HWND, DWORD);
using GetAffinityFn = BOOL(WINAPI*)(HWND, DWORD*);

// A member stays null when user32 lacks the function.
struct AffinityCalls {
  SetAffinityFn set = nullptr;
  GetAffinityFn get = nullptr;
};

const AffinityCalls& affinityCalls() {
  // Looked up once, on first use, and kept for the rest of the process.
  static const AffinityCalls calls = [] {
    AffinityCalls c;
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
      c.set =
          reinterpret_cast<SetAffinityFn>(reinterpret_cast<void*>(GetProcAddress(user32, "SetWindowDisplayAffinity")));
      c.get =
          reinterpret_cast<GetAffinityFn>(reinterpret_cast<void*>(GetProcAddress(user32, "GetWindowDisplayAffinity")));
    }
    return c;
  }();
  return calls;
}

// getAffinity() and setAffinity() call through the pointers without a test, so hasAffinityCalls()
// must have returned true first; setCaptureProtectionWith() checks it before using them.
class SystemCapturePlatform : public CapturePlatform {
 public:
  bool isOwnTopLevelWindow(HWND w) override {
    // GA_ROOT yields the window itself only when it is not a child.
    if (!IsWindow(w) || GetAncestor(w, GA_ROOT) != w) return false;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    return pid == GetCurrentProcessId();
  }
  bool hasAffinityCalls() override { return affinityCalls().set && affinityCalls().get; }
  bool getAffinity(HWND w, uint32_t* affinity) override {
    // DWORD and uint32_t are different types, so the value passes through a local.
    DWORD a = 0;
    if (!affinityCalls().get(w, &a)) return false;
    *affinity = a;
    return true;
  }
  bool setAffinity(HWND w, uint32_t affinity) override { return affinityCalls().set(w, affinity) != FALSE; }
  bool readOriginal(HWND w, uintptr_t* value) override {
    HANDLE h = GetPropW(w, kProperty);
    if (!h) return false;
    *value = reinterpret_cast<uintptr_t>(h);
    return true;
  }
  bool storeOriginal(HWND w, uintptr_t value) override {
    return SetPropW(w, kProperty, reinterpret_cast<HANDLE>(value)) != FALSE;
  }
  void removeOriginal(HWND w) override { RemovePropW(w, kProperty); }
  bool exclusionSupported() override { return captureExclusionSupported(); }
};

}  // namespace

// Asks RtlGetVersion because GetVersionEx may report an older version, depending on the program's
// manifest. If the version cannot be found the answer is false, so protection is reported as
// Protected rather than Excluded.
bool captureExclusionSupported() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return false;
  auto fn = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (!fn) return false;
  OSVERSIONINFOW info{};
  // The size must be filled in before the call.
  info.dwOSVersionInfoSize = sizeof info;
  if (fn(&info) != 0) return false;
  return exclusionSupportedFor(info.dwMajorVersion, info.dwBuildNumber);
}

CaptureResult setCaptureProtection(HWND window, bool on) {
  // Holds no state of its own, so a new one for each call is enough.
  SystemCapturePlatform platform;
  return setCaptureProtectionWith(platform, window, on);
}

}  // namespace vcl
