// The desktop theme on toolkit forms: what planning needs to know of a form, and carrying out the
// planned operations on its controls.
#pragma once

#include <vector>

#include "room_dialogs/desktop_theme.h"

namespace vcl {
class Form;
}

namespace app {

// The form's resource name, its direct children and a lookup of any control's kind.
ThemeForm themeFormOf(vcl::Form& form);
// Sets each operation's property on the named control (missing ones skipped) and repaints.
void applyThemeOps(vcl::Form& form, const std::vector<ThemeOp>& ops);
// The palette as the room form was designed: background, accent, panels, title texts, title bar.
ThemePalette paletteOfRoomForm(vcl::Form& room);
// Every top-level toolkit form of this thread whose owner chain (at most 16 steps) reaches the window.
std::vector<vcl::Form*> formsOwnedBy(HWND window);

}  // namespace app
