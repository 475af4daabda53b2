// The design self-test (--design-selftest): the desktop theme on the room form and five dialog
// forms, the native chat view's alignment, sender hit area, emoji and notice metrics, and exact
// pixel rules of the gradient panel and the glossy button, all painted offscreen without a server.
// Exit code 2 when the report cannot be opened, 1 when a check failed or the room form did not
// build, else 0; the chat view's picture goes beside the report (".png").
#pragma once

#include <string>

namespace app {

int designSelfTest(const std::wstring& reportPath);

}  // namespace app
