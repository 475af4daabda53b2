/*
 * Shows a text message through the system's task dialog and falls back to MessageBoxW when that
 * function is absent or returns a failure code, with right-to-left flags on either path when the
 * UI language is 1.
 */
#include "shell/message_box_win32.h"

#include <string>

#include "resources/language.h"
#include "shell/dialogs.h"

namespace vcl {

TaskDialogIndirectFn& taskDialogFunction() {
  // The lookup runs on the first call only. Later calls return the same reference, so a pointer
  // assigned through it stays in force.
  static TaskDialogIndirectFn fn = [] {
    HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
    if (!comctl) comctl = LoadLibraryW(L"comctl32.dll");
    return comctl ? reinterpret_cast<TaskDialogIndirectFn>(
                        reinterpret_cast<void*>(GetProcAddress(comctl, "TaskDialogIndirect")))
                  : nullptr;
  }();
  return fn;
}

UINT messageBoxLanguageFlags() { return app::uiLanguage == 1 ? MB_RTLREADING | MB_RIGHT : 0; }

void messageBox(HWND owner, const std::u16string& text) {
  // Copied unit by unit: wchar_t is 16 bits on Windows, so surrogate pairs survive.
  const std::wstring content(text.begin(), text.end());
  if (TaskDialogIndirectFn fn = taskDialogFunction()) {
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    if (app::uiLanguage == 1) config.dwFlags |= TDF_RTL_LAYOUT;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = L"Ivra";
    config.pszContent = content.c_str();
    int button = 0;
    if (SUCCEEDED(fn(&config, &button, nullptr, nullptr))) return;
  }
  MessageBoxW(owner, content.c_str(), L"Ivra", MB_OK | messageBoxLanguageFlags());
}

}  // namespace vcl
