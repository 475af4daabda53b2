// Pixel arithmetic of the owner-painted controls, against values worked out by hand from the
// formulas (rounding direction, lanes, edges and mirrors are where faults hide).
#include <gtest/gtest.h>

#include "toolkit/paint_math.h"

namespace vcl {
namespace {

uint32_t grey(int v) { return uint32_t(v) * 0x010101u; }
int red(uint32_t px) { return int((px >> 16) & 0xFF); }

TEST(PaintMath, PixelLanesAndMulDiv) {
  EXPECT_EQ(toPixel(rgb(1, 2, 3)), 0x010203u);
  EXPECT_EQ(fromPixel(0xFF010203u), rgb(1, 2, 3));
  struct Case {
    int a, b, c, want;
  } cases[] = {{5, 256, 100, 13}, {60, 256, 100, 154}, {50, 256, 100, 128},
               {-3, 1, 2, -2},    {3, 1, 2, 2},        {1, 1, 0, -1}};
  for (const Case& k : cases) EXPECT_EQ(mulDiv(k.a, k.b, k.c), k.want) << k.a << "*" << k.b << "/" << k.c;
}

TEST(PaintMath, MixingRoundsTowardMinusInfinity) {
  // 200 + (100 - 200) x 1 / 256 is 199.6: rounded down, not toward zero.
  EXPECT_EQ(mixColor(rgb(200, 0, 0), rgb(100, 0, 0), 1), rgb(199, 0, 0));
  EXPECT_EQ(mixColor(0, 0xFFFFFF, 128), 0x7F7F7Fu);
  EXPECT_EQ(mixColor(0xFFFFFF, 0, 128), 0x7F7F7Fu);
  // The progress bar's palette of its default green 0x25B006 (red 6, green 176, blue 37).
  EXPECT_EQ(mixColor256(0x25B006, 0xFFFFFF, 50), rgb(130, 215, 146));
  EXPECT_EQ(mixColor256(0x25B006, 0, 60), rgb(3, 105, 22));
}

TEST(PaintMath, VistaGradientUpperHalfThenJump) {
  // Red of Color1 below Color2: the lower half starts at Color2 itself.
  PixelBuffer a(2, 4);
  vistaGradient(a.view(), grey(100), grey(200), grey(100), grey(100), false);
  const int wantA[] = {100, 125, 150, 150};
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(a.at(0, row), grey(wantA[row])) << row;
    EXPECT_EQ(a.at(1, row), grey(wantA[row])) << row;
  }
  // Otherwise it starts at c1 + 7d/2 limited to 0..255 and runs toward Color2 over the full height.
  PixelBuffer b(1, 4);
  vistaGradient(b.view(), grey(200), grey(100), grey(200), grey(200), false);
  const int wantB[] = {200, 175, 125, 137};
  for (int row = 0; row < 4; ++row) EXPECT_EQ(b.at(0, row), grey(wantB[row])) << row;
}

TEST(PaintMath, VistaGradientShadesAcrossAndMirrorsWhenCentred) {
  PixelBuffer plain(4, 1), centred(4, 1);
  vistaGradient(plain.view(), 0, 0, 0, rgb(200, 0, 0), false);
  vistaGradient(centred.view(), 0, 0, 0, rgb(200, 0, 0), true);
  const int wantPlain[] = {0, 25, 50, 75}, wantCentred[] = {0, 50, 50, 0};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(plain.at(x, 0), uint32_t(wantPlain[x]) << 16) << x;
    EXPECT_EQ(centred.at(x, 0), uint32_t(wantCentred[x]) << 16) << x;
  }
}

