/*
 * Translates room settings between the server's JSON and the structs the page works with.
 * settingsPageValues turns a snapshot into the loaded values, and roomSettingsBody later compares
 * the user's edits with those same values to decide which optional members go into the request.
 * Indexes and server words are matched by position in the tables below, in both directions.
 * Colours are 0xRRGGBB here and are swapped to the toolkit's 0x00BBGGRR only at its border.
 */
#include "room_admin/room_settings_page.h"

#include <algorithm>
#include <cstdio>

#include "base/json.h"
#include "base/text.h"
#include "core/display_texts.h"
#include "room_admin/manage_model.h"

namespace app {

namespace {

// The position is the radio index in the structs, so reordering the words would change what a
// choice means. The three tables below are tied to their indexes in the same way.
constexpr std::string_view kWhoCan[] = {"all", "members", "admins", "none"};
constexpr const char* kWhoCanKeys[] = {"whoCanTalk", "whoCanStartCamera", "whoCanStartPrivate", "whoCanStartGames"};
constexpr const char* kDurationKeys[] = {"guestDuration", "memberDuration", "adminDuration", "superAdminDuration",
                                         "masterDuration"};
constexpr std::string_view kLockModes[] = {"open", "locked", "gate"};

// The position is the designTheme number exchanged with the server, so moving an entry would give
// rooms that already use it another design.
constexpr Palette kPresets[kDesignPresetCount] = {
    {0xFF7DFF, 0xFFA6F1, 0xFF1A5F, 0x800039, 0xFFAEFF}, {0xF0F0F0, 0xE4E4E4, 0x515151, 0x3C3C3C, 0xD3D3D3},
    {0x9A9A9A, 0xFF9D3C, 0x7D3F00, 0x800000, 0x969696}, {0xFFC1C1, 0xFFBFBF, 0xB30000, 0x800000, 0xFF8080},
    {0xD6ADAD, 0xCB9696, 0x552B00, 0x400000, 0xE4C9C9}, {0xE9EAC8, 0xEAE89D, 0x9D8C4A, 0x434127, 0xE4DD87},
    {0xE2E2E2, 0xE2E2E2, 0x0080C0, 0x004080, 0xC0C0C0}, {0x61AFAF, 0xABD6D6, 0x004040, 0x000000, 0x408080},
    {0x9F9FD0, 0xCBCBE4, 0x3C3C77, 0x181830, 0x8080C0}, {0x0F87FF, 0x71B8FF, 0x003264, 0x0000A0, 0x9FCFFF},
    {0xD5AAFF, 0xDCB9FF, 0x6B00D7, 0x8000FF, 0xDCB9FF}, {0x9A9A4E, 0xDCDCBA, 0x58582C, 0x000000, 0x8C8C46},
    {0x9696CB, 0xCCCCE6, 0x5454A9, 0x3E3E7B, 0xBDC0DD}, {0xD18252, 0xF1D28B, 0x804040, 0x6D3636, 0xEDA747},
    {0xBB687E, 0xD2AABD, 0x823E6F, 0x000000, 0xB77D93},
};

// The picture number is separate from the theme's position: theme 2 uses picture 7, and theme 17
// uses picture 2.
struct PhoneTheme {
  uint32_t colour;
  int picture;
};
constexpr PhoneTheme kPhoneThemes[kPhoneThemeCount] = {
    {0xB0B0B0, 0},  {0x8B8A8A, 1},  {0xE05F5F, 7},  {0xE2A944, 4},  {0xDEBF54, 3},  {0xC1B655, 17},
    {0xBBC645, 5},  {0xA6C645, 6},  {0x93C84E, 8},  {0x74D192, 9},  {0x4BAA89, 10}, {0x7DC4D4, 11},
    {0x61A9DB, 12}, {0x6C7DE5, 13}, {0xAD72DF, 14}, {0xCC5FE0, 15}, {0xE05FB4, 16}, {0xC29C61, 2},
};

// Only a real JSON true counts; a missing member, a number or the text "true" gives false.
bool boolMember(const JsonValue& o, const char* key) {
  const JsonValue* v = o.find(key);
  return v && v->isBool() && v->boolean();
}

// Existing CRs are dropped and one is put before each LF, so both "a\nb" and "a\r\nb" become
// "a\r\nb" without doubling. A CR with no LF after it disappears.
std::u16string withCrLf(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) {
    if (c == u'\r') continue;
    if (c == u'\n') out += u'\r';
    out += c;
  }
  return out;
}

std::string withoutCr(std::u16string_view text) {
  std::u16string t;
  for (char16_t c : text)
    if (c != u'\r') t += c;
  return utf16ToUtf8(t);
}

// One character that is not a digit makes the whole text 0, so "12a" gives 0, not 12. Capping at
// each step gives 9999 for "99999" and keeps a long text from overflowing.
int durationValue(std::u16string_view text) {
  if (text.empty()) return 0;
  int value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return 0;
    value = std::min(9999, value * 10 + (c - u'0'));
  }
  return value;
}

