// The windowless controls most forms are made of: panels and gradient panels (containers and
// coloured areas), labels, pictures, shapes, bevel lines, group boxes and paint boxes. They paint
// into the form's back buffer; loading and the geometry are portable, painting is the Win32 face.
#pragma once

#include <functional>
#include <string>

#include "toolkit/ctl.h"

namespace vcl {

struct Bitmap;

class Panel : public Ctl {
 public:
  int BevelOuter = 1, BevelInner = 0;  // 0 none, 1 raised, 2 lowered, 3 space
  int BevelKind = 0;                   // 0 none, 1 tile, 2 soft, 3 flat
  int BevelWidth = 1, BorderWidth = 0;
  bool ShowCaption = true, ParentBackground = true;
  int Alignment = 2;  // 0 left, 1 right, 2 centre

  Panel();
  void load(const FormNode& node) override;
  void paint(HDC dc, int x, int y) override;
};

class GradPanel : public Ctl {
 public:
  vcl::Color Color1 = 0, Color2 = 0, Color3 = 0, Color4 = 0, ColorFrame = 0;
  int Style = 0;   // 1 "vgVista"
  int Frames = 0;  // 1 top, 2 bottom, 4 left, 8 right
  int Opacity = 255;
  bool ParentBackground = true, Center = false;

  void load(const FormNode& node) override;
  void paint(HDC dc, int x, int y) override;
  void drawGradient(HDC dc, int x, int y);
};

class Label : public Ctl {
 public:
  int Alignment = 0;  // 0 left, 1 right, 2 centre
  bool Transparent = false, AutoSize = true, ellipsis = false, WordWrap = false;
  int Layout = 0;  // 0 top, 1 centre, 2 bottom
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

class Bevel : public Ctl {
 public:
  int shape = 0;  // 0 box, 1 frame, 2 top line, 3 bottom line, 4 left line, 5 right line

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

// Raised (kind 1) or lowered (kind 2) edges of the given width inside the rectangle.
void drawBevelEdge(HDC dc, int left, int top, int right, int bottom, int kind, int width);

}  // namespace vcl
