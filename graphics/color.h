// Colour values of form descriptions turned into Windows colours, colour mixing, and the test for
// right-to-left text. Portable; the current system colours come from the platform file.
#pragma once

#include <string_view>

#include "graphics/win_handles.h"

namespace vcl {

struct FormValue;

// The colour a form value stands for: a plain 0x00BBGGRR number, a system colour (0x80 or 0xFF in
// the top byte, the index in the low byte), or a "cl..." name; the default for null, the "none"
// and "default" families, unknown names and other value kinds.
Color resolveColor(const FormValue* value, Color defaultColor);

// a + (b - a) x percent / 100 in each of red, green and blue (truncated toward zero).
Color blendColor(Color a, Color b, int percent);

// Any character of the Hebrew to NKo blocks or of the presentation forms.
bool hasRtlText(std::u16string_view text);

// The named tables: a fixed colour by "cl..." name (false when unknown), a system colour index by
// name (-1 when unknown). Names match exactly.
bool fixedColorByName(std::u16string_view name, Color* out);
int systemColorIndexByName(std::u16string_view name);

// The current system colour of an index (GetSysColor on Windows; the classic scheme elsewhere).
Color systemColor(int index);

}  // namespace vcl
