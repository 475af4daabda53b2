/*
 * Turns a room's five-colour palette and its flat or gradient style into ordered lists of
 * recolouring operations, without touching a window itself. readDesktopTheme takes the choice from
 * a room's JSON, themeKey packs style and colours into a string, and planThemeColours reads the
 * style back from such a key to plan one form. planRoomTheme wraps the room form's own rules
 * around that same plan. A list is meant to be carried out front to back, so for one control and
 * property the last entry wins. Both planners return an empty list until the palette is marked as
 * taken.
 */
#include "room_dialogs/desktop_theme.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/json.h"
#include "core/display_texts.h"

namespace app {

namespace {

uint32_t red(uint32_t c) { return c & 0xFF; }
uint32_t green(uint32_t c) { return (c >> 8) & 0xFF; }
uint32_t blue(uint32_t c) { return (c >> 16) & 0xFF; }
uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }

// One channel of a hue-based colour: t is the hue in turns, already shifted by a third for red and
// blue, p the lowest and q the highest channel value. The result climbs from p to q over the first
// sixth, stays at q up to a half, falls until two thirds and then rests at p.
double hueToChannel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

// "#" and exactly six hexadecimal digits; anything else keeps the old colour.
uint32_t themeColour(std::string_view text, uint32_t old) {
  if (text.size() != 7 || text[0] != '#') return old;
  for (char ch : text.substr(1))
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return old;
  return parseColor(text, old);
}

// Clamped because floating-point error can push v slightly past 0 or 1; 0.5 rounds to 128.
uint32_t channel(double v) { return static_cast<uint32_t>(std::clamp(std::lround(v * 255), 0L, 255L)); }

ThemeSet gradientSet(ThemeProperty p) {
  switch (p) {
    case ThemeProperty::C1: return ThemeSet::Gradient1;
    case ThemeProperty::C2: return ThemeSet::Gradient2;
    case ThemeProperty::C3: return ThemeSet::Gradient3;
    case ThemeProperty::C4: return ThemeSet::Gradient4;
    default: return ThemeSet::GradientFrame;
  }
}

// One table row as an operation; false when the control cannot take that property.
bool rowOp(const ThemeRow& row, ThemeControlKind kind, uint32_t c, ThemeOp& op) {
  // Control and colour are filled in before the kind is tested, so op means something only when
  // the result is true.
  op.control = row.control;
  op.colour = c;
  const bool glossy = kind == ThemeControlKind::Glossy;
  switch (row.property) {
    case ThemeProperty::FontColor: op.what = ThemeSet::FontColor; return true;
    case ThemeProperty::Color: op.what = ThemeSet::Color; return true;
    case ThemeProperty::ColorDisabled: op.what = ThemeSet::GlossyColorDisabled; return glossy;
    case ThemeProperty::FontShadow:
      op.what = ThemeSet::GlossyColorShadow;
      // Lands in the same button property as CShadow, but as a lighter shade of the palette
      // colour.
      op.colour = lightenColour(c);
      return glossy;
    case ThemeProperty::CShadow: op.what = ThemeSet::GlossyColorShadow; return glossy;
    case ThemeProperty::C1:
    case ThemeProperty::C2:
    case ThemeProperty::C3:
    case ThemeProperty::C4:
    case ThemeProperty::CFrame: op.what = gradientSet(row.property); return kind == ThemeControlKind::Gradient;
  }
  return false;
}

}  // namespace

uint32_t lightenColour(uint32_t c) {
  // The limit 175 is 255 - 80, so no sum outgrows its byte: 174 becomes 254, 175 becomes 255.
  auto up = [](uint32_t v) { return v < 175 ? v + 80 : 255u; };
  return rgb(up(red(c)), up(green(c)), up(blue(c)));
}

uint32_t darkenColour(uint32_t c) {
  auto down = [](uint32_t v) { return v > 64 ? v - 64 : 0u; };
  return rgb(down(red(c)), down(green(c)), down(blue(c)));
}

