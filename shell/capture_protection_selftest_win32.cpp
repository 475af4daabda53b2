/*
 * Runs the capture protection on a real window and writes the outcome of each check to a report
 * file. runCapturePrivacySelfTest() creates the window, which is never shown, and passes it to
 * checkWindow(). The steps there build on each other: apply, apply again, release, release again.
 * The failure count then decides the exit code.
 */
#include "shell/capture_protection_selftest_win32.h"

#include <windows.h>

#include <cstdio>

#include "core/test_report.h"
#include "shell/capture_protection.h"

namespace app {
namespace {

// Looked up at run time, as the protection itself does: older systems lack it.
bool readAffinity(HWND window, DWORD& affinity) {
  using GetAffinityFn = BOOL(WINAPI*)(HWND, DWORD*);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  // The step through void* avoids compiler warnings about casting between unrelated function
  // types.
  auto get = user32 ? reinterpret_cast<GetAffinityFn>(
                          reinterpret_cast<void*>(GetProcAddress(user32, "GetWindowDisplayAffinity")))
                    : nullptr;
  return get && get(window, &affinity) != FALSE;
}

// Checks 2 to 8 on the test window; the window and its child are destroyed before returning.
void checkWindow(const TestReport& report, HWND window) {
  // Taken before any protection, as the reference for the restore check.
  DWORD original = 0;
  const bool readable = readAffinity(window, original);
  testCheckNoFlush(report, readable, "Initial capture affinity is readable");

  DWORD now = 0;
  // Excluded and Protected both pass, since the system may support only the weaker form.
  const bool applied = vcl::setCaptureProtection(window, true) != vcl::CaptureResult::Failed;
  testCheckNoFlush(report, applied && readAffinity(window, now) && now != 0,
                   "The real OS applies capture protection before content is shown");
  // Had this second call stored the affinity anew, the release below would bring back the
  // protected value and the restore check would fail.
  testCheckNoFlush(report, vcl::setCaptureProtection(window, true) != vcl::CaptureResult::Failed,
                   "Repeated protection retains the original affinity");

  vcl::setCaptureProtection(window, false);
  DWORD restored = 99;
  testCheckNoFlush(report, readable && readAffinity(window, restored) && restored == original,
                   "Returning to a public surface restores the original affinity");
  // The first release removed the remembered value, so this one finds nothing and leaves the
  // affinity alone.
  testCheckNoFlush(report, vcl::setCaptureProtection(window, false) == vcl::CaptureResult::NothingToUndo,
                   "Repeated release does not change unrelated window policy");

  HWND child = CreateWindowExW(0, L"STATIC", L"child", WS_CHILD, 0, 0, 40, 40, window, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  // Refused because the root of a child window is its parent, not itself.
  testCheckNoFlush(report, child && vcl::setCaptureProtection(child, true) == vcl::CaptureResult::Failed,
                   "Child windows are not falsely reported as protected top-level windows");
  DestroyWindow(window);
}

}  // namespace

int runCapturePrivacySelfTest(const std::wstring& reportPath) {
  FILE* file = _wfopen(reportPath.c_str(), L"wb");
  if (!file) return 2;
  int passed = 0, failed = 0;
  const TestReport report{file, passed, failed};
  HWND window = CreateWindowExW(0, L"STATIC", L"Ivra privacy verification", WS_OVERLAPPEDWINDOW, 100, 100, 360, 180,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  testCheckNoFlush(report, window != nullptr, "A local test top-level window is created");
  // Without a window only the creation check is recorded; it has failed, so the result is 1.
  if (window) checkWindow(report, window);
  writeTestSummary(report);
  std::fclose(file);
  return failed ? 1 : 0;
}

}  // namespace app
