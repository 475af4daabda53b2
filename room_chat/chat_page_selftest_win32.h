// The browser chat page self-test: a chat view in browser mode over fixture conversations, checked
// step by step through scripts in the page (rendering, escaping, appending, unchanged refreshes,
// private tabs, the encryption notice, returning to the public log), with a picture at the end.
#pragma once

#include <string>

namespace app {

// 0 when every check passed, 1 when one failed or the set-up failed, 2 when the report cannot be
// opened. The page's picture is written beside the report (REPORT.png).
int chatPageSelfTest(const std::wstring& reportPath);

}  // namespace app