TEST(PaintMath, OpacityBlendOverBackground) {
  const uint32_t background[3] = {0, 0xFFFFFF, 0x102030};
  uint32_t over[3] = {0xFFFFFF, 0, 0x102030};
  blendOverBackground({3, 1, over}, background, 128);
  EXPECT_EQ(over[0], 0x7F7F7Fu);
  EXPECT_EQ(over[1], 0x7F7F7Fu);
  EXPECT_EQ(over[2], 0x102030u);
  uint32_t none[1] = {0xFFFFFF};
  blendOverBackground({1, 1, none}, background, 0);
  EXPECT_EQ(none[0], 0u);
}

TEST(PaintMath, GlossStrength) {
  EXPECT_EQ(glossStrength(37), 72);
  EXPECT_EQ(glossStrength(100), 196);
  EXPECT_EQ(glossStrength(0), 0);
  EXPECT_EQ(glossStrength(150), 196);
}

TEST(PaintMath, GlossyFaceLayers) {
  struct Case {
    bool glossy, altRender;
    int rows[4];  // rows 1 to 4 of a 4 x 6 block, white over black
  } cases[] = {
      {false, false, {71, 71, 71, 71}},
      {true, false, {175, 123, 71, 71}},  // upper half fades from 176 toward the strength
      {true, true, {197, 160, 71, 71}},   // white sheen over the upper half
      {false, true, {0, 0, 0, 0}},        // AltRender without Glossy draws no face
  };
  for (const Case& k : cases) {
    PixelBuffer b(4, 6);
    fillGlossyFace(b.view(), {k.glossy, k.altRender, 72}, 0, 4, 0xFFFFFF);
    for (int row = 1; row <= 4; ++row) EXPECT_EQ(b.at(1, row), grey(k.rows[row - 1])) << k.glossy << k.altRender << row;
    EXPECT_EQ(b.at(0, 1), 0u);  // the outer ring is the frame's
    EXPECT_EQ(b.at(3, 1), 0u);
    EXPECT_EQ(b.at(1, 0), 0u);
    EXPECT_EQ(b.at(1, 5), 0u);
  }
}

TEST(PaintMath, GlossyFaceSplitColumns) {
  // A split button 40 wide: main part columns 1..20, arrow part 22..38, the divider column 21 left.
  PixelBuffer b(40, 6);
  fillGlossyFace(b.view(), {}, 0, 40 - 19, 0xFFFFFF);
  fillGlossyFace(b.view(), {}, 40 - 18, 40 - 1, 0xFFFFFF);
  EXPECT_EQ(b.at(20, 2), grey(71));
  EXPECT_EQ(b.at(21, 2), 0u);
  EXPECT_EQ(b.at(22, 2), grey(71));
  EXPECT_EQ(b.at(38, 2), grey(71));
  EXPECT_EQ(b.at(39, 2), 0u);
}

TEST(PaintMath, GlossyFrameCutCornersAndSmoothing) {
  PixelBuffer b(8, 8);
  drawGlossyFrame(b.view(), 0xFFFFFF, 0);
  EXPECT_EQ(b.at(0, 0), 0u);         // cut corner
  EXPECT_EQ(b.at(1, 1), 0xFFFFFFu);  // the diagonal
  EXPECT_EQ(b.at(3, 0), 0xFFFFFFu);
  EXPECT_EQ(b.at(7, 4), 0xFFFFFFu);
  EXPECT_EQ(b.at(6, 6), 0xFFFFFFu);
  EXPECT_EQ(b.at(0, 3), 0xFFFFFFu);
  EXPECT_EQ(b.at(3, 3), 0u);
  for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {7, 1}, {6, 0}, {0, 6}, {1, 7}, {7, 6}, {6, 7}}) {
    EXPECT_EQ(b.at(x, y), 0x808080u) << x << "," << y;
  }
  PixelBuffer inner(8, 8);
  drawGlossyFrame(inner.view(), 0xFFFFFF, 1);
  EXPECT_EQ(inner.at(1, 1), 0u);
  EXPECT_EQ(inner.at(2, 1), 0xFFFFFFu);
  EXPECT_EQ(inner.at(6, 3), 0xFFFFFFu);
  EXPECT_EQ(inner.at(0, 1), 0u);  // no smoothing at inset 1
  PixelBuffer small(5, 8);
  drawGlossyFrame(small.view(), 0xFFFFFF, 0);
  EXPECT_EQ(small.at(2, 0), 0u);
}

