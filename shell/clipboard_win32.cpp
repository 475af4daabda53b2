/*
 * Puts UTF-16 text on the Windows clipboard through a movable global block.
 */
#include "shell/clipboard_win32.h"

#include <cstring>

namespace app {

bool copyTextToClipboard(HWND owner, std::u16string_view text) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  // One more unit for the terminating zero that CF_UNICODETEXT requires: three characters take 8
  // bytes.
  const size_t bytes = (text.size() + 1) * sizeof(char16_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!block) {
    CloseClipboard();
    return false;
  }
  void* p = GlobalLock(block);
  if (!p) {
    GlobalFree(block);
    // Each exit after OpenClipboard() closes it, or other programs could not use it.
    CloseClipboard();
    return false;
  }
  if (!text.empty()) std::memcpy(p, text.data(), text.size() * sizeof(char16_t));
  static_cast<char16_t*>(p)[text.size()] = 0;
  GlobalUnlock(block);
  // On success the clipboard owns the block.
  if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
  CloseClipboard();
  return true;
}

}  // namespace app