// The factors add up to 1000, so the weight runs from 0 for black to 255000 for white; the limit
// of 145000 used below equals 145 on a 0..255 scale.
int colourWeight(uint32_t c) {
  return 299 * static_cast<int>(red(c)) + 587 * static_cast<int>(green(c)) + 114 * static_cast<int>(blue(c));
}

// Finds hue and saturation, swaps in the new luminance and converts back. Pure red 0x0000FF at
// luminance 190 has h 0 and s 1, which gives l 0.79, q 1 and p 0.58: red stays 255, green and blue
// rise to 149, so the result is 0x9595FF.
uint32_t colourWithLuminance(uint32_t c, int luminance) {
  const double r = red(c) / 255.0, g = green(c) / 255.0, b = blue(c) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const double l0 = (mx + mn) / 2;
  double h = 0, s = 0;
  // A grey has no hue: h and s stay 0, and skipping the block avoids dividing by zero.
  if (mx > mn) {
    const double d = mx - mn;
    s = l0 > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    // mx is a copy of one of the three values, so comparing for equality is exact. Each branch
    // gives the hue in sixths of a turn; adding 6 keeps a red with more blue than green from going
    // negative.
    if (mx == r)
      h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g)
      h = (b - r) / d + 2;
    else
      h = (r - g) / d + 4;
    h /= 6;
  }
  const double l = std::clamp(luminance, 0, 240) / 240.0;
  if (s == 0) return rgb(channel(l), channel(l), channel(l));
  const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const double p = 2 * l - q;
  return rgb(channel(hueToChannel(p, q, h + 1.0 / 3)), channel(hueToChannel(p, q, h)),
             channel(hueToChannel(p, q, h - 1.0 / 3)));
}

std::string themeKey(bool flat, const ThemeColours& colours) {
  std::string key = flat ? "flat" : "gradient";
  for (uint32_t c : colours) key += ":" + std::to_string(c);
  return key;
}

// Any other text, an empty key included, counts as gradient style.
bool isFlatThemeKey(std::string_view key) { return key.starts_with("flat:"); }

DesktopThemeChoice readDesktopTheme(const JsonValue& room, const ThemeColours& current) {
  DesktopThemeChoice out;
  out.colours = current;
  const JsonValue* s = room.find("settings");
  if (s && !s->isObject()) s = nullptr;
  if (s) {
    const JsonValue* style = s->find("desktopTextStyle");
    out.classicText = style && style->isString() && style->text() == "classic";
  }
  const JsonValue* theme = s ? s->find("desktopTheme") : nullptr;
  // Only an array of exactly five entries counts. An entry that is no string or no valid colour
  // keeps the current one, and once such an array is found the room's "color" is not consulted,
  // even if no entry was usable.
  if (theme && theme->isArray() && theme->items().size() == out.colours.size()) {
    for (size_t i = 0; i < out.colours.size(); ++i)
      if (theme->items()[i].isString()) out.colours[i] = themeColour(theme->items()[i].text(), out.colours[i]);
    out.flat = s->getBool("desktopThemeFlat");
    return out;
  }
  const JsonValue* color = room.find("color");
  if (color && color->isString() && !color->text().empty())
    out.colours[kThemeTitleBar] = themeColour(color->text(), out.colours[kThemeTitleBar]);
  out.flat = s && s->getBool("desktopThemeFlat");
  return out;
}

