// The capture protection check against the running system (switch --capture-protection-selftest):
// a window of its own protected, protected again, released, released again, and a child window
// refused.
#pragma once

#include <string>

namespace app {

// Returns 0 when every check passed, 1 otherwise, 2 when the report cannot be opened.
int runCapturePrivacySelfTest(const std::wstring& reportPath);

}  // namespace app