// Collects the members of a JSON object without its braces. `raw` writes the value unquoted, for
// numbers, booleans and finished arrays; such a value must already be valid JSON.
struct Members {
  std::string text;
  void add(std::string_view name, std::string_view value, bool raw) {
    if (!text.empty()) text += ',';
    text += jsonQuote(name) + ":" + (raw ? std::string(value) : jsonQuote(value));
  }
};

// True only for a primary master with a token whose checkbox has a state that differs from the
// loaded one. The body and the caller's logging decision both rest on this one test, so they
// cannot disagree.
bool warningsChanged(bool primaryMaster, std::string_view token, const SettingsPageValues& loaded,
                     const SettingsPageEdits& edits) {
  return primaryMaster && !token.empty() && edits.warningsDisabled &&
         *edits.warningsDisabled != loaded.warningsDisabled;
}

}  // namespace

// parseColor works in the toolkit's byte order, so the fallback is swapped before the call and the
// result swapped back: 0xFF1A5F goes in as 0x5F1AFF and returns as 0xFF1A5F.
uint32_t rgbFromText(std::string_view text, uint32_t fallback) {
  const uint32_t bgrFallback = ((fallback & 0xFF) << 16) | (fallback & 0xFF00) | ((fallback >> 16) & 0xFF);
  const uint32_t bgr = parseColor(text, bgrFallback);
  return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

std::optional<Palette> designPreset(int index) {
  if (index < 0 || index >= kDesignPresetCount) return std::nullopt;
  return kPresets[index];
}

uint32_t phoneThemeColour(int index) {
  return index >= 0 && index < kPhoneThemeCount ? kPhoneThemes[index].colour : kPhoneThemes[0].colour;
}

int phoneThemePicture(int index) {
  return index >= 0 && index < kPhoneThemeCount ? kPhoneThemes[index].picture : kPhoneThemes[0].picture;
}

std::vector<ThemeOp> desktopPreviewOps(const Palette& palette, bool flat) {
  // Palette entries are 0xRRGGBB; the toolkit's colours are 0x00BBGGRR.
  auto bgr = [](uint32_t rgb) { return (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF); };
  // Entry 3, the font colour, is not used in the preview.
  const uint32_t back = bgr(palette[0]), frame = bgr(palette[1]), border = bgr(palette[2]), title = bgr(palette[4]);
  std::vector<ThemeOp> ops;
  for (const char* bar : {"PT1", "PT2", "PT3", "PT4"}) ops.push_back({bar, ThemeSet::Color, title});
  for (const char* bar : {"PF1", "PF2", "PF3"}) {
    // In the flat style all four stops get the frame colour, so no gradient shows; otherwise the
    // bar runs from white to the frame colour.
    ops.push_back({bar, ThemeSet::Gradient1, flat ? frame : kThemeWhite});
    for (ThemeSet c : {ThemeSet::Gradient2, ThemeSet::Gradient3, ThemeSet::Gradient4}) ops.push_back({bar, c, frame});
  }
  ops.push_back({"PQ", ThemeSet::Gradient1, frame});
  ops.push_back({"PQ", ThemeSet::Gradient2, flat ? frame : bgr(lightenPreviewColour(palette[1]))});
  ops.push_back({"PTB", ThemeSet::TabBackgroundStart, frame});
  // PL10 is left out, so 19 lines are coloured.
  for (int i = 1; i <= 20; ++i)
    if (i != 10) ops.push_back({"PL" + std::to_string(i), ThemeSet::Color, border});
  ops.push_back({"pnlBG", ThemeSet::Color, back});
  return ops;
}

// The limit keeps a channel from carrying into its neighbour: 174 becomes 254 and 175 becomes 255.
// For example, 0xFFA6F1 gives 0xFFF6FF.
uint32_t lightenPreviewColour(uint32_t rgb) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t c = (rgb >> shift) & 0xFF;
    out |= (c < 175 ? c + 80 : 255) << shift;
  }
  return out;
}

