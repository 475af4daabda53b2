// Painting of panels, gradient panels, labels, images, shapes, bevels, group boxes and paint boxes.
#include <windows.h>

#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/color.h"
#include "resources/form_stream.h"
#include "toolkit/control_text.h"
#include "toolkit/dib_surface_win32.h"
#include "toolkit/panels.h"

namespace vcl {
namespace {

UINT alignFlag(TextAlignment alignment) {
  return alignment == TextAlignment::Right ? DT_RIGHT : alignment == TextAlignment::Center ? DT_CENTER : DT_LEFT;
}

vcl::Color textColor(const Ctl& c) {
  return c.isEnabledInTree() ? c.effectiveFont().color : systemColor(COLOR_GRAYTEXT);
}

}  // namespace

Bitmap* decodeImagePicture(const FormValue& value) { return decodeFormPicture(value); }

TextSize controlTextSize(const vcl::Font& font, std::u16string_view text) { return measureText(text, font.handle()); }

// Draws one ring per unit of width, each a pixel further in: with width 2 on 0..10 the second ring
// spans 1..9. The bottom and right lines come last, so the top right and bottom left corners take
// their colour.
void drawBevelEdge(HDC dc, int left, int top, int right, int bottom, BevelCut cut, int width) {
  if (cut != BevelCut::Raised && cut != BevelCut::Lowered) return;
  const vcl::Color light = systemColor(COLOR_BTNHIGHLIGHT), dark = systemColor(COLOR_BTNSHADOW);
  const bool raised = cut == BevelCut::Raised;
  const vcl::Color first = raised ? light : dark, second = raised ? dark : light;
  for (int i = 0; i < width; ++i) {
    fillRect(dc, left + i, top + i, right - i, top + i + 1, first);
    fillRect(dc, left + i, top + i, left + i + 1, bottom - i, first);
    fillRect(dc, left + i, bottom - i - 1, right - i, bottom - i, second);
    fillRect(dc, right - i - 1, top + i, right - i, bottom - i, second);
  }
}

// Works inward from the outer edge, shrinking r after the kind line and the outer bevel so that
// the next edge starts inside. The offsets have to agree with clientInset and innerMargin from
// load: a kind line, both bevels, BevelWidth 2 and BorderWidth 3 put the inner bevel on pixels 6
// and 7, and 1 + 7 gives 8 as the first free one.
void Panel::paint(HDC dc, int x, int y) {
  RECT r{x, y, x + width(), y + height()};
  fillRect(dc, r.left, r.top, r.right, r.bottom, effectiveColor());
  if (BevelKind != BevelKind::None) {
    frameRect(dc, r.left, r.top, r.right, r.bottom, systemColor(COLOR_BTNSHADOW));
    InflateRect(&r, -1, -1);
  }
  if (BevelOuter == BevelCut::Raised || BevelOuter == BevelCut::Lowered) {
    drawBevelEdge(dc, r.left, r.top, r.right, r.bottom, BevelOuter, BevelWidth);
    InflateRect(&r, -BevelWidth, -BevelWidth);
  }
  if (BevelInner == BevelCut::Raised || BevelInner == BevelCut::Lowered) {
    drawBevelEdge(dc, r.left + BorderWidth, r.top + BorderWidth, r.right - BorderWidth, r.bottom - BorderWidth,
                  BevelInner, BevelWidth);
  }
  if (ShowCaption && !Caption.empty()) {
    // The caption is placed in the whole panel less the kind line, not inside the bevels. Since
    // load has already stripped the accelerators, DT_NOPREFIX shows an ampersand that is left as
    // it stands.
    RECT t{x + clientInset, y + clientInset, x + width() - clientInset, y + height() - clientInset};
    UINT flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | alignFlag(Alignment);
    if (hasRtlText(Caption)) flags |= DT_RTLREADING;
    drawText(dc, Caption, t, flags, effectiveFont().handle(), textColor(*this));
  }
}

void GradPanel::drawGradient(HDC dc, int x, int y) {
  // The size test also keeps negative sizes away from PixelBuffer, which would convert them to a
  // huge element count.
  if (Style == GradientStyle::Plain || width() <= 0 || height() <= 0) {
    gradientFill(dc, x, y, x + width(), y + height(), Color1, Color2, true);
    return;
  }
  PixelBuffer buffer(width(), height());
  vistaGradient(buffer.view(), Color1, Color2, Color3, Color4, Center);
  setPixelsToDc(dc, x, y, buffer.view());
}

// Blends by hand when Opacity is below 255: the surface takes a copy of what is already on the DC,
// the gradient covers it, and the two are mixed. At Opacity 128 a background channel of 100 under
// a gradient channel of 200 becomes 150. If the surface cannot be made, the gradient is drawn
// opaque straight to the DC.
void GradPanel::paint(HDC dc, int x, int y) {
  const bool empty = width() <= 0 || height() <= 0;
  bool drawn = false;
  if (Opacity <= 254 && !empty) {
    DibSurface surface(width(), height());
    if (surface.ok()) {
      surface.copyFrom(dc, x, y);
      PixelBlock block = surface.block();
      // A separate copy is needed, since drawGradient overwrites the same pixels.
      std::vector<uint32_t> background(block.pixels, block.pixels + size_t(width()) * size_t(height()));
      drawGradient(surface.dc(), 0, 0);
      // GDI may still hold batched calls; they must reach the bitmap before its memory is read
      // directly.
      GdiFlush();
      blendOverBackground(block, background.data(), Opacity);
      surface.copyTo(dc, x, y);
      drawn = true;
    }
  }
  if (!drawn) drawGradient(dc, x, y);
  // Drawn after the blend, so the frame lines keep their full colour at any opacity.
  if (Frames.has(FrameEdge::Top)) fillRect(dc, x, y, x + width(), y + 1, ColorFrame);
  if (Frames.has(FrameEdge::Bottom)) fillRect(dc, x, y + height() - 1, x + width(), y + height(), ColorFrame);
  if (Frames.has(FrameEdge::Left)) fillRect(dc, x, y, x + 1, y + height(), ColorFrame);
  if (Frames.has(FrameEdge::Right)) fillRect(dc, x + width() - 1, y, x + width(), y + height(), ColorFrame);
}

void Label::paint(HDC dc, int x, int y) {
  if (!Transparent) fillRect(dc, x, y, x + width(), y + height(), effectiveColor());
  if (Caption.empty()) return;
  const bool rtl = hasRtlText(Caption);
  const vcl::Font font = effectiveFont();
  const vcl::Color color = textColor(*this);
  if (directDraw && !WordWrap) {
    const int saved = SaveDC(dc);
    SelectObject(dc, font.handle());
    SetBkMode(dc, TRANSPARENT);
    SetLayout(dc, 0);
    const std::wstring text(Caption.begin(), Caption.end());
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &extent);
    // Text wider than the label starts left of it when centred or right-aligned: 50 in a width of
    // 40 starts at -5 or -10, and the clip rectangle cuts off what sticks out.
    int tx = Alignment == TextAlignment::Right    ? x + width() - extent.cx
             : Alignment == TextAlignment::Center ? x + (width() - extent.cx) / 2
                                                  : x;
    int ty = Layout == TextLayout::Center   ? y + (height() - extent.cy) / 2
             : Layout == TextLayout::Bottom ? y + height() - extent.cy
                                            : y;
    SetTextAlign(dc, rtl ? TA_RTLREADING : 0);
    SetTextColor(dc, color);
    RECT clip{x, y, x + width(), y + height()};
    ExtTextOutW(dc, tx, ty, ETO_CLIPPED | ETO_NUMERICSLATIN, &clip, text.c_str(), UINT(text.size()), nullptr);
    RestoreDC(dc, saved);
    return;
  }
  UINT flags = alignFlag(Alignment) | DT_NOPREFIX;
  if (WordWrap) {
    flags |= DT_WORDBREAK;
  } else {
    flags |= DT_SINGLELINE;
    // DrawText honours these two flags only with DT_SINGLELINE, so a wrapped label stays at the
    // top whatever its Layout.
    if (Layout == TextLayout::Center) flags |= DT_VCENTER;
    if (Layout == TextLayout::Bottom) flags |= DT_BOTTOM;
  }
  if (ellipsis) flags |= DT_END_ELLIPSIS;
  if (rtl) flags |= DT_RTLREADING;
  RECT r{x, y, x + width(), y + height()};
  drawText(dc, Caption, r, flags, font.handle(), color);
}