// Goes from general to specific: menu accent and panel colour for the direct children, then the
// table rows, which may set some of those again, then the states of the glossy buttons.
std::vector<ThemeOp> planThemeColours(const ThemeForm& form, const ThemePalette& palette, std::string_view key) {
  std::vector<ThemeOp> ops;
  if (!palette.taken) return ops;
  const bool flat = isFlatThemeKey(key);
  const ThemeColours& pc = palette.colours;
  ops.push_back({"", ThemeSet::MenuAccent, pc[kThemeAccent]});
  // The image editor's buttons keep the accent face they were given.
  for (const auto& [name, kind] : form.children)
    if (!name.starts_with("EditorFrame") && !(form.skipImageEditorButtons && name.starts_with("ImageEditor")))
      ops.push_back({name, ThemeSet::Color, pc[kThemePanels]});

  for (const ThemeRow& row : desktopThemeTable()) {
    if (form.resourceName != row.form) continue;
    const ThemeControlKind kind = form.kindOf ? form.kindOf(row.control) : ThemeControlKind::Missing;
    if (kind == ThemeControlKind::Missing) continue;
    // The index is not checked here, so a row's colour must stay within 0 to 4.
    const uint32_t c = row.whiteWhenNotFlat && !flat ? kThemeWhite : pc[row.colour];
    ThemeOp op;
    if (rowOp(row, kind, c, op)) ops.push_back(std::move(op));
  }

  // No ThemeProperty stands for a tab strip's colours, so the table cannot express these two.
  if (form.resourceName == "TFRMMANAGE") {
    for (const char* tab : {"PTab", "BanTab"})
      if (form.kindOf && form.kindOf(tab) == ThemeControlKind::TabStrip)
        ops.push_back({tab, ThemeSet::TabBackgroundStop, flat ? pc[kThemeAccent] : kThemeWhite});
  }

  // The disabled face is filled with the accent, so its caption follows the accent's brightness:
  // pure blue weighs 29070 and gets white, yellow weighs 225930 and gets black.
  const uint32_t disabledCaption = colourWeight(pc[kThemeAccent]) < 145000 ? kThemeWhite : kThemeBlack;
  // Covers direct children only; a glossy button nested deeper changes through its table rows
  // alone.
  for (const auto& [name, kind] : form.children) {
    if (kind != ThemeControlKind::Glossy) continue;
    if (form.skipImageEditorButtons && name.starts_with("ImageEditor")) continue;
    ops.push_back({name, ThemeSet::GlossyColorFrame, pc[kThemePanels]});
    ops.push_back({name, ThemeSet::GlossyColorDown, pc[kThemePanels]});
    ops.push_back({name, ThemeSet::GlossyDisabledFace, pc[kThemeAccent]});
    ops.push_back({name, ThemeSet::GlossyDisabledCaption, disabledCaption});
  }
  return ops;
}

