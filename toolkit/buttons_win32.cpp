// Painting of push buttons, check boxes and glossy buttons, the shared "BUTTON" theme, and the
// window-side actions of clicks (menus below a button, ending a modal loop).
#include <windows.h>
#include <uxtheme.h>
#include <vssym32.h>

#include <algorithm>
#include <map>
#include <string>

#include "graphics/color.h"
#include "toolkit/buttons.h"
#include "toolkit/dib_surface_win32.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"

namespace vcl {

// formOffset gives the control's corner in the form's client area. Adding the height moves the
// point to the bottom edge, and ClientToScreen converts it because the popup is positioned on the
// screen. A control at y 40 that is 27 high opens its menu at client y 67.
void popupMenuBelow(Ctl* control, PopupMenu* menu) {
  Form* form = control->form;
  if (!menu || !form || !form->hwnd) return;
  Ctl::Point o = control->formOffset();
  POINT pt{o.x, o.y + control->height()};
  ClientToScreen(form->hwnd, &pt);
  menu->popup(form->hwnd, pt.x, pt.y);
}

// Does nothing for a form shown without a modal loop, so a button with a ModalResult can also sit
// on an ordinary window.
void endModalIfRunning(Form* form, int result) {
  if (form && form->modalRunning) form->endModal(result);
}

// The first call decides the result for all later ones, whichever form they pass. A null result
// sends the painters to the classic DrawFrameControl look.
void* buttonTheme(Form* form) {
  static std::map<std::string, HTHEME> cache;  // for the whole run, nulls included
  auto it = cache.find("BUTTON");
  if (it != cache.end()) return it->second;
  HTHEME theme = nullptr;
  if (form && form->hwnd && IsThemeActive()) theme = OpenThemeData(form->hwnd, L"BUTTON");
  cache.emplace("BUTTON", theme);
  return theme;
}

namespace {

vcl::Color disabledOr(const Ctl& c, vcl::Color enabledColor) {
  return c.isEnabledInTree() ? enabledColor : systemColor(COLOR_GRAYTEXT);
}

UINT textAlignFlag(TextAlignment align) {
  return align == TextAlignment::Right ? DT_RIGHT : align == TextAlignment::Center ? DT_CENTER : DT_LEFT;
}

}  // namespace

void Button::paint(HDC dc, int x, int y) {
  const bool enabled = isEnabledInTree();
  // The numbers are the theme's push button states: 1 normal, 2 hot, 3 pressed, 4 disabled, 5
  // default. Disabled outranks the rest, and dragging the pointer off a pressed button drops the
  // pressed look because hovered is required too.
  const int state = !enabled ? 4 : pressed && hovered ? 3 : hovered ? 2 : Default ? 5 : 1;
  RECT r{x, y, x + width(), y + height()};
  if (HTHEME theme = HTHEME(buttonTheme(form))) {
    DrawThemeBackground(theme, dc, BP_PUSHBUTTON, state, &r, nullptr);
  } else {
    UINT flags = DFCS_BUTTONPUSH;
    if (state == 3) flags |= DFCS_PUSHED;
    if (!enabled) flags |= DFCS_INACTIVE;
    DrawFrameControl(dc, &r, DFC_BUTTON, flags);
  }
  // Moves the caption one pixel right and down with the pressed face.
  if (state == 3) OffsetRect(&r, 1, 1);
  const vcl::Font font = effectiveFont();
  drawText(dc, Caption, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, font.handle(),
           disabledOr(*this, font.color));
}

void CheckBox::paint(HDC dc, int x, int y) {
  const bool enabled = isEnabledInTree();
  // The box is 13 pixels square and centred vertically: in a control 17 high it starts 2 pixels
  // down.
  const int bx = boxRight ? x + width() - 13 : x, by = y + (height() - 13) / 2;
  int state = !enabled ? 4 : pressed && hovered ? 3 : hovered ? 2 : 1;
  // The checked states follow the four unchecked ones in the same order, so hot and checked is 2 +
  // 4 = 6.
  if (checked) state += 4;
  RECT box{bx, by, bx + 13, by + 13};
  if (HTHEME theme = HTHEME(buttonTheme(form))) {
    const int part = radio ? BP_RADIOBUTTON : BP_CHECKBOX;
    SIZE size{13, 13};
    GetThemePartSize(theme, dc, part, state, nullptr, TS_TRUE, &size);
    // The theme's glyph may be larger or smaller than 13 pixels, so it is centred on the box's
    // height: a glyph 15 high starts one pixel above the box.
    RECT glyph{bx, by + (13 - size.cy) / 2, bx + size.cx, by + (13 - size.cy) / 2 + size.cy};
    DrawThemeBackground(theme, dc, part, state, &glyph, nullptr);
  } else {
    UINT flags = radio ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
    if (checked) flags |= DFCS_CHECKED;
    if (!enabled) flags |= DFCS_INACTIVE;
    DrawFrameControl(dc, &box, DFC_BUTTON, flags);
  }
  if (Caption.empty()) return;
  // Leaves 18 pixels for the box side: 13 for the box and 5 for the gap.
  RECT t = boxRight ? RECT{x, y, x + width() - 18, y + height()} : RECT{x + 18, y, x + width(), y + height()};
  UINT flags = DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | (rightToLeft && boxRight ? DT_RIGHT : DT_LEFT);
  if (rightToLeft) flags |= DT_RTLREADING;
  const vcl::Font font = effectiveFont();
  drawText(dc, Caption, t, flags, font.handle(), disabledOr(*this, font.color));
}

void GlossyBtn::paint(HDC dc, int x, int y) {
  const int W = width(), H = height();
  const bool enabled = isEnabledInTree();
  const bool hot = enabled && hovered;
  const bool down = (enabled && pressed && hovered) || Down;
  const bool focused = enabled && form && form->focusedCtl == this;
  const int R = x + W, c = y + H / 2;

  // 1. The face, worked on a copy of what lies under the button.
  if ((!Flat || down || focused || hot) && W > 0 && H > 0) {
    DibSurface surface(W, H);
    if (surface.ok()) {
      // The copy must come before any fill, since the glossy face is blended with the pixels
      // already in the block.
      surface.copyFrom(dc, x, y);
      PixelBlock block = surface.block();
      // solidFace turns off both effects and passes full strength, so the face no longer depends
      // on GlossyLevel.
      const GlossyFace face =
          solidFace ? GlossyFace{false, false, 255} : GlossyFace{Glossy, AltRender, glossStrength(GlossyLevel)};
      // Taken before the face is filled; the hover and pressed frame below works out its colour
      // again from the block after its own fill.
      const vcl::Color corner = glossyCornerColor(block, ColorFrame);
      if (!Flat || focused) {
        // A hot or pressed button gets its face in the later step, so filling it here as well
        // would blend it twice.
        if (!hot && !down) {
          vcl::Color faceColor = !enabled && disabledFaceColor != 0xFFFFFFFFu ? disabledFaceColor : Color;
          fillGlossyFace(block, face, 0, W, faceColor);
        }
        if (focused) {
          if (AltFocus) {
            fillGlossyFace(block, face, 0, W, ColorFocused);
          } else {
            drawFocusGlow(block, ColorFocused, LightHeight);
          }
        }
        drawGlossyFrame(block, corner, 0);
      }
      if (hot || down) {
        // Only the pressed part of a split button takes ColorDown. At W = 100 the main part is
        // filled from 0 to 81, the arrow part from 82 to 99, and the divider stands at x 81.
        if (down && DuoStyle) {
          const bool arrow = pressInArrowPart();
          fillGlossyFace(block, face, 0, W - 19, arrow ? Color : ColorDown);
          fillGlossyFace(block, face, W - 18, W - 1, arrow ? ColorDown : Color);
        } else {
          fillGlossyFace(block, face, 0, W, down ? ColorDown : Color);
        }
        const vcl::Color f = glossyCornerColor(block, ColorFrame);
        drawGlossyFrame(block, f, 0);
        if (!SingleBorder) drawGlossyFrame(block, mixColor(0xFFFFFF, f, 127), 1);
        if (DuoStyle) drawPolyline(block, {{W - 19, 1}, {W - 19, H - 1}}, f);
        if (down) {
          drawSunkenEdge(block, f,
                         !DuoStyle            ? SunkenPart::Whole
                         : pressInArrowPart() ? SunkenPart::Arrow
                                              : SunkenPart::Main);
        }
      }
      surface.copyTo(dc, x, y);
    }
  }

  // 5 and 6. Text colour, picture and the caption's place.
  const vcl::Font font = effectiveFont();
  // A disabled text colour set by code wins over the ColorDisabled loaded from the form.
  const vcl::Color text = enabled ? font.color : disabledTextColor != 0xFFFFFFFFu ? disabledTextColor : ColorDisabled;
  // The index is checked against the list and the slot for a picture, since ImageIdx comes from
  // the form unchecked and is -1 when no picture is wanted.
  const bool hasPicture = images && ImageIdx >= 0 && ImageIdx < images->count() && images->pictures[size_t(ImageIdx)];
  const int lw = hasPicture ? images->Width : 0, lh = hasPicture ? images->Height : 0;
  const int advance = hasPicture ? lw + ImageSpacing : 0;
  const int aw = Arrow || DuoStyle ? 18 : 0;
  // A pressed button shifts its picture, caption and shadow together by one pixel.
  const int P = down ? 1 : 0;
  UINT flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | textAlignFlag(TextAlign);
  if (hasRtlText(Caption)) flags |= DT_RTLREADING;

  // 7. The soft or drop shadow of picture and caption.
  if (ShadowStyle != ShadowStyle::None && W > 2 && H > 2 && (hasPicture || !Caption.empty())) {
    const int K = ShadowStyle == ShadowStyle::Drop ? 1 : 0;
    DibSurface mask(W - 2, H - 2), background(W - 2, H - 2);
    if (mask.ok() && background.ok()) {
      PixelBlock m = mask.block();
      // White means no shadow. The picture and caption then darken the mask where they would cover
      // the button.
      std::fill(m.pixels, m.pixels + size_t(m.width) * size_t(m.height), 0x00FFFFFFu);
      if (hasPicture) {
        DibSurface alpha(W - 2, H - 2);
        if (alpha.ok()) {
          images->draw(alpha.dc(), ImageIdx, ImageOffset + K, H / 2 - lh / 2 + K, 255);
          // GDI may batch its drawing, so it is flushed before the pixels are read directly.
          GdiFlush();
          PixelBlock a = alpha.block();
          for (size_t i = 0; i < size_t(m.width) * size_t(m.height); ++i) {
            // Opacity is inverted into grey: alpha 255 gives black, 0 gives white and 64 gives
            // 191. This loop overwrites the whole mask, so the caption has to be drawn after it.
            const uint32_t v = 255u - (a.pixels[i] >> 24);
            m.pixels[i] = (v << 16) | (v << 8) | v;
          }
        }
      }
      if (!Caption.empty()) {
        RECT t{ImageOffset + advance + K, K, W - ImageOffset - aw + K, H + K};
        drawText(mask.dc(), Caption, t, flags, font.handle(), 0);
        GdiFlush();
      }
      // Applied in both shadow styles; Drop differs only by the one-pixel offset K.
      blurShadowMask(m);
      background.copyFrom(dc, x + P, y + P);
      applyShadow(background.block(), m, ColorShadow);
      background.copyTo(dc, x + P, y + P);
    }
  }

  // 8 to 10. Picture, caption and the drop-down arrow.
  if (hasPicture) images->draw(dc, ImageIdx, x + ImageOffset + P, y + H / 2 + P - lh / 2, enabled ? 255 : 110);
  if (!Caption.empty()) {
    RECT t{x + ImageOffset + advance + P, y + P, R - ImageOffset - aw + P, y + H + P};
    drawText(dc, Caption, t, flags, font.handle(), text);
  }
  if (Arrow || DuoStyle) {
    // Three rows, each one pixel shorter at both ends, form a triangle pointing down: the spans
    // are 7, 5 and 3 pixels.
    for (int i = 0; i < 3; ++i) fillRect(dc, R + i - 13, c + i - 1, R - i - 6, c + i, text);
  }
}

}  // namespace vcl