void Image::paint(HDC dc, int x, int y) {
  int shift = 0;
  if (fillColor != 0xFFFFFFFFu) {
    fillRect(dc, x, y, x + width(), y + height(), fillColor);
    frameRect(dc, x, y, x + width(), y + height(), 0xC8C8C8);
  }
  // The hover fill covers the normal one. The one-pixel press shift needs a hover colour and the
  // hovered state as well as pressed.
  if (hoverColor != 0xFFFFFFFFu && hovered) {
    fillRect(dc, x, y, x + width(), y + height(), hoverColor);
    frameRect(dc, x, y, x + width(), y + height(), 0xC8AA96);
    if (pressed) shift = 1;
  }
  if (!picture) return;
  const ImagePlacement p = placeImage(*this, picture->width, picture->height);
  if (p.scaled) {
    blendBitmapScaled(picture, dc, x + p.left + shift, y + p.top + shift, p.width, p.height, opacity, animated);
  } else {
    blendBitmap(picture, dc, x + p.left + shift, y + p.top + shift, opacity, animated);
  }
}

void Shape::paint(HDC dc, int x, int y) {
  if (!clearBrush) fillRect(dc, x, y, x + width(), y + height(), brushColor);
  frameRect(dc, x, y, x + width(), y + height(), penColor);
}

