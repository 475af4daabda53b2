// The mobile profile page self-test as far as it needs no window: the scripts that drive the page
// through its phases, and the checks of what the page posts back with the step each answer leads
// to. Portable; mobile_profile_selftest_win32 runs them in a browser view.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/test_report.h"

namespace app {

// The page entry must hold the page and its embedded fonts: more than this many bytes.
inline constexpr size_t kMobileProfileMinPageSize = 100000;
inline bool mobileProfilePagePacked(const void* bytes, size_t size) {
  return bytes && size > kMobileProfileMinPageSize;
}

// The values the password phase types: current password, new password (also the confirmation)
// and the name code, all distinct.
inline constexpr char kMobileCurrentPassword[] = "Current-0123";
inline constexpr char kMobileNewPassword[] = "NewSecret-45";
inline constexpr char kMobileNameCode[] = "Code-56789";
// The viewer fixture's real name (Arabic, UTF-8).
inline constexpr char kMobileRealName[] =
    "\xD8\xB3\xD8\xA7\xD9\x85\xD8\xB1 \xD8\xA7\xD9\x84\xD8\xA7\xD8\xAE\xD8\xAA\xD8\xA8\xD8\xA7\xD8\xB1";

// The script of a phase (0 to 7), ending with its "mobile-check" post; empty for other numbers.
std::string mobileProfileScript(int phase);

enum class MobileStep {
  None,           // nothing to do (a counted bridge message, an ignored text)
  RunPhase,       // run mobileProfileScript(phase)
  CaptureViewer,  // picture to the report path + ".viewer.png", then phase 1
  CaptureEditor,  // picture to the report path + ".editor.png", then phase 3
  Finish,
};

struct MobileNext {
  MobileStep step = MobileStep::None;
  int phase = -1;
};

// Counts the bridge messages, records the checks and says what comes next. The report's file and
// counters belong to the caller.
class MobileProfileChecks {
 public:
  explicit MobileProfileChecks(const TestReport& report) : report_(report) {}

  MobileNext onMessage(std::string_view text);

  int saves = 0, passwords = 0, comments = 0, replies = 0, deletes = 0;
  bool editedSaved = false;

 private:
  void check(bool pass, const char* caption) { testCheck(report_, pass, caption); }
  const TestReport& report_;
};

}  // namespace app
