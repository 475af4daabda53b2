/*
 * Computes the toolkit's gradients, gloss, frames, shadows and bars by integer arithmetic directly
 * on blocks of 32-bit pixels. A Color has red in its low byte while a pixel has red in its high
 * lane, so the channel helpers convert between the two and every blend runs channel by channel.
 * Most blends use a weight out of 256, shifted right by 8. The drawing functions change the block
 * in place, so several of them depend on what was painted before.
 */
#include "toolkit/paint_math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vcl {
namespace {

// Channel k (0, 1, 2) of a colour or a pixel; the same lane order is used to write them back, so
// per-channel formulas do not care which lane is red.
int colorChannel(Color c, int k) { return int((c >> (8 * k)) & 0xFFu); }
int pixelChannel(uint32_t p, int k) { return int((p >> (8 * (2 - k))) & 0xFFu); }  // 0 red, 1 green, 2 blue
int clampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

Color makeColor(int r, int g, int b) { return rgb(clampByte(r), clampByte(g), clampByte(b)); }
// Values are clamped before packing, so a blend that leaves 0 to 255 cannot spill into a
// neighbouring channel. The top byte stays zero.
uint32_t makePixel(int r, int g, int b) {
  return (uint32_t(clampByte(r)) << 16) | (uint32_t(clampByte(g)) << 8) | uint32_t(clampByte(b));
}

// a + (b - a) x f / 256, rounded toward minus infinity (arithmetic shift).
int mixChannel(int a, int b, int f) { return a + (((b - a) * f) >> 8); }

// f is the weight of b: 0 gives a and 256 gives b. 255 falls just short, turning 0 and 255 into
// 254.
uint32_t mixPixel(uint32_t a, uint32_t b, int f) {
  return makePixel(mixChannel(pixelChannel(a, 0), pixelChannel(b, 0), f),
                   mixChannel(pixelChannel(a, 1), pixelChannel(b, 1), f),
                   mixChannel(pixelChannel(a, 2), pixelChannel(b, 2), f));
}

int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

// Rounds halves away from zero: 5 x 1 / 2 gives 3 and -5 x 1 / 2 gives -3. The product is held in
// 64 bits, so it cannot overflow. A zero divisor or a result beyond 32 bits gives -1, which
// callers cannot tell from a true -1.
int mulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  int64_t p = int64_t(a) * int64_t(b);
  int64_t q = c;
  bool negative = (p < 0) != (q < 0);
  int64_t ap = p < 0 ? -p : p, aq = q < 0 ? -q : q;
  int64_t r = (ap + aq / 2) / aq;
  r = negative ? -r : r;
  if (r > INT32_MAX || r < INT32_MIN) return -1;
  return int(r);
}

Color mixColor(Color a, Color b, int f) {
  int ch[3];
  for (int k = 0; k < 3; ++k) ch[k] = mixChannel(colorChannel(a, k), colorChannel(b, k), f);
  return makeColor(ch[0], ch[1], ch[2]);
}

// Here n is the percentage of a, the reverse of mixColor, where the factor weighs b. With n = 50,
// m is 128, and 200 over 100 gives 100 + (100 x 128 >> 8) = 150.
Color mixColor256(Color a, Color b, int n) {
  int m = mulDiv(n, 256, 100);
  int ch[3];
  for (int k = 0; k < 3; ++k) {
    int ca = colorChannel(a, k), cb = colorChannel(b, k);
    ch[k] = cb + (((ca - cb) * m) >> 8);
  }
  return makeColor(ch[0], ch[1], ch[2]);
}

// Each segment leaves out its end point, which the next one draws, so the last point stays
// unpainted and a closed outline must repeat its first point. Both axes step together, so segments
// must be horizontal, vertical or at 45 degrees to end where they should. Pixels outside the block
// are skipped.
void drawPolyline(PixelBlock block, const std::vector<PixelPoint>& points, Color color) {
  const uint32_t px = toPixel(color);
  for (size_t s = 0; s + 1 < points.size(); ++s) {
    PixelPoint a = points[s], b = points[s + 1];
    int dx = sign(b.x - a.x), dy = sign(b.y - a.y);
    int steps = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
    for (int i = 0; i < steps; ++i) {
      int x = a.x + i * dx, y = a.y + i * dy;
      if (block.inside(x, y)) block.at(x, y) = px;
    }
  }
}

