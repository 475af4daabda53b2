// The photo page self-test: the desktop photo page from the pack in a browser view, as its owner
// and as another user, then the return to the profile page's photos tab in the same view.
#pragma once

#include <string>

namespace app {

// Writes the checks and "SUMMARY passed=N failed=N" to the report; 2 when the report cannot be
// created, 1 when a page is missing or too small (no summary) or a check failed, else 0.
int photoPageSelfTest(const std::wstring& reportPath);

}  // namespace app