// The edge lines are two pixels thick, dark then light. Bottom and right ones are measured from
// the far edge: at height 20 the bottom line takes rows 18 and 19.
void Bevel::paint(HDC dc, int x, int y) {
  const vcl::Color dark = systemColor(COLOR_BTNSHADOW), light = systemColor(COLOR_BTNHIGHLIGHT);
  const int W = width(), H = height();
  switch (shape) {
    case BevelShape::Box:
    case BevelShape::Frame:
      frameRect(dc, x, y, x + W, y + H, dark);
      frameRect(dc, x + 1, y + 1, x + W, y + H, light);
      break;
    case BevelShape::TopLine:
      fillRect(dc, x, y, x + W, y + 1, dark);
      fillRect(dc, x, y + 1, x + W, y + 2, light);
      break;
    case BevelShape::BottomLine:
      fillRect(dc, x, y + H - 2, x + W, y + H - 1, dark);
      fillRect(dc, x, y + H - 1, x + W, y + H, light);
      break;
    case BevelShape::LeftLine:
      fillRect(dc, x, y, x + 1, y + H, dark);
      fillRect(dc, x + 1, y, x + 2, y + H, light);
      break;
    case BevelShape::RightLine:
      fillRect(dc, x + W - 2, y, x + W - 1, y + H, dark);
      fillRect(dc, x + W - 1, y, x + W, y + H, light);
      break;
  }
}

void GroupBox::paint(HDC dc, int x, int y) {
  const vcl::Color back = effectiveColor();
  const vcl::Font font = effectiveFont();
  fillRect(dc, x, y, x + width(), y + height(), back);
  const TextSize t = controlTextSize(font, Caption);
  // The frame's top line runs through the middle of the caption, and the strip filled below cuts a
  // gap in it two pixels wider than the text on each side. A caption 50 wide and 14 high puts the
  // line at 7, the gap at 8 to 62 and the text from 10.
  frameRect(dc, x, y + t.height / 2, x + width(), y + height(), 0xDCDCDC);
  if (Caption.empty()) return;
  fillRect(dc, x + 8, y, x + t.width + 12, y + t.height, back);
  RECT r{x + 10, y, x + width(), y + t.height};
  drawText(dc, Caption, r, DT_SINGLELINE | DT_NOPREFIX, font.handle(), font.color);
}

void PaintBox::paint(HDC dc, int x, int y) {
  if (onPaint) onPaint(dc, x, y, width(), height());
}

}  // namespace vcl