void vistaGradient(PixelBlock block, Color c1, Color c2, Color c3, Color c4, bool center) {
  const int W = block.width, H = block.height;
  if (W <= 0 || H <= 0) return;
  const int half = H / 2;
  // Rounded up so that an odd width includes its middle column: width 5 computes columns 0 to 2
  // and mirrors them.
  const int n = center ? (W + 1) / 2 : W;
  // The first channel alone decides for all three how the lower half starts.
  const bool redBelow = colorChannel(c1, 0) < colorChannel(c2, 0);
  int start[3];
  for (int k = 0; k < 3; ++k) {
    int a = colorChannel(c1, k), b = colorChannel(c2, k);
    // Without redBelow the lower half starts from a value pushed 3.5 times the difference past a.
    // For a = 200 and b = 180 that is 200 - 70 = 130.
    start[k] = redBelow ? b : clampByte(a + (7 * (b - a)) / 2);
  }
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < n; ++j) {
      int value[3];
      for (int k = 0; k < 3; ++k) {
        int a = colorChannel(c1, k), b = colorChannel(c2, k), d = b - a;
        // i counts from the top in both halves, so the lower one begins partway: with start 130, b
        // 180 and height 20, row 10 gives 155. A height of 1 makes half zero, but then no row
        // takes the branch dividing by it.
        int v = i < half ? a + i * d / half : start[k] + i * (b - start[k]) / H;
        int h3 = colorChannel(c3, k), h4 = colorChannel(c4, k);
        int h = h3 + (h4 - h3) * j / n;
        value[k] = (v + h) / 2;
      }
      // Colour lanes are red, green, blue; a pixel takes them in that order from its high byte.
      uint32_t px = makePixel(value[0], value[1], value[2]);
      block.at(j, i) = px;
      if (center) block.at(W - 1 - j, i) = px;
    }
  }
}

// Writes the result into over. The background must hold as many pixels, in the same row layout. An
// opacity of 0 leaves only the background, 256 only the foreground.
void blendOverBackground(PixelBlock over, const uint32_t* background, int opacity) {
  const size_t count = size_t(over.width) * size_t(over.height);
  for (size_t i = 0; i < count; ++i) {
    uint32_t bg = background[i], fg = over.pixels[i];
    int ch[3];
    for (int k = 0; k < 3; ++k) {
      int b = pixelChannel(bg, k), f = pixelChannel(fg, k);
      ch[k] = b + (((f - b) * opacity) >> 8);
    }
    over.pixels[i] = makePixel(ch[0], ch[1], ch[2]);
  }
}

// Maps 0 to 100 onto 0 to 196: level 50 gives 127 and then 98. Levels outside the range are
// clamped.
int glossStrength(int glossyLevel) {
  glossyLevel = std::clamp(glossyLevel, 0, 100);
  return mulDiv(glossyLevel * 255 / 100, 196, 255);
}

void fillGlossyFace(PixelBlock block, const GlossyFace& face, int start, int end, Color color) {
  if (face.altRender && !face.glossy) return;
  const int W = block.width, H = block.height;
  const int s = face.strength;
  const int k = H < 3 ? 0 : (H - 2) / 2;
  // Opacity steps from 176 toward the strength over the upper k rows. With height 22 and strength
  // 98, k is 10 and d is 7, so the rows run 176, 169, down to 113, and the rest use 98. Very low
  // blocks have k = 0, and the test avoids dividing by it.
  const int d = k == 0 ? 0 : (176 - s) / k;
  // Clamped to the interior, with to exclusive, so the one-pixel border is not painted.
  const int from = std::max(start, 1), to = std::min(end, W - 1);
  const uint32_t c = toPixel(color);
  for (int i = 1; i <= H - 2; ++i) {
    const bool upper = i - 1 < k;
    const int g = 176 - (i - 1) * d;
    const int opacity = upper && face.glossy && !face.altRender ? g : s;
    for (int j = from; j < to; ++j) {
      uint32_t p = mixPixel(block.at(j, i), c, opacity);
      // In the alternative rendering the colour goes on at constant strength, and the falling
      // gloss is a second layer of white on the upper rows.
      if (face.altRender && upper) p = mixPixel(p, 0x00FFFFFFu, g);
      block.at(j, i) = p;
    }
  }
}

