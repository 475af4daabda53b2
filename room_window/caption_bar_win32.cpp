/*
 * Turns plain controls into a working title bar by installing event handlers on them and on the
 * form. The maximize button and a double click on the title share one toggle, which changes the
 * window state first and then refreshes the glyph; the resize handler refreshes it again for size
 * changes that come from elsewhere. The handlers keep raw pointers to the form and the button, so
 * both must outlive them.
 */
#include "room_window/caption_bar_win32.h"

#include <windows.h>

#include <memory>

#include "toolkit/form.h"

namespace app {

void setHoverColors(vcl::Ctl* control, vcl::Color background, vcl::Color text) {
  if (!control) return;
  // The text colour lives in the control's own font from now on.
  if (!control->ownFont) {
    control->Font = control->effectiveFont();
    control->ownFont = true;
  }
  struct Saved {
    vcl::Color background, text;
  };
  auto saved = std::make_shared<Saved>(Saved{control->Color, control->Font.color});
  control->onMouseEnter = [saved, background, text](vcl::Ctl* c) {
    // Read again at each enter, so a colour changed between two hovers is the one the leave puts
    // back; a change made during a hover is overwritten.
    saved->background = c->Color;
    saved->text = c->Font.color;
    c->Color = background;
    c->Font.color = text;
    c->ParentColor = false;
    c->invalidate();
  };
  control->onMouseLeave = [saved](vcl::Ctl* c) {
    c->Color = saved->background;
    c->Font.color = saved->text;
    c->invalidate();
  };
}

void toggleMaximize(vcl::Form* form) {
  if (!form || !form->hwnd) return;
  ShowWindow(form->hwnd, IsZoomed(form->hwnd) ? SW_RESTORE : SW_SHOWMAXIMIZED);
}

void updateMaxGlyph(vcl::Form* form, vcl::Ctl* maxButton) {
  if (!maxButton) return;
  const bool zoomed = form && form->hwnd && IsZoomed(form->hwnd);
  maxButton->setCaption(zoomed ? u"2" : u"1");
  maxButton->invalidate();
}

void bindCaptionBar(vcl::Form* form, vcl::Ctl* caption, vcl::Ctl* closeButton, vcl::Ctl* maxButton, vcl::Ctl* minButton,
                    std::function<void()> closeAction) {
  if (!form) return;
  setHoverColors(closeButton, vcl::rgb(232, 17, 35), vcl::rgb(255, 255, 255));
  setHoverColors(maxButton, vcl::rgb(204, 204, 204), 0);
  setHoverColors(minButton, vcl::rgb(204, 204, 204), 0);
  if (closeButton)
    closeButton->onClick = [form, closeAction](vcl::Ctl*) {
      if (closeAction)
        closeAction();
      else if (form->hwnd)
        SendMessageW(form->hwnd, WM_CLOSE, 0, 0);
    };
  if (minButton)
    minButton->onClick = [form](vcl::Ctl*) {
      if (form->hwnd) ShowWindow(form->hwnd, SW_MINIMIZE);
    };
  auto toggle = [form, maxButton](vcl::Ctl*) {
    toggleMaximize(form);
    updateMaxGlyph(form, maxButton);
  };
  if (maxButton) maxButton->onClick = toggle;
  if (caption) {
    caption->onMouseDown = [form](vcl::Ctl*, int, int, vcl::MouseButton button) {
      if (button == vcl::MouseButton::Left) form->beginDragMove();
    };
    caption->onDblClick = toggle;
  }
  // The form holds a single resize handler, so the one already set is kept and called after the
  // glyph update. Code that assigns onFormResize later has to chain in the same way, or the glyph
  // goes stale.
  auto earlier = form->onFormResize;
  form->onFormResize = [form, maxButton, earlier](int width, int height) {
    updateMaxGlyph(form, maxButton);
    if (earlier) earlier(width, height);
  };
}

}  // namespace app
