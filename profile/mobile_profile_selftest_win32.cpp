/*
 * Loads the mobile profile page from the pack into a browser view in a test window and drives it
 * phase by phase. A phase's script runs, the page answers with a web message, MobileProfileChecks
 * turns that into the next step, and the step runs another phase, takes a picture or ends the run.
 * The state sits in one Run object that the callbacks reach through a raw pointer. Its finished
 * flag makes late replies do nothing.
 */
#include "profile/mobile_profile_selftest_win32.h"

#include <windows.h>

#include <cstdio>
#include <memory>

#include "core/test_report.h"
#include "profile/mobile_profile_selftest.h"
#include "resources/asset_pack.h"
#include "shell/html_view.h"
#include "shell/page_test_window_win32.h"
#include "toolkit/form.h"

namespace app {

namespace {

constexpr unsigned kTimer = 113;
constexpr unsigned kFinish = WM_APP + 113;

struct Run {
  FILE* file = nullptr;
  int passed = 0, failed = 0;
  // Members are initialised in declaration order, so file and the counters must stand before
  // report, and report before checks.
  TestReport report{file, passed, failed};
  MobileProfileChecks checks{report};
  std::u16string reportPath;
  vcl::Form* form = nullptr;
  HtmlView* view = nullptr;
  bool finished = false;

  void finish() {
    // The end is posted, not carried out here, so the browser callback that led to it can return
    // first.
    if (finished || !form || !form->hwnd) return;
    finished = true;
    PostMessageW(form->hwnd, kFinish, 0, 0);
  }
  void runPhase(int phase) { view->runScript(mobileProfileScript(phase)); }
  void capture(const char16_t* suffix, const char* caption, int nextPhase) {
    // The next phase starts only in the callback, so its script can't change the page before the
    // picture is taken.
    view->capturePng(reportPath + suffix, [this, caption, nextPhase](bool ok) {
      if (finished) return;
      testCheck(report, ok, caption);
      runPhase(nextPhase);
    });
  }
  void onMessage(const std::string& text) {
    if (finished) return;
    const MobileNext next = checks.onMessage(text);
    switch (next.step) {
      case MobileStep::None: break;
      case MobileStep::RunPhase: runPhase(next.phase); break;
      case MobileStep::CaptureViewer: capture(u".viewer.png", "Mobile profile viewer capture", next.phase); break;
      case MobileStep::CaptureEditor: capture(u".editor.png", "Mobile profile editor capture", next.phase); break;
      case MobileStep::Finish: finish(); break;
    }
  }
};

}  // namespace

int mobileProfileSelfTest(const std::wstring& reportPath) {
  auto run = std::make_unique<Run>();
  run->file = _wfopen(reportPath.c_str(), L"wb");
  if (!run->file) return 2;
  run->reportPath.assign(reportPath.begin(), reportPath.end());
  size_t size = 0;
  const uint8_t* bytes = vcl::findAsset("H:PROFILE_MOBILE", &size);
  const bool packed = mobileProfilePagePacked(bytes, size);
  testCheck(run->report, packed, "Mobile profile resource and embedded Tajawal fonts are packed");
  // A missing page ends the run here; a page that is present but fails the packing check still
  // runs, with that failure counted.
  if (!bytes) {
    fclose(run->file);
    return 1;
  }

  PageTestWindow window = makePageTestWindow(u"Ivra mobile profile reference verification", 560, 760);
  run->form = window.form.get();
  run->view = window.view;
  // run is declared before window and so destroyed after it, which keeps this pointer valid for
  // the window's callbacks.
  Run* r = run.get();
  window.view->onWebMessage = [r](const std::string& text) { r->onMessage(text); };
  window.view->onReady = [r](bool ok) {
    if (r->finished) return;
    if (!ok) {
      testCheck(r->report, false, "Mobile profile browser initializes");
      r->finish();
      return;
    }
    r->runPhase(0);
  };
  const bool ran = runPageTestWindow(
      window, std::string(reinterpret_cast<const char*>(bytes), size), kFinish, kTimer, 45000, [r](bool timedOut) {
        if (timedOut) testCheck(r->report, false, "Mobile profile self-test completed before timeout");
        r->finished = true;
      });
  if (!ran) {
    fclose(run->file);
    return 1;
  }
  run->finished = true;
  writeTestSummary(run->report);
  fclose(run->file);
  const bool failed = run->failed > 0;
  window.form.reset();
  return failed ? 1 : 0;
}

}  // namespace app
