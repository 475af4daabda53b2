// The local page verification: shows a page from memory in a browser view, talks to it and
// photographs it, and writes the outcome to a report (switches --html-selftest and
// --profile-page-selftest).
#pragma once

#include <string>

namespace app {

// profileMode: the pack's profile page with a fixture profile; otherwise a small fixed page under
// a strict content security policy. Returns 0 when the bridge and the capture passed, 1 when
// either failed or the set-up failed, 2 when the report cannot be opened.
int runHtmlSelfTest(const std::u16string& reportPath, bool profileMode);

}  // namespace app