TEST(PaintMath, CornerColourHalfWayToBackground) {
  PixelBuffer b(4, 4, 0xFFFFFF);
  EXPECT_EQ(glossyCornerColor(b.view(), 0x808080), 0xBFBFBFu);
}

TEST(PaintMath, SunkenEdgeEndsAsGdiDrawsThem) {
  PixelBuffer b(8, 8, 0x808080);
  drawSunkenEdge(b.view(), 0x808080, SunkenPart::Whole);
  EXPECT_EQ(b.at(1, 3), grey(95));   // dark left column
  EXPECT_EQ(b.at(5, 1), grey(95));   // dark top row
  EXPECT_EQ(b.at(6, 1), grey(128));  // its last point is not drawn
  EXPECT_EQ(b.at(6, 3), grey(160));  // light right column
  EXPECT_EQ(b.at(3, 6), grey(160));  // light bottom row
  EXPECT_EQ(b.at(2, 6), grey(95));   // the light line stops before the dark one's start
}

TEST(PaintMath, FocusGlowFadesUpAndOutward) {
  PixelBuffer b(4, 4, 0xFFFFFF);
  drawFocusGlow(b.view(), 0, 27);
  EXPECT_EQ(b.at(0, 2), grey(254));
  EXPECT_EQ(b.at(1, 0), grey(254));
  EXPECT_EQ(b.at(1, 1), grey(222));
  EXPECT_EQ(b.at(1, 2), grey(190));
  EXPECT_EQ(b.at(2, 2), grey(190));  // mirrored
  EXPECT_EQ(b.at(1, 3), grey(255));  // the last row is left
  PixelBuffer flat(4, 4, 0xFFFFFF);
  drawFocusGlow(flat.view(), 0, 1);
  EXPECT_EQ(flat.at(1, 2), grey(255));
}

TEST(PaintMath, ShadowBlurAndComposite) {
  PixelBuffer mask(5, 1, 0xFFFFFF);
  mask.data[2] = 0;
  blurShadowMask(mask.view());
  const int want[] = {216, 198, 188, 198, 216};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(mask.at(x, 0), grey(want[x])) << x;
  PixelBuffer background(5, 1, 0xFFFFFF);
  applyShadow(background.view(), mask.view(), 0);
  EXPECT_EQ(background.at(2, 0), grey(187));
  EXPECT_EQ(background.at(0, 0), grey(215));
}

TEST(PaintMath, ProgressBarTrackAndFill) {
  PixelBuffer empty(10, 5), half(10, 5), tiny(2, 5);
  drawProgressBar(empty.view(), 0x25B006, 50, 0);
  drawProgressBar(half.view(), 0x25B006, 50, 100);
  drawProgressBar(tiny.view(), 0x25B006, 50, 100);
  EXPECT_EQ(tiny.at(0, 0), 0u);  // below 3 x 3 nothing is drawn
  EXPECT_EQ(empty.at(0, 0), 0xDFDFDFu);
  EXPECT_EQ(empty.at(9, 4), 0xDFDFDFu);
  EXPECT_EQ(empty.at(1, 0), 0xC0C0C0u);
  EXPECT_EQ(empty.at(0, 2), 0xA0A0A0u);
  EXPECT_EQ(empty.at(1, 1), grey(246));  // end column, upper part: light1 pulled 1/8 toward the edge
  EXPECT_EQ(empty.at(2, 2), grey(189));  // lower part: halfway between the dark ramp and the middle
  EXPECT_EQ(empty.at(7, 2), grey(189));  // mirrored
  // Half of 10 is 5: inner columns 1 to 3 in the bar colour, the rest the grey track.
  for (int x = 1; x <= 3; ++x) EXPECT_NE(half.at(x, 2), empty.at(x, 2)) << x;
  for (int x = 4; x <= 9; ++x) EXPECT_EQ(half.at(x, 2), empty.at(x, 2)) << x;
  EXPECT_GT((half.at(2, 2) >> 8) & 0xFF, red(half.at(2, 2)));  // green dominates
}

