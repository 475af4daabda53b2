// Outside Windows there is no colour scheme to ask: the classic Windows scheme stands in, so that
// portable code resolving "clBtnFace" and the like gets the values a default desktop shows.
#include "graphics/color.h"

namespace vcl {

Color systemColor(int index) {
  static const Color scheme[31] = {
      rgb(200, 200, 200), rgb(0, 0, 0),       rgb(153, 180, 209), rgb(191, 205, 219), rgb(240, 240, 240),
      rgb(255, 255, 255), rgb(100, 100, 100), rgb(0, 0, 0),       rgb(0, 0, 0),       rgb(0, 0, 0),
      rgb(180, 180, 180), rgb(244, 247, 252), rgb(171, 171, 171), rgb(0, 120, 215),   rgb(255, 255, 255),
      rgb(240, 240, 240), rgb(160, 160, 160), rgb(109, 109, 109), rgb(0, 0, 0),       rgb(0, 0, 0),
      rgb(255, 255, 255), rgb(105, 105, 105), rgb(227, 227, 227), rgb(0, 0, 0),       rgb(255, 255, 225),
      rgb(0, 0, 0),       rgb(0, 102, 204),   rgb(185, 209, 234), rgb(215, 228, 242), rgb(0, 120, 215),
      rgb(240, 240, 240),
  };
  return index >= 0 && index < 31 ? scheme[index] : 0;
}

}  // namespace vcl
