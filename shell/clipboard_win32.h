// Text to the clipboard for the copy commands of the chat and user lists.
#pragma once

#include <windows.h>

#include <string_view>

namespace app {

// Puts the text on the clipboard as Unicode text; false when the clipboard could not be opened or
// the memory not allocated.
bool copyTextToClipboard(HWND owner, std::u16string_view text);

}  // namespace app