std::vector<ThemeOp> planRoomTheme(const ThemeForm& roomForm, const ThemePalette& palette, bool flat) {
  std::vector<ThemeOp> ops;
  if (!palette.taken) return ops;
  const ThemeColours& pc = palette.colours;
  auto has = [&](std::string_view name, ThemeControlKind kind) {
    return roomForm.kindOf && roomForm.kindOf(name) == kind;
  };
  auto exists = [&](std::string_view name) {
    return roomForm.kindOf && roomForm.kindOf(name) != ThemeControlKind::Missing;
  };
  const uint32_t accent = pc[kThemeAccent];
  // Both fills keep the accent's hue; on the 0..240 scale, 190 and 230 make them pale, the hover
  // fill the paler one.
  if (has("UL", ThemeControlKind::UserList)) {
    ops.push_back({"UL", ThemeSet::ListSelectedFill, colourWithLuminance(accent, 190)});
    ops.push_back({"UL", ThemeSet::ListHoverFill, colourWithLuminance(accent, 230)});
  }
  ops.push_back({"", ThemeSet::MenuAccent, accent});
  ops.push_back({"", ThemeSet::Color, pc[kThemeBackground]});

  auto colour = [&](std::initializer_list<const char*> names, uint32_t c) {
    for (const char* n : names)
      if (exists(n)) ops.push_back({n, ThemeSet::Color, c});
  };
  colour({"pnlMain"}, pc[kThemeBackground]);
  colour({"pnlTT", "pnlTR", "pnlTL", "pnlTB", "pnlRSZ", "TBMin", "TBMax", "TBClose"}, pc[kThemeTitleBar]);
  // No colour of the palette is the window buttons' glyphs': white on a dark title bar, black on a
  // light one, as the buttons' disabled captions are chosen, so a dark bar does not hide them.
  const auto readableOn = [](uint32_t back) { return colourWeight(back) < 145000 ? kThemeWhite : kThemeBlack; };
  for (const char* n : {"TBMin", "TBMax", "TBClose"})
    if (exists(n)) ops.push_back({n, ThemeSet::FontColor, readableOn(pc[kThemeTitleBar])});
  colour({"PU1",     "PU2",     "PU3",     "PU4",     "pnlTPC", "PT1",     "PT2",     "PT3",
          "PT4",     "PT5",     "TLine1",  "TLine3",  "TLine4", "TLine6",  "TLine8",  "TLine12",
          "TLine13", "TLine14", "TLine20", "TLine18", "pMnu1",  "pnlMnu2", "pnlMnu3", "pnlTLine100"},
         pc[kThemePanels]);

  for (const char* n : {"barMMenu", "txtBar", "xpnl1", "AudioBar"}) {
    if (!has(n, ThemeControlKind::Gradient)) continue;
    ops.push_back({n, ThemeSet::Gradient1, flat ? accent : kThemeWhite});
    for (ThemeSet s : {ThemeSet::Gradient2, ThemeSet::Gradient3, ThemeSet::Gradient4}) ops.push_back({n, s, accent});
  }
  if (has("MnuBar", ThemeControlKind::Gradient))
    for (ThemeSet s : {ThemeSet::Gradient1, ThemeSet::Gradient2, ThemeSet::Gradient3, ThemeSet::Gradient4})
      ops.push_back({"MnuBar", s, pc[kThemeBackground]});
  for (const char* n : {"btnRoomName", "btnCount", "btnStatus", "lblTitle"})
    if (exists(n)) ops.push_back({n, ThemeSet::FontColor, pc[kThemeTitleText]});

  // Needs a key because planThemeColours learns the style only from there. Its pass over the
  // direct children comes after the Color operations above, so on such a child the panel colour
  // replaces theirs unless a table row sets it again.
  std::vector<ThemeOp> table = planThemeColours(roomForm, palette, themeKey(flat, pc));
  ops.insert(ops.end(), std::make_move_iterator(table.begin()), std::make_move_iterator(table.end()));

  const uint32_t light = lightenColour(accent);
  // The entries from here on follow the table's and so win over it on QuickBar, btnQ6 and PTab.
  if (has("QuickBar", ThemeControlKind::Gradient)) {
    ops.push_back({"QuickBar", ThemeSet::Gradient1, accent});
    ops.push_back({"QuickBar", ThemeSet::Gradient2, flat ? accent : light});
    // The join-requests button shows its caption on the bar: readable on the bar's middle.
    const uint32_t middle = flat ? accent
                                 : rgb((red(accent) + red(light)) / 2, (green(accent) + green(light)) / 2,
                                       (blue(accent) + blue(light)) / 2);
    if (exists("btnQ6")) ops.push_back({"btnQ6", ThemeSet::FontColor, readableOn(middle)});
  }
  if (has("PTab", ThemeControlKind::TabStrip)) {
    ops.push_back({"PTab", ThemeSet::TabStart, accent});
    ops.push_back({"PTab", ThemeSet::TabBackgroundStart, accent});
    ops.push_back({"PTab", ThemeSet::TabStop, flat ? accent : light});
    ops.push_back({"PTab", ThemeSet::TabBackgroundStop, flat ? accent : light});
    // In flat style the selected tab is the lighter shade throughout, which sets it off from the
    // plain accent of the others; in gradient style it runs from light to dark.
    ops.push_back({"PTab", ThemeSet::TabSelectedStart, light});
    ops.push_back({"PTab", ThemeSet::TabSelectedStop, flat ? light : darkenColour(accent)});
    ops.push_back({"PTab", ThemeSet::TabModifiedStart, accent});
    ops.push_back({"PTab", ThemeSet::TabModifiedStop, pc[kThemePanels]});
    ops.push_back({"PTab", ThemeSet::TabBorder, pc[kThemePanels]});
    ops.push_back({"PTab", ThemeSet::TabClose, lightenColour(pc[kThemeTitleText])});
  }
  return ops;
}

}  // namespace app
