// The room window's desktop theme: taken from the room form once, applied when a full snapshot
// brings a different one, to the room form and to every toolkit window the room owns.
#include <windows.h>

#include "base/json.h"
#include "room_dialogs/desktop_theme.h"
#include "room_dialogs/desktop_theme_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/form.h"

namespace app {

void RoomWin::applyDesktopTheme(const JsonValue& room) {
  if (!form) return;
  if (!themePalette.taken) themePalette = paletteOfRoomForm(*form);
  const DesktopThemeChoice choice = readDesktopTheme(room, themePalette.colours);
  themePalette.colours = choice.colours;
  std::string key = themeKey(choice.flat, choice.colours);
  if (key == themeKeyApplied) return;
  themeKeyApplied = std::move(key);
  applyThemeOps(*form, planRoomTheme(themeFormOf(*form), themePalette, choice.flat));
  if (form->hwnd)
    for (vcl::Form* owned : formsOwnedBy(form->hwnd)) applyThemeColours(*owned);
  if (form->hwnd) InvalidateRect(form->hwnd, nullptr, FALSE);
}

void RoomWin::applyThemeColours(vcl::Form& target) {
  if (!themePalette.taken) return;
  ThemeForm view = themeFormOf(target);
  view.skipImageEditorButtons = true;
  applyThemeOps(target, planThemeColours(view, themePalette, themeKeyApplied));
  if (target.hwnd) InvalidateRect(target.hwnd, nullptr, FALSE);
}

}  // namespace app
