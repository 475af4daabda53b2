// Set-up of the Win32 tests of the control classes and dialogs: the pack, graphics, the real
// control factory and the UI-thread posting that toasts use; plus small window helpers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/form.h"

namespace ctltest {

void setUpControls();

// A window of this thread whose title is exactly that (class given or any), visible, or null.
HWND findThreadWindow(const wchar_t* title, const wchar_t* className = nullptr);
// The concatenated texts of the window's descendants.
std::wstring childTexts(HWND window);
// A code-built form of that client size, its window created and shown without activation.
void makeBlankForm(vcl::Form& form, int width, int height, HWND owner = nullptr);
// Posts a left click (down and up) at client x, y of the window and dispatches.
void click(HWND window, int x, int y);
// The form's client area as its windowless controls paint it (native windows are not included).
struct Rendered {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
  COLORREF at(int x, int y) const {
    uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
};
Rendered render(vcl::Form& form);

}  // namespace ctltest
