/*
 * Turns form nodes into the fields that the windowless controls are painted from, and works out
 * label sizes and picture placement without drawing. Each load runs Ctl::load first, because the
 * lines after it read or replace what the base has set, such as Caption and Color. The painting
 * code relies on these fields, so the margins computed here have to match the edges drawn there. A
 * label can also change later: setText stores the text and autoSize fits the rectangle to it.
 */
#include "toolkit/panels.h"

#include <algorithm>

#include "graphics/bitmap.h"
#include "graphics/color.h"
#include "resources/form_stream.h"
#include "toolkit/control_factory.h"
#include "toolkit/control_text.h"

namespace vcl {

// The picture of an image's "Picture.Data" (platform file; null where nothing decodes).
Bitmap* decodeImagePicture(const FormValue& value);

namespace {

// System colour indices as GetSysColor numbers them (COLOR_WINDOW and COLOR_BTNFACE), written out
// because the file does not include windows.h itself.
constexpr int kColorWindow = 5;
constexpr int kColorBtnFace = 15;

bool isLineColor(vcl::Color c) { return c == 0xFF0000u || c == 0x0080FFu || c == 0x407FFFu; }

}  // namespace

Panel::Panel() { Color = systemColor(kColorBtnFace); }

void Panel::load(const FormNode& node) {
  Ctl::load(node);
  BevelOuter = parseBevel(propIdent(node, "BevelOuter"), BevelCut::Raised);
  BevelInner = parseBevel(propIdent(node, "BevelInner"), BevelCut::None);
  const std::string kind = propIdent(node, "BevelKind");
  BevelKind = kind == "bkFlat"   ? BevelKind::Flat
              : kind == "bkSoft" ? BevelKind::Soft
              : kind == "bkTile" ? BevelKind::Tile
                                 : BevelKind::None;
  BevelWidth = propInt(node, "BevelWidth", 1);
  BorderWidth = propInt(node, "BorderWidth", 0);
  ShowCaption = propBool(node, "ShowCaption", true);
  ParentBackground = propBool(node, "ParentBackground", true);
  if (ParentBackground) ParentColor = true;
  Alignment = parseAlignment(node, TextAlignment::Center);
  // Thin coloured panels of the designs are separator lines; they are shown grey.
  if (isLineColor(Color) && (width() <= 2 || height() <= 2 || name.rfind("TLine", 0) == 0)) Color = 0xA0A0A4u;
  clientInset = BevelKind != BevelKind::None ? 1 : 0;
  // Space lost to border and bevels: BorderWidth 2 and BevelWidth 1 with a raised outer and no
  // inner bevel give 3, with both bevels drawn 4. The one-pixel BevelKind line is counted apart,
  // in clientInset.
  innerMargin = BorderWidth;
  if (BevelOuter == BevelCut::Raised || BevelOuter == BevelCut::Lowered) innerMargin += BevelWidth;
  if (BevelInner == BevelCut::Raised || BevelInner == BevelCut::Lowered) innerMargin += BevelWidth;
  Caption = stripAccelerators(Caption);
}

void GradPanel::load(const FormNode& node) {
  Ctl::load(node);
  const bool hasColor1 = node.findProperty("Color1") != nullptr;
  Color1 = resolveColor(node.findProperty("Color1"), 0xFFFFFFu);
  Color2 = resolveColor(node.findProperty("Color2"), 0xE1E1E1u);
  // Both shading colours fall back to Color2, which therefore has to be resolved before them.
  Color3 = resolveColor(node.findProperty("Color3"), Color2);
  Color4 = resolveColor(node.findProperty("Color4"), Color2);
  ColorFrame = resolveColor(node.findProperty("ColorFrame"), 0x0000FFu);
  Style = propIdent(node, "Style") == "vgVista" ? GradientStyle::Vista : GradientStyle::Plain;
  Frames = {};
  if (const FormValue* frames = node.findProperty("Frames")) {
    for (const FormValue& item : frames->items) {
      const std::u16string& m = item.text;
      auto has = [&](const char16_t* a, const char16_t* b) {
        return m.find(a) != std::u16string::npos || m.find(b) != std::u16string::npos;
      };
      if (has(u"Top", u"top")) {
        Frames |= FrameEdge::Top;
      } else if (has(u"Bottom", u"bottom")) {
        Frames |= FrameEdge::Bottom;
      } else if (has(u"Left", u"left")) {
        Frames |= FrameEdge::Left;
      } else if (has(u"Right", u"right")) {
        Frames |= FrameEdge::Right;
      } else {
        // An item naming no edge selects all four; a form without Frames leaves the set empty, so
        // no line is drawn.
        Frames |= FrameEdge::Top | FrameEdge::Bottom | FrameEdge::Left | FrameEdge::Right;
      }
    }
  }
  Opacity = propInt(node, "Opacity", 255);
  Center = propBool(node, "Center", false);
  ParentBackground = propBool(node, "ParentBackground", true);
  // One flat colour has to stand for the gradient: a blend of Color1 and Color2, or Color2 alone
  // when the form gives no Color1.
  Color = hasColor1 ? blendColor(Color1, Color2, 50) : Color2;
  ParentColor = false;
  clientInset = 0;
  const std::string outer = propIdent(node, "BevelOuter");
  // An absent BevelOuter gives no margin here, whereas Panel::load treats it as raised.
  innerMargin = node.findProperty("BevelOuter") && outer != "bvNone" ? 1 : 0;
}

Label::Label() { ParentColor = true; }

void Label::load(const FormNode& node) {
  Ctl::load(node);
  // Kept before conversion, so the test at the end can tell whether loadCaption changed the text
  // beyond dropping accelerators. Only then is the size from the form fitted again.
  const std::u16string raw = Caption;
  Transparent = propBool(node, "Transparent", true);
  AutoSize = propBool(node, "AutoSize", true);
  WordWrap = propBool(node, "WordWrap", false);
  Alignment = parseAlignment(node, TextAlignment::Left);
  ellipsis = node.findProperty("EllipsisPosition") && propIdent(node, "EllipsisPosition") != "epNone";
  const std::string layout = propIdent(node, "Layout");
  Layout = layout == "tlCenter" ? TextLayout::Center : layout == "tlBottom" ? TextLayout::Bottom : TextLayout::Top;
  if (!node.findProperty("Color") && !node.findProperty("ParentColor")) ParentColor = true;
  Caption = loadCaption(raw);
  if (Caption != stripAccelerators(raw) && AutoSize && !WordWrap) autoSize();
}

void Label::setText(const std::u16string& text) {
  if (text == Caption) return;
  // Marks the old rectangle before autoSize can move or shrink it; the second call marks the new
  // one.
  invalidate();
  Caption = text;
  autoSize();
  invalidate();
}

void Label::autoSize() {
  if (!AutoSize || WordWrap || Align != Align::None) return;
  TextSize size = controlTextSize(effectiveFont(), Caption);
  const int width = std::max(size.width, 1);
  // Keeps the aligned edge or the middle in place: with left 100, width 80 and a new text width of
  // 50, right alignment moves left to 130 and centre alignment to 115.
  int left = this->left();
  if (Alignment == TextAlignment::Right) {
    left += this->width() - width;
  } else if (Alignment == TextAlignment::Center) {
    left += (this->width() - width) / 2;
  }
  place(left, top(), width, size.height);
}

void Image::load(const FormNode& node) {
  Ctl::load(node);
  Center = propBool(node, "Center", false);
  Stretch = propBool(node, "Stretch", false);
  Proportional = propBool(node, "Proportional", false);
  Transparent = propBool(node, "Transparent", true);
  if (const FormValue* data = node.findProperty("Picture.Data")) picture = decodeImagePicture(*data);
}

// Picks the first rule that applies: a positive drawSize gives a centred square whatever the
// stretch settings, and Proportional counts only together with Stretch.
ImagePlacement placeImage(const Image& image, int pw, int ph) {
  const int W = image.width(), H = image.height();
  ImagePlacement p;
  if (image.drawSize >= 1) {
    p = {(W - image.drawSize) / 2, (H - image.drawSize) / 2, image.drawSize, image.drawSize, true};
  } else if (!image.Stretch) {
    p = {0, 0, pw, ph, false};
    if (image.Center) {
      p.left = (W - pw) / 2;
      p.top = (H - ph) / 2;
    }
  } else if (image.Proportional && pw > 0 && ph > 0) {
    // The smaller ratio lets the whole picture fit: 200 x 200 in a 100 x 50 control gives 0.25, so
    // 50 x 50 at left 25, top 0. The size test above keeps empty pictures from dividing by zero.
    const double scale = std::min(double(H) / ph, double(W) / pw);
    const int w = int(pw * scale), h = int(ph * scale);
    p = {(W - w) / 2, (H - h) / 2, w, h, true};
  } else {
    p = {0, 0, W, H, true};
  }
  return p;
}

void Shape::load(const FormNode& node) {
  Ctl::load(node);
  penColor = resolveColor(node.findProperty("Pen.Color"), 0);
  brushColor = resolveColor(node.findProperty("Brush.Color"), systemColor(kColorWindow));
  clearBrush = propIdent(node, "Brush.Style") == "bsClear";
}

void Bevel::load(const FormNode& node) {
  Ctl::load(node);
  static const struct {
    const char* name;
    BevelShape shape;
  } kShapes[] = {{"bsFrame", BevelShape::Frame},
                 {"bsTopLine", BevelShape::TopLine},
                 {"bsBottomLine", BevelShape::BottomLine},
                 {"bsLeftLine", BevelShape::LeftLine},
                 {"bsRightLine", BevelShape::RightLine}};
  const std::string s = propIdent(node, "Shape");
  // Stays for an absent or unknown shape name.
  shape = BevelShape::Box;
  for (const auto& k : kShapes) {
    if (s == k.name) shape = k.shape;
  }
}

void GroupBox::load(const FormNode& node) {
  Ctl::load(node);
  Caption = loadCaption(Caption);
  clientInset = 0;
}

}  // namespace vcl
