// The windowless controls most forms are made of: panels and gradient panels (containers and
// coloured areas), labels, pictures, shapes, bevel lines, group boxes and paint boxes. They paint
// into the form's back buffer; loading and the geometry are portable, painting is the Win32 face.
#pragma once

#include <functional>
#include <string>

#include "toolkit/control_styles.h"
#include "toolkit/ctl.h"

namespace vcl {

struct Bitmap;

// A panel's outer frame: "bkNone", "bkTile", "bkSoft", "bkFlat" (any of the last three is drawn
// as a one-pixel shadow line).
enum class BevelKind : uint8_t { None = 0, Tile = 1, Soft = 2, Flat = 3 };

class Panel : public Ctl {
 public:
  BevelCut BevelOuter = BevelCut::Raised, BevelInner = BevelCut::None;
  vcl::BevelKind BevelKind = vcl::BevelKind::None;
  int BevelWidth = 1, BorderWidth = 0;
  bool ShowCaption = true, ParentBackground = true;
  TextAlignment Alignment = TextAlignment::Center;

  Panel();
  void load(const FormNode& node) override;
  void paint(HDC dc, int x, int y) override;
};

// A gradient panel's fill: its colour alone, or the "vgVista" gradient.
enum class GradientStyle : uint8_t { Plain = 0, Vista = 1 };

// The edges a gradient panel draws its frame line on.
enum class FrameEdge : uint8_t { Top = 1, Bottom = 2, Left = 4, Right = 8 };
template <>
inline constexpr bool kIsFlag<FrameEdge> = true;
using FrameSet = Flags<FrameEdge>;

class GradPanel : public Ctl {
 public:
  vcl::Color Color1 = 0, Color2 = 0, Color3 = 0, Color4 = 0, ColorFrame = 0;
  GradientStyle Style = GradientStyle::Plain;
  FrameSet Frames;
  int Opacity = 255;
  bool ParentBackground = true, Center = false;

  void load(const FormNode& node) override;
  void paint(HDC dc, int x, int y) override;
  void drawGradient(HDC dc, int x, int y);
};

// Vertical placement of a label's text: "tlTop", "tlCenter", "tlBottom".
enum class TextLayout : uint8_t { Top = 0, Center = 1, Bottom = 2 };

class Label : public Ctl {
 public:
  TextAlignment Alignment = TextAlignment::Left;
  bool Transparent = false, AutoSize = true, ellipsis = false, WordWrap = false;
  TextLayout Layout = TextLayout::Top;
  // Set by code for labels that show counts: one clipped line, Latin digits, never mirrored.
  bool directDraw = false;

  Label();
  void load(const FormNode& node) override;
  void paint(HDC dc, int x, int y) override;
  void setText(const std::u16string& text);
  void autoSize();
};

class Image : public Ctl {
 public:
  Bitmap* picture = nullptr;  // not owned
  bool Center = false, Stretch = false, Proportional = false, Transparent = true;
  // Set by code; callers invalidate after changing them.
  int opacity = 255;
  bool animated = true;
  int drawSize = 0;
  vcl::Color fillColor = 0xFFFFFFFFu, hoverColor = 0xFFFFFFFFu;  // -1: none

  void load(const FormNode& node) override;
  void paint(HDC dc, int x, int y) override;
};

// Where an image draws a picture of pw x ph inside its W x H rectangle, relative to the control.
struct ImagePlacement {
  int left = 0, top = 0, width = 0, height = 0;
  bool scaled = false;
};
ImagePlacement placeImage(const Image& image, int pictureWidth, int pictureHeight);

class Shape : public Ctl {
 public:
  vcl::Color penColor = 0, brushColor = 0;
  bool clearBrush = false;

  void load(const FormNode& node) override;
  void paint(HDC dc, int x, int y) override;
  bool acceptsMouse() override { return false; }
};

// What a bevel draws: "bsBox", "bsFrame" or one of its edge lines.
enum class BevelShape : uint8_t { Box = 0, Frame = 1, TopLine = 2, BottomLine = 3, LeftLine = 4, RightLine = 5 };

class Bevel : public Ctl {
 public:
  BevelShape shape = BevelShape::Box;

  void load(const FormNode& node) override;
  void paint(HDC dc, int x, int y) override;
  bool acceptsMouse() override { return false; }
};

class GroupBox : public Ctl {
 public:
  GroupBox() { ParentColor = true; }
  void load(const FormNode& node) override;
  void paint(HDC dc, int x, int y) override;
  bool acceptsMouse() override { return false; }
};

class PaintBox : public Ctl {
 public:
  std::function<void(HDC dc, int x, int y, int width, int height)> onPaint;
  void paint(HDC dc, int x, int y) override;
};

// Raised or lowered edges of the given width inside the rectangle; nothing for the other cuts.
void drawBevelEdge(HDC dc, int left, int top, int right, int bottom, BevelCut cut, int width);

}  // namespace vcl
