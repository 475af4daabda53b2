// The pixel arithmetic of the owner-painted controls, kept apart from GDI so that every formula can
// be checked on plain buffers: colour mixing, the gradient panel's "Vista" gradient and opacity
// blend, the glossy button's face, frames, sunken edge, focus glow and shadow, the progress bar
// and the marquee's block. Pixels are 32-bit DIB values 0xAARRGGBB (blue in the low byte),
// top-down; colours are 0x00BBGGRR as everywhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/win_handles.h"

namespace vcl {

// A colour as a DIB pixel and back (alpha cleared).
constexpr uint32_t toPixel(vcl::Color c) { return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu); }
constexpr vcl::Color fromPixel(uint32_t p) { return ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16); }

// a x b / c rounded half away from zero, as the system's MulDiv does; -1 when c is 0.
int mulDiv(int a, int b, int c);

// Per channel a + (b - a) x f / 256, rounded toward minus infinity.
vcl::Color mixColor(vcl::Color a, vcl::Color b, int f);
// Per channel b + ((a - b) x MulDiv(n, 256, 100)) >> 8 (arithmetic shift).
vcl::Color mixColor256(vcl::Color a, vcl::Color b, int n);

// A view of a W x H block of pixels.
struct PixelBlock {
  int width = 0, height = 0;
  uint32_t* pixels = nullptr;
  uint32_t& at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// An owned block.
struct PixelBuffer {
  int width = 0, height = 0;
  std::vector<uint32_t> data;
  PixelBuffer() = default;
  PixelBuffer(int w, int h, uint32_t fill = 0) : width(w), height(h), data(size_t(w) * size_t(h), fill) {}
  PixelBlock view() { return {width, height, data.data()}; }
  uint32_t at(int x, int y) const { return data[size_t(y) * size_t(width) + size_t(x)]; }
};

struct PixelPoint {
  int x = 0, y = 0;
};

// A one-pixel polyline of horizontal, vertical and 45-degree segments, each segment without its end
// point and the last point not drawn, as GDI draws them. Points outside the block are skipped.
void drawPolyline(PixelBlock block, const std::vector<PixelPoint>& points, vcl::Color color);

// The gradient panel's "Vista" gradient: upper half Color1 to Color2, a lower half that jumps and
// runs toward Color2, shaded left to right from Color3 to Color4 (mirrored about the middle when
// centred).
void vistaGradient(PixelBlock block, vcl::Color c1, vcl::Color c2, vcl::Color c3, vcl::Color c4, bool center);
// Each channel background + (over - background) x opacity / 256 (rounded down), into over.
void blendOverBackground(PixelBlock over, const uint32_t* background, int opacity);

// The glossy button face. s is the gloss strength MulDiv(level x 255 / 100, 196, 255).
int glossStrength(int glossyLevel);
struct GlossyFace {
  bool glossy = false, altRender = false;
  int strength = 72;
};
// Lays the colour over columns start..end-1 (kept inside 1..W-2) of rows 1..H-2.
void fillGlossyFace(PixelBlock block, const GlossyFace& face, int start, int end, vcl::Color color);
// The frame colour half-way toward the surrounding background, from the block's four corners.
vcl::Color glossyCornerColor(PixelBlock block, vcl::Color frame);

// The contrast ratio of two colours (WCAG 2: relative luminances, (lighter + 0.05) / (darker + 0.05)),
// from 1 to 21.
double contrastRatio(vcl::Color a, vcl::Color b);
// Whether a glossy button's caption needs the face in its colour alone (solidFace): the caption reads
// at 4.5:1 on the face colour but not on that colour blended at the gloss strength over the light
// bars the buttons sit on (a white caption on a dark button washes out on the pale blend).
bool captionNeedsSolidFace(vcl::Color face, vcl::Color caption, int glossyLevel);
// A rectangle with cut corners at inset 0 (corners smoothed) or 1; nothing below 6 x 6.
void drawGlossyFrame(PixelBlock block, vcl::Color color, int inset);
// The pressed look of the face (or of its main or arrow part on a split button); 6 x 6 at least.
enum class SunkenPart { Whole, Main, Arrow };
void drawSunkenEdge(PixelBlock block, vcl::Color frame, SunkenPart part);
// The focus glow at the bottom, strongest in the middle.
void drawFocusGlow(PixelBlock block, vcl::Color focused, int lightHeight);
// Three horizontal and four vertical passes of a three-pixel box filter (edges repeated).
void blurShadowMask(PixelBlock mask);
// Each background pixel toward the shadow colour by the darkness of the blurred mask.
void applyShadow(PixelBlock background, const PixelBlock mask, vcl::Color shadow);

// The progress bar in bar style: grey track, filled part in the bar colour. W and H at least 3.
void drawProgressBar(PixelBlock block, vcl::Color color, int position, int max);
struct BarPalette {
  vcl::Color light1, light2, dark1, dark2, edge, inner;
};
BarPalette greyBarPalette();
BarPalette barPaletteFor(vcl::Color color);
// n columns by the block's inner rows, written from column 1 and row 1.
void fillBar(PixelBlock block, int columns, const BarPalette& palette);
// Each row reversed: a bar that fills from the right in a right-to-left window.
void mirrorColumns(PixelBlock block);

// Where the marquee's block lies at a phase: a fade in from start to middle and out to end.
struct MarqueeSpan {
  int start = 0, middle = 0, end = 0;
};
MarqueeSpan marqueeSpan(int width, int blockSize, int phase);
// The phase advance of one step.
int marqueeStep(int speed);

}  // namespace vcl
