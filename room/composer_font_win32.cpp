// The composer shows the message font the user chose: face, size, colour and style.
#include <windows.h>

#include "room/conversation.h"
#include "room/room_win32.h"
#include "toolkit/form.h"
#include "toolkit/native_controls.h"

namespace app {

void RoomWin::applyComposerFont() {
  if (!composer) return;
  // A colour too light to read on the white chat becomes black.
  if (settings.msgColor >= 0 && !isReadableTextColor(uint32_t(settings.msgColor))) settings.msgColor = 0;
  if (!composer->ownFont) {
    composer->Font = composer->effectiveFont();
    composer->ownFont = true;
  }
  if (composerDefaultColour < 0) composerDefaultColour = int(composer->Font.color & 0xFFFFFF);
  composer->Font.name = settings.chatFont;
  composer->Font.height = -MulDiv(settings.chatFontSize, 96, 72);
  composer->Font.color = vcl::Color(settings.msgColor >= 0 ? settings.msgColor : composerDefaultColour);
  composer->Font.bold = settings.msgBold;
  composer->Font.italic = settings.msgItalic;
  composer->Font.underline = settings.msgUnderline;
  composer->applyFont();
  if (composer->hwnd) InvalidateRect(composer->hwnd, nullptr, TRUE);
  composer->invalidate();
}

}  // namespace app