// Eight bytes hold the '#', six digits and the terminator. The masks keep each channel to two
// digits and drop anything above the low 24 bits.
std::string colourText(uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  return text;
}

int whoCanIndex(std::string_view value) {
  for (int i = 0; i < 4; ++i)
    if (value == kWhoCan[i]) return i;
  return 0;
}

// Texts over nine digits are refused first, because nine always fit in an int. With limit 15, "07"
// gives 7, while "15" and "-1" give 0.
int parseIndex(std::string_view text, int limit) {
  if (text.empty() || text.size() > 9) return 0;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value < limit ? value : 0;
}

// On false `out` is left untouched; otherwise it is reset first, so nothing from an earlier
// snapshot survives.
bool settingsPageValues(const JsonValue& snapshot, const Palette& current, SettingsPageValues& out) {
  const JsonValue* room = snapshot.find("room");
  const JsonValue* s = room && room->isObject() ? room->find("settings") : nullptr;
  if (!s || !s->isObject()) return false;
  out = SettingsPageValues();
  out.title = utf8ToUtf16Repaired(s->getString("title"));
  out.welcome = withCrLf(utf8ToUtf16Repaired(s->getString("welcome")));
  for (size_t i = 0; i < 4; ++i) out.whoCan[i] = whoCanIndex(s->getString(kWhoCanKeys[i]));
  for (size_t i = 0; i < 5; ++i) {
    // A number or a text of digits (as some servers send them).
    out.durations[i] = std::clamp(jsonInt(*s, kDurationKeys[i], 0), 0, 9999);
  }
  const std::string lock = s->getString("roomLockMode");
  // An unknown or missing mode counts as open.
  out.lockMode = lock == "locked" || lock == "password" ? 1 : lock == "gate" ? 2 : 0;
  out.lockReason = utf8ToUtf16Repaired(s->getString("roomLockReason"));
  out.allowAddMaster = boolMember(*s, "allowAddMaster");
  out.allowEditSettings = boolMember(*s, "allowEditSettings");
  out.allowPhotos = boolMember(*s, "allowPhotos");
  out.blockClones = boolMember(*s, "blockCloneEnvironments");
  out.warningsDisabled = boolMember(*s, "warningsDisabled");
  out.flat = boolMember(*s, "desktopThemeFlat");
  out.textStyle = s->getString("desktopTextStyle") == "classic" ? 1 : 0;
  out.designTheme = parseIndex(s->getString("designTheme"), kDesignPresetCount);
  out.mobileTheme = parseIndex(s->getString("mobileTheme"), kPhoneThemeCount);
  const JsonValue* theme = s->find("desktopTheme");
  // With another number of entries the palette stays unset. Each entry falls back to the current
  // colour at its own position, so one bad entry does not disturb the others.
  if (theme && theme->isArray() && theme->items().size() == 5) {
    Palette p = current;
    for (size_t i = 0; i < 5; ++i)
      p[i] = rgbFromText(theme->items()[i].isString() ? theme->items()[i].text() : std::string(), current[i]);
    out.palette = p;
  }
  return true;
}

