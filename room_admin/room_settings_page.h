// The room settings page of the management window as plain data: what the page shows after a
// snapshot, the design presets and phone themes, and the body "Apply settings" sends. The window
// moves values between its controls and these structs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "room_dialogs/desktop_theme.h"

class JsonValue;

namespace app {

inline constexpr std::string_view kRoomSettingsPath = "/api/v1/room/settings";
inline constexpr int kDesignPresetCount = 15;
inline constexpr int kPhoneThemeCount = 18;
inline constexpr uint32_t kDefaultRoomColour = 0xB0B0B0;  // 0xRRGGBB

using Palette = std::array<uint32_t, 5>;  // 0xRRGGBB: back, frame, border, font, title bar

// The five colours of a design preset (0..14), or nullopt.
std::optional<Palette> designPreset(int index);
// A phone theme's room colour and its picture in ILMobThemes; theme 0's for an index outside 0..17.
uint32_t phoneThemeColour(int index);
int phoneThemePicture(int index);
// The preview's lightening: each channel below 175 gets 80, 175 and above becomes 255.
uint32_t lightenPreviewColour(uint32_t rgb);
// "#RRGGBB".
std::string colourText(uint32_t rgb);
// "#RRGGBB" as 0xRRGGBB, else the fallback.
uint32_t rgbFromText(std::string_view text, uint32_t fallback);
// The recolouring of the page's miniature room (its title bars, bars, tab strip, lines and
// background) that shows the palette in the flat or gradient style, in the toolkit's colours.
std::vector<ThemeOp> desktopPreviewOps(const Palette& palette, bool flat);

// The index of "all", "members", "admins", "none", else 0.
int whoCanIndex(std::string_view value);
// A text of digits only, below limit: its value; else 0.
int parseIndex(std::string_view text, int limit);

// What the page shows from a snapshot's room.settings.
struct SettingsPageValues {
  std::u16string title, welcome;  // the welcome with CR LF line ends
  std::array<int, 4> whoCan{};    // talk, camera, private, games
  std::array<int, 5> durations{};
  int lockMode = 0;  // 0 open, 1 locked (also "password"), 2 gate
  std::u16string lockReason;
  bool allowAddMaster = false, allowEditSettings = false, allowPhotos = false;
  bool blockClones = false, warningsDisabled = false, flat = false;
  int designTheme = 0, mobileTheme = 0, textStyle = 0;  // textStyle 1 classic
  std::optional<Palette> palette;                       // when desktopTheme has five colours
};
// False without room.settings. currentPalette fills the palette's missing or bad entries.
bool settingsPageValues(const JsonValue& snapshot, const Palette& currentPalette, SettingsPageValues& out);

// What the user has on the page when Apply is pressed. A radio group with nothing checked is
// nullopt and sends its first value.
struct SettingsPageEdits {
  std::u16string title, welcome;
  std::array<std::optional<int>, 4> whoCan{};
  std::array<std::u16string, 5> durations;
  std::optional<int> lockMode;
  std::u16string lockReason;
  std::optional<bool> allowAddMaster, allowEditSettings, allowPhotos, blockClones, warningsDisabled;
  bool flat = false;
  int textStyle = 0;
  int designTheme = -1, mobileTheme = -1;  // -1: no selection
  Palette palette{};
  bool paletteChanged = false;
  uint32_t roomColour = kDefaultRoomColour;
  bool roomColourChanged = false;
};

// The body of POST /api/v1/room/settings, or empty when the title is empty (the caller shows
// "invalid-title"). Durations go as parsed decimals (digits only, at most 9999, else 0).
std::string roomSettingsBody(std::string_view sessionId, std::string_view privateToken, bool primaryMaster,
                             const SettingsPageValues& loaded, const SettingsPageEdits& edits);
// Whether the body carries the private token (it must then never be logged).
bool settingsBodyCarriesToken(bool primaryMaster, std::string_view privateToken, const SettingsPageValues& loaded,
                              const SettingsPageEdits& edits);

}  // namespace app