Color glossyCornerColor(PixelBlock block, Color frame) {
  const int W = block.width, H = block.height;
  if (W <= 0 || H <= 0) return frame;
  Color tl = fromPixel(block.at(0, 0)), tr = fromPixel(block.at(W - 1, 0));
  Color bl = fromPixel(block.at(0, H - 1)), br = fromPixel(block.at(W - 1, H - 1));
  // 127 of 256 is nearly an even mix. Averaging neighbouring corners in pairs, then the pairs,
  // estimates the surroundings from whatever the corners hold at the time of the call.
  Color lower = mixColor(mixColor(br, bl, 127), mixColor(br, tr, 127), 127);
  Color upper = mixColor(mixColor(tr, tl, 127), mixColor(tl, bl, 127), 127);
  return mixColor(frame, mixColor(lower, upper, 127), 127);
}

void drawGlossyFrame(PixelBlock block, Color color, int b) {
  const int W = block.width, H = block.height;
  if (W < 6 || H < 6) return;
  // b is the inset of the frame and e the size of the cut corner: 2 on the outermost frame, 1
  // further in.
  const int e = b == 0 ? 2 : 1, r = W - 1 - b, t = H - 1 - b;
  drawPolyline(
      block,
      {{b, b + e}, {b + e, b}, {r - e, b}, {r, b + e}, {r, t - e}, {r - e, t}, {b + e, t}, {b, t - e}, {b, b + e}},
      color);
  // Only the outermost frame softens its corners, by mixing the colour about evenly with the
  // pixels already beside them. The background must therefore be in place first.
  if (b != 0) return;
  const PixelPoint nextToCorners[8] = {{0, 1},     {1, 0},     {W - 1, 1},     {W - 2, 0},
                                       {0, H - 2}, {1, H - 1}, {W - 1, H - 2}, {W - 2, H - 1}};
  for (const PixelPoint& p : nextToCorners) {
    block.at(p.x, p.y) = toPixel(mixColor(color, fromPixel(block.at(p.x, p.y)), 127));
  }
}

void drawSunkenEdge(PixelBlock block, Color frame, SunkenPart part) {
  const int W = block.width, H = block.height;
  if (W < 6 || H < 6) return;
  // Keeps about three quarters of the frame colour: a channel of 100 becomes 74 on the dark side
  // and 139 on the light side.
  const Color dark = mixColor(0, frame, 191), light = mixColor(0xFFFFFF, frame, 191);
  switch (part) {
    case SunkenPart::Whole:
      drawPolyline(block, {{2, H - 2}, {1, H - 3}, {1, 2}, {2, 1}, {W - 2, 1}}, dark);
      drawPolyline(block, {{W - 2, 2}, {W - 2, H - 3}, {W - 3, H - 2}, {2, H - 2}}, light);
      break;
    // Main ends at column W - 20 and Arrow begins at W - 18, so column W - 19 stays free between
    // the two parts.
    case SunkenPart::Main:
      drawPolyline(block, {{2, H - 2}, {1, H - 3}, {1, 2}, {2, 1}, {W - 19, 1}}, dark);
      drawPolyline(block, {{W - 20, 2}, {W - 20, H - 3}, {W - 20, H - 2}, {2, H - 2}}, light);
      break;
    case SunkenPart::Arrow:
      drawPolyline(block, {{W - 18, H - 2}, {W - 18, 1}, {W - 2, 1}}, dark);
      drawPolyline(block, {{W - 2, 2}, {W - 2, H - 3}, {W - 3, H - 2}, {W - 18, H - 2}}, light);
      break;
  }
}

void drawFocusGlow(PixelBlock block, Color focused, int lightHeight) {
  const int W = block.width, H = block.height;
  const int L = std::min(lightHeight, H);
  if (L < 2 || W <= 0) return;
  const int half = (W + 1) / 2;
  const uint32_t f = toPixel(focused);
  for (int n = 0; n < half; ++n) {
    const int a = mulDiv(255, n, half);
    for (int k = 0; k <= L - 2; ++k) {
      // alpha is the weight of the existing pixel. It drops toward the middle column and the lower
      // rows: with a = 200, k = 8 and L = 10 it is 255 - 160 = 95. The last row of the block is
      // not touched.
      const int alpha = 255 - mulDiv(a, k, L);
      const int row = H + k - L;
      block.at(n, row) = mixPixel(f, block.at(n, row), alpha);
      // The middle column of an odd width is its own mirror; without the test it would be blended
      // twice.
      if (W - n - 1 != n) block.at(W - n - 1, row) = mixPixel(f, block.at(W - n - 1, row), alpha);
    }
  }
}