bool settingsBodyCarriesToken(bool primaryMaster, std::string_view token, const SettingsPageValues& loaded,
                              const SettingsPageEdits& edits) {
  return warningsChanged(primaryMaster, token, loaded, edits);
}

// Title, welcome, permissions, durations and lock mode go out every time, while the theme members
// are sent only when changed. The management switches need a primary master.
std::string roomSettingsBody(std::string_view sessionId, std::string_view token, bool primaryMaster,
                             const SettingsPageValues& loaded, const SettingsPageEdits& e) {
  const std::string title = utf16ToUtf8(e.title);
  if (title.empty()) return {};
  std::string body = "{\"sessionId\":" + jsonQuote(sessionId);
  const bool warnings = warningsChanged(primaryMaster, token, loaded, e);
  // The token is included only when the warnings switch changes, so other requests do not carry
  // it.
  if (warnings) body += ",\"authToken\":" + jsonQuote(token);
  if (e.roomColourChanged) body += ",\"color\":" + jsonQuote(colourText(e.roomColour));

  Members s;
  if (e.paletteChanged) {
    std::string list = "[";
    for (size_t i = 0; i < 5; ++i) list += (i ? "," : "") + jsonQuote(colourText(e.palette[i]));
    s.add("desktopTheme", list + "]", true);
  }
  if (e.flat != loaded.flat) s.add("desktopThemeFlat", e.flat ? "true" : "false", true);
  if (e.textStyle != loaded.textStyle) s.add("desktopTextStyle", e.textStyle == 1 ? "classic" : "modern", false);
  s.add("title", title, false);
  s.add("welcome", withoutCr(e.welcome), false);
  for (size_t i = 0; i < 4; ++i) {
    // An unchecked group becomes 0, "all", and the clamp keeps the index inside the table.
    const int index = std::clamp(e.whoCan[i].value_or(0), 0, 3);
    s.add(kWhoCanKeys[i], kWhoCan[index], false);
  }
  for (size_t i = 0; i < 5; ++i) s.add(kDurationKeys[i], std::to_string(durationValue(e.durations[i])), true);
  const int lock = std::clamp(e.lockMode.value_or(0), 0, 2);
  s.add("roomLockMode", kLockModes[lock], false);
  // The reason is sent only for "locked"; for "open" or "gate" the edited text is left out.
  if (lock == 1) s.add("roomLockReason", utf16ToUtf8(e.lockReason), false);
  if (primaryMaster) {
    // An absent checkbox state omits the member, but a present one is sent even if unchanged,
    // unlike the two switches after these three.
    auto flag = [&](const char* name, const std::optional<bool>& box) {
      if (box) s.add(name, *box ? "true" : "false", true);
    };
    flag("allowAddMaster", e.allowAddMaster);
    flag("allowEditSettings", e.allowEditSettings);
    flag("allowPhotos", e.allowPhotos);
    if (e.blockClones && *e.blockClones != loaded.blockClones)
      s.add("blockCloneEnvironments", *e.blockClones ? "true" : "false", true);
    if (warnings) s.add("warningsDisabled", *e.warningsDisabled ? "true" : "false", true);
  }
  // The -1 of an empty selection is skipped. The number goes as quoted text, the form parseIndex
  // reads back from a snapshot.
  if (e.designTheme >= 0 && e.designTheme != loaded.designTheme)
    s.add("designTheme", std::to_string(e.designTheme), false);
  if (e.mobileTheme >= 0 && e.mobileTheme != loaded.mobileTheme)
    s.add("mobileTheme", std::to_string(e.mobileTheme), false);
  return body + ",\"settings\":{" + s.text + "}}";
}

}  // namespace app
