// The room's desktop theme: a palette of five colours and a flat or gradient style, read from a
// room snapshot, and the recolouring it asks of the room form and of every dialog the room owns.
// Portable: recolouring is planned as a list of operations on named controls; the Win32 face
// (desktop_theme_win32.h) carries them out on toolkit forms.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class JsonValue;

namespace app {

inline constexpr uint32_t kThemeWhite = 0xFFFFFF;
inline constexpr uint32_t kThemeBlack = 0x000000;

// Palette indexes: window background, accent, panels and lines, title texts, title bar.
enum ThemeColour : uint8_t {
  kThemeBackground = 0,
  kThemeAccent = 1,
  kThemePanels = 2,
  kThemeTitleText = 3,
  kThemeTitleBar = 4
};
using ThemeColours = std::array<uint32_t, 5>;  // 0x00BBGGRR each

struct ThemePalette {
  ThemeColours colours{};
  bool taken = false;  // before the palette is taken from the room form nothing is recoloured
};

// A property the recolour table names.
enum class ThemeProperty : uint8_t { Color, C1, C2, C3, C4, CFrame, FontColor, FontShadow, ColorDisabled, CShadow };

struct ThemeRow {
  const char* form;     // the form's resource name
  const char* control;  // the control's name on it
  ThemeProperty property;
  uint8_t colour;         // palette index 0..4
  bool whiteWhenNotFlat;  // gradient style: white instead of the palette colour
};

// The table, 491 rows in application order.
std::span<const ThemeRow> desktopThemeTable();

// Each channel below 175 raised by 80, the others 255.
uint32_t lightenColour(uint32_t c);
// Each channel above 64 lowered by 64, the others 0.
uint32_t darkenColour(uint32_t c);
// 299 R + 587 G + 114 B: the brightness the caption colours are chosen by.
int colourWeight(uint32_t c);
// The colour with its luminance replaced (hue, luminance and saturation on a 0..240 scale).
uint32_t colourWithLuminance(uint32_t c, int luminance);

// "flat" or "gradient", then ":" and each colour in decimal.
std::string themeKey(bool flat, const ThemeColours& colours);
bool isFlatThemeKey(std::string_view key);

// What a snapshot's room object asks for.
struct DesktopThemeChoice {
  ThemeColours colours{};
  bool flat = false;
  bool classicText = false;  // settings.desktopTextStyle == "classic"
};
// Starts from the current colours: a five-element "desktopTheme" array replaces each colour given
// as "#rrggbb"; without it a non-empty room "color" replaces the title bar colour.
DesktopThemeChoice readDesktopTheme(const JsonValue& room, const ThemeColours& current);

// Control kinds the operations depend on; Missing for a name the form does not have.
enum class ThemeControlKind : uint8_t { Missing, Plain, Native, Glossy, Gradient, TabStrip, UserList };

// One change the window makes, in order.
enum class ThemeSet : uint8_t {
  MenuAccent,  // the form's menu accent (control empty)
  Color,       // Color, ParentColor off
  FontColor,   // Font.Color, ParentFont off; a native control refreshes its font
  GlossyColorDisabled,
  GlossyColorShadow,
  GlossyColorFrame,
  GlossyColorDown,
  GlossyDisabledFace,
  GlossyDisabledCaption,
  Gradient1,
  Gradient2,
  Gradient3,
  Gradient4,
  GradientFrame,
  TabStart,
  TabStop,
  TabBackgroundStart,
  TabBackgroundStop,
  TabSelectedStart,
  TabSelectedStop,
  TabModifiedStart,
  TabModifiedStop,
  TabBorder,
  TabClose,
  ListSelectedFill,
  ListHoverFill,
};

struct ThemeOp {
  std::string control;  // empty: the form itself
  ThemeSet what;
  uint32_t colour;
  bool operator==(const ThemeOp&) const = default;
};

// What planning needs to know of a form.
struct ThemeForm {
  std::string resourceName;
  // Direct children in order, with their kinds.
  std::vector<std::pair<std::string, ThemeControlKind>> children;
  // Any control of the form by name.
  std::function<ThemeControlKind(std::string_view name)> kindOf;
  // The image editor's own buttons keep their colours.
  bool skipImageEditorButtons = false;
};

// Recolouring one form (a dialog, or the room form's table rows); nothing before the palette
// was taken. The style comes from the key of the theme last applied.
std::vector<ThemeOp> planThemeColours(const ThemeForm& form, const ThemePalette& palette, std::string_view key);

// Recolouring the room form for a newly applied theme, its table rows included.
std::vector<ThemeOp> planRoomTheme(const ThemeForm& roomForm, const ThemePalette& palette, bool flat);

}  // namespace app