void blurShadowMask(PixelBlock mask) {
  const int W = mask.width, H = mask.height;
  if (W <= 0 || H <= 0) return;
  std::vector<uint32_t> line;
  auto pass = [&](bool horizontal) {
    const int outer = horizontal ? H : W, inner = horizontal ? W : H;
    line.resize(size_t(inner));
    for (int o = 0; o < outer; ++o) {
      auto get = [&](int i) -> uint32_t& { return horizontal ? mask.at(i, o) : mask.at(o, i); };
      // The line is copied first because the result is written in place; otherwise each pixel
      // would average a neighbour that is already blurred. At the ends the edge pixel stands in
      // for the missing neighbour.
      for (int i = 0; i < inner; ++i) line[size_t(i)] = get(i);
      for (int i = 0; i < inner; ++i) {
        uint32_t l = line[size_t(std::max(i - 1, 0))], m = line[size_t(i)],
                 r = line[size_t(std::min(i + 1, inner - 1))];
        int ch[3];
        for (int k = 0; k < 3; ++k) ch[k] = (pixelChannel(l, k) + pixelChannel(m, k) + pixelChannel(r, k)) / 3;
        get(i) = makePixel(ch[0], ch[1], ch[2]);
      }
    }
  };
  // Each pass spreads a pixel by one: 0, 90, 0 becomes 30, 30, 30. Three passes reach 3 pixels
  // sideways and four reach 4 pixels up and down.
  for (int i = 0; i < 3; ++i) pass(true);
  for (int i = 0; i < 4; ++i) pass(false);
}

void applyShadow(PixelBlock background, const PixelBlock mask, Color shadow) {
  const int W = std::min(background.width, mask.width), H = std::min(background.height, mask.height);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      uint32_t m = mask.at(x, y);
      // Brightness of the mask is the weight of the background: black gives the pure shadow colour
      // and white nearly keeps the background. A background of 200, a black shadow and mask 128
      // give 100.
      int v = (pixelChannel(m, 0) + pixelChannel(m, 1) + pixelChannel(m, 2)) / 3;
      uint32_t bg = background.at(x, y);
      int ch[3];
      for (int k = 0; k < 3; ++k) {
        int s = colorChannel(shadow, k);
        ch[k] = s + (((pixelChannel(bg, k) - s) * v) >> 8);
      }
      background.at(x, y) = makePixel(ch[0], ch[1], ch[2]);
    }
  }
}

BarPalette greyBarPalette() { return {0xFDFDFD, 0xDADADA, 0xA0A0A0, 0xD5D5D5, 0xC8C8C8, 0xFDFDFD}; }

BarPalette barPaletteFor(Color c) {
  const Color white = 0xFFFFFF, black = 0;
  // The percentages are the share of c, so 5 with white is almost white and 80 with black is only
  // slightly darkened.
  return {mixColor256(c, white, 5),  mixColor256(c, white, 50), mixColor256(c, black, 60),
          mixColor256(c, black, 80), mixColor256(c, black, 50), mixColor256(c, white, 50)};
}

void fillBar(PixelBlock block, int n, const BarPalette& pal) {
  const int r = block.height - 2;
  if (r < 1 || n < 1) return;
  // The bar lies inside a one-pixel border, so it cannot be wider than the block less two columns.
  n = std::min(n, block.width - 2);
  // The lighter upper part takes about 4/9 of the rows: 18 rows split at 8. It is at least 1,
  // since it is a divisor below.
  int split = int(double(r) / 2.25);
  if (split < 2) split = 1;
  const int rows = std::max(r, 1);
  for (int i = 0; i < r; ++i) {
    for (int j = 0; j <= (n + 1) / 2 - 1; ++j) {
      int value[3];
      for (int k = 0; k < 3; ++k) {
        int l1 = colorChannel(pal.light1, k), l2 = colorChannel(pal.light2, k);
        int d1 = colorChannel(pal.dark1, k), d2 = colorChannel(pal.dark2, k);
        int ed = colorChannel(pal.edge, k), in = colorChannel(pal.inner, k);
        int V = i < split ? l1 + (l2 - l1) * i / split : d1 + (d2 - d1) * i / rows;
        // The sideways blend runs from the edge colour to the inner one over 25 columns and then
        // stays constant.
        int Hc = ed + (in - ed) * std::min(j, 25) / 25;
        // The sideways colour counts for half in the lower part, a quarter in the upper part and
        // last row, and an eighth in the outer column.
        if (j > 0 && i >= split && i != r - 1) {
          value[k] = V + (Hc - V) / 2;
        } else {
          value[k] = V + ((Hc - V) >> (j == 0 ? 3 : 2));
        }
      }
      uint32_t px = makePixel(value[0], value[1], value[2]);
      block.at(j + 1, i + 1) = px;
      // Mirrors column j + 1 within columns 1 to n; for odd n the two meet in the middle and write
      // the same value.
      block.at(n - j, i + 1) = px;
    }
  }
}

