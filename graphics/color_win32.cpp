/*
 * Passes the index to GetSysColor and returns its COLORREF as a Color.
 */
#include <windows.h>

#include "graphics/color.h"

namespace vcl {

Color systemColor(int index) { return Color(GetSysColor(index)); }

}  // namespace vcl
