// The mobile profile page self-test: the profile page of the pack in a browser view, driven
// through the viewer, its information and photos tabs, the premium and password editors, photo
// comments, a reply thread, comment portraits and a restricted viewer.
#pragma once

#include <string>

namespace app {

// Writes the checks and "SUMMARY passed=N failed=N" to the report, with the pictures
// REPORT.viewer.png and REPORT.editor.png beside it; 2 when the report cannot be created, 1 when
// the page is missing or too small (no summary) or a check failed, else 0.
int mobileProfileSelfTest(const std::wstring& reportPath);

}  // namespace app
