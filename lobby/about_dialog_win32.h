// The About dialog and the legal notices viewer of the lobby menu. UI thread; both are modal.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace app {

// Runs the About dialog over the owner; returns when it is closed. Nothing when its form is
// missing from the pack.
void showAboutDialog(HWND owner);

// Runs the legal notices dialog over the owner; returns at once, showing nothing, when the notices
// are missing or empty.
void showLegalNotices(HWND owner);

// Opens a web or mail link of the About dialog (the shell's "open" verb). Replaceable, so that
// tests see the targets instead of starting a browser.
extern std::function<void(const std::wstring& target)> openAboutLink;

}  // namespace app
