/*
 * Turns the colour of a form value, a number or a "cl..." name, into a concrete colour, and also
 * blends colours and detects right-to-left text. resolveColor is the entry for form values:
 * numbers are sorted by their top byte, names go through the two lookup functions, and both ways
 * end in systemColor when the colour belongs to the desktop scheme. The two name maps are the only
 * shared state and do not change after they are built.
 */
#include "graphics/color.h"

#include <map>
#include <string>

#include "resources/form_stream.h"

namespace vcl {
namespace {

// The transparent std::less<> lets find take a u16string_view directly, without building a string
// for each lookup.
struct Tables {
  std::map<std::u16string, Color, std::less<>> fixed;
  std::map<std::u16string, int, std::less<>> system;
};

// Built once, on the first identifier value.
const Tables& tables() {
  static const Tables t = [] {
    Tables r;
    struct Fixed {
      const char16_t* name;
      int red, green, blue;
    };
    static const Fixed fixed[] = {
        {u"clBlack", 0, 0, 0},
        {u"clMaroon", 128, 0, 0},
        {u"clGreen", 0, 128, 0},
        {u"clOlive", 128, 128, 0},
        {u"clNavy", 0, 0, 128},
        {u"clPurple", 128, 0, 128},
        {u"clTeal", 0, 128, 128},
        {u"clGray", 128, 128, 128},
        {u"clSilver", 192, 192, 192},
        {u"clRed", 255, 0, 0},
        {u"clLime", 0, 255, 0},
        {u"clYellow", 255, 255, 0},
        {u"clBlue", 0, 0, 255},
        {u"clFuchsia", 255, 0, 255},
        {u"clAqua", 0, 255, 255},
        {u"clLtGray", 192, 192, 192},
        {u"clDkGray", 128, 128, 128},
        {u"clWhite", 255, 255, 255},
        {u"clMoneyGreen", 192, 220, 192},
        {u"clSkyBlue", 166, 202, 240},
        {u"clCream", 255, 251, 240},
        {u"clMedGray", 160, 160, 164},
    };
    for (const auto& f : fixed) r.fixed.emplace(f.name, rgb(f.red, f.green, f.blue));
    struct System {
      const char16_t* name;
      int index;
    };
    // Index 25 has no name here, so the numbering jumps from 24 to 26; keep the gap, since the
    // indices go to systemColor as they are.
    static const System system[] = {
        {u"clScrollBar", 0},
        {u"clBackground", 1},
        {u"clActiveCaption", 2},
        {u"clInactiveCaption", 3},
        {u"clMenu", 4},
        {u"clWindow", 5},
        {u"clWindowFrame", 6},
        {u"clMenuText", 7},
        {u"clWindowText", 8},
        {u"clCaptionText", 9},
        {u"clActiveBorder", 10},
        {u"clInactiveBorder", 11},
        {u"clAppWorkSpace", 12},
        {u"clHighlight", 13},
        {u"clHighlightText", 14},
        {u"clBtnFace", 15},
        {u"clBtnShadow", 16},
        {u"clGrayText", 17},
        {u"clBtnText", 18},
        {u"clInactiveCaptionText", 19},
        {u"clBtnHighlight", 20},
        {u"cl3DDkShadow", 21},
        {u"cl3DLight", 22},
        {u"clInfoText", 23},
        {u"clInfoBk", 24},
        {u"clHotLight", 26},
        {u"clGradientActiveCaption", 27},
        {u"clGradientInactiveCaption", 28},
        {u"clMenuHighlight", 29},
        {u"clMenuBar", 30},
    };
    for (const auto& s : system) r.system.emplace(s.name, s.index);
    return r;
  }();
  return t;
}

}  // namespace

bool fixedColorByName(std::u16string_view name, Color* out) {
  const auto& t = tables();
  auto it = t.fixed.find(name);
  if (it == t.fixed.end()) return false;
  // out may be null when the caller only wants to know whether the name exists.
  if (out) *out = it->second;
  return true;
}

int systemColorIndexByName(std::u16string_view name) {
  const auto& t = tables();
  auto it = t.system.find(name);
  // A miss must be -1, because 0 is a real index (clScrollBar).
  return it == t.system.end() ? -1 : it->second;
}

Color resolveColor(const FormValue* value, Color defaultColor) {
  if (!value) return defaultColor;
  if (value->kind == FormValue::Integer) {
    // Keeping the low 32 bits lets a negative number show its top byte: -16777201 becomes
    // 0xFF00000F, so family 0xFF and index 15, the button face.
    uint32_t low = uint32_t(uint64_t(value->integer));
    uint32_t family = low >> 24;
    if (value->integer >= 0 && family == 0) return low & 0xFFFFFFu;
    // Must come before the system colour return below, which accepts whatever top byte is left.
    if (family == 0x1F || family == 0x20) return defaultColor;
    return systemColor(int(low & 0xFF));
  }
  if (value->kind == FormValue::Identifier) {
    Color c = 0;
    // The two maps share no name, so a name missing from the fixed colours can go on to the system
    // ones.
    if (fixedColorByName(value->text, &c)) return c;
    int index = systemColorIndexByName(value->text);
    if (index >= 0) return systemColor(index);
    return defaultColor;
  }
  return defaultColor;
}

Color blendColor(Color a, Color b, int percent) {
  auto mix = [&](int shift) {
    int ca = int((a >> shift) & 255), cb = int((b >> shift) & 255);
    // Multiplying before dividing keeps the fraction until the end: 0 to 255 at 50 gives 12750 /
    // 100 = 127, while 255 to 0 gives 255 - 127 = 128. For percent from 0 to 100 the result stays
    // between ca and cb.
    int v = ca + (cb - ca) * percent / 100;
    return Color(v & 255) << shift;
  };
  return mix(0) | mix(8) | mix(16);
}

bool hasRtlText(std::u16string_view text) {
  for (char16_t c : text) {
    // Tests single UTF-16 units, and one hit is enough, so mixed text counts as right-to-left.
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) return true;
  }
  return false;
}

}  // namespace vcl