TEST(PaintMath, MirroredProgressBarFillsFromTheRight) {
  PixelBuffer half(10, 5), mirrored(10, 5);
  drawProgressBar(half.view(), 0x25B006, 30, 100);
  drawProgressBar(mirrored.view(), 0x25B006, 30, 100);
  mirrorColumns(mirrored.view());
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(mirrored.at(x, y), half.at(9 - x, y)) << x << "," << y;
  // 30 of 10 columns is 3: one inner filled column, now next to the right edge.
  EXPECT_NE(mirrored.at(8, 2), mirrored.at(5, 2));
  PixelBuffer odd(3, 1);
  odd.data[0] = 1;
  odd.data[2] = 3;
  mirrorColumns(odd.view());
  EXPECT_EQ(odd.at(0, 0), 3u);
  EXPECT_EQ(odd.at(2, 0), 1u);
  mirrorColumns(PixelBlock{});  // an empty block is left alone
}

TEST(PaintMath, MarqueeTravelsForthAndBack) {
  struct Case {
    int phase, start, middle, end;
  } cases[] = {{0, 0, 0, 0},   {70, 30, 50, 70},  {140, 100, 100, 100}, {210, 30, 50, 70},
               {280, 0, 0, 0}, {350, 30, 50, 70}, {20, 0, 0, 20},       {-70, 30, 50, 70}};
  for (const Case& k : cases) {
    MarqueeSpan s = marqueeSpan(100, 40, k.phase);
    EXPECT_EQ(s.start, k.start) << k.phase;
    EXPECT_EQ(s.middle, k.middle) << k.phase;
    EXPECT_EQ(s.end, k.end) << k.phase;
  }
  EXPECT_EQ(marqueeStep(10), 5);
  EXPECT_EQ(marqueeStep(3), 2);
  EXPECT_EQ(marqueeStep(1), 2);
}

}  // namespace
}  // namespace vcl

TEST(PaintMath, ContrastRatioFollowsTheRelativeLuminances) {
  EXPECT_NEAR(vcl::contrastRatio(0xFFFFFF, 0x000000), 21.0, 1e-9);
  EXPECT_NEAR(vcl::contrastRatio(0x123456, 0x123456), 1.0, 1e-9);
  EXPECT_NEAR(vcl::contrastRatio(0xFFFFFF, 0x767676), 4.54, 0.01);  // the grey that just reads on white
  EXPECT_DOUBLE_EQ(vcl::contrastRatio(0x0000FF, 0xFFFFFF), vcl::contrastRatio(0xFFFFFF, 0x0000FF));
}

TEST(PaintMath, ALightCaptionOnADarkGlossyButtonKeepsItsFace) {
  struct Case {
    vcl::Color face, caption;
    int level;
    bool solid;
  } cases[] = {
      {0x696F20, 0xFFFFFF, 37, true},    // the dialogs' teal with white: pale blend, readable face
      {0x202020, 0xFFFFFF, 100, false},  // a dark face at full strength stays dark enough
      {0xF4F6EF, 0x000000, 37, false},   // a light button with dark text reads either way
      {0xE0E0E0, 0xFFFFFF, 37, false},   // unreadable even on the face: not a face's fault
  };
  for (const Case& c : cases)
    EXPECT_EQ(vcl::captionNeedsSolidFace(c.face, c.caption, c.level), c.solid) << std::hex << c.face << " " << c.level;
}
