// The room window's own caption bar: a title panel that moves the window and three small panels
// that close, maximize/restore and minimize it (Webdings glyphs "r", "1"/"2", "0").
#pragma once

#include <functional>

#include "graphics/color.h"

namespace vcl {
class Ctl;
class Form;
}  // namespace vcl

namespace app {

// Wires the bar; any control may be null and is skipped. An empty close action sends WM_CLOSE.
void bindCaptionBar(vcl::Form* form, vcl::Ctl* caption, vcl::Ctl* closeButton, vcl::Ctl* maxButton, vcl::Ctl* minButton,
                    std::function<void()> closeAction);
// The control takes these colours while the mouse is over it and gets back the ones it had.
void setHoverColors(vcl::Ctl* control, vcl::Color background, vcl::Color text);
// Restores a maximized form window, maximizes any other; nothing without a window.
void toggleMaximize(vcl::Form* form);
// "2" (restore) on the button while the form is maximized, "1" otherwise.
void updateMaxGlyph(vcl::Form* form, vcl::Ctl* maxButton);

}  // namespace app