void drawProgressBar(PixelBlock block, Color color, int position, int max) {
  const int W = block.width, H = block.height;
  if (W < 3 || H < 3) return;
  std::fill(block.pixels, block.pixels + size_t(W) * size_t(H), 0xA0A0A0u);
  for (int x = 1; x <= W - 2; ++x) block.at(x, 0) = 0xC0C0C0u;
  block.at(0, 0) = block.at(W - 1, 0) = block.at(0, H - 1) = block.at(W - 1, H - 1) = 0xDFDFDFu;
  fillBar(block, W - 2, greyBarPalette());
  // The length is measured on the full width and includes the border, hence e - 2 below: width 102
  // at 50 of 100 gives 51, so 49 columns are filled. A maximum below 1 shows an empty bar.
  const int e = max >= 1 ? mulDiv(W, std::clamp(position, 0, max), max) : 0;
  if (e >= 3) fillBar(block, e - 2, barPaletteFor(color));
}

void mirrorColumns(PixelBlock block) {
  if (block.width <= 0 || block.height <= 0 || !block.pixels) return;
  for (int y = 0; y < block.height; ++y) {
    uint32_t* row = block.pixels + size_t(y) * size_t(block.width);
    std::reverse(row, row + block.width);
  }
}

MarqueeSpan marqueeSpan(int width, int size, int phase) {
  MarqueeSpan m;
  const int64_t span = int64_t(width) + size;
  if (span <= 0 || width <= 0) return m;
  const int64_t period = 2 * span;
  int64_t p = phase % period;
  if (p < 0) p += period;
  // e is the right end of the moving block, running from 0 to span and back. With width 100 and
  // size 20, span is 120 and the period 240; phases 30 and 210 both give e = 30, so start 10,
  // middle 20 and end 30. Clamping lets the block slide out at either side.
  const int64_t e = p < span ? p : period - p;
  m.start = int(std::clamp<int64_t>(e - size, 0, width));
  m.middle = int(std::clamp<int64_t>(e - size + size / 2, 0, width));
  m.end = int(std::clamp<int64_t>(e, 0, width));
  return m;
}

int marqueeStep(int speed) { return std::max(speed / 2, 2); }

// The WCAG contrast ratio, from 1 for equal colours to 21 for black on white; the order of the
// arguments does not matter.
double contrastRatio(vcl::Color a, vcl::Color b) {
  auto luminance = [](vcl::Color c) {
    auto channel = [](unsigned v) {
      const double x = v / 255.0;
      return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    // COLORREF: red in the low byte.
    return 0.2126 * channel(c & 0xFF) + 0.7152 * channel((c >> 8) & 0xFF) + 0.0722 * channel((c >> 16) & 0xFF);
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool captionNeedsSolidFace(vcl::Color face, vcl::Color caption, int glossyLevel) {
  constexpr double kReadable = 4.5;
  const int s = glossStrength(std::clamp(glossyLevel, 0, 100));
  vcl::Color blended = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int over = int((face >> shift) & 0xFF);
    // Estimates the glossy face as the colour laid over white: at level 50 the strength is 98, so
    // a channel of 0 becomes 158.
    blended |= vcl::Color(255 + (over - 255) * s / 256) << shift;
  }
  // True only when the solid face would make the caption readable and the glossy one does not. If
  // neither reaches the limit the answer is false, since a solid face would not help.
  return contrastRatio(blended, caption) < kReadable && contrastRatio(face, caption) >= kReadable;
}

}  // namespace vcl
