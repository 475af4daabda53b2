/*
 * Draws an album it does not own as a scrolling grid and turns mouse positions into photo indexes.
 * Painting and hit testing share the same column offset and scroll position, so the tile under the
 * pointer is the one reported. Mouse moves update hoverIndex and repaint, while a left click on a
 * tile calls onItemClick. After the photos pointer or the album's size changes, albumChanged must
 * run, because the scroll range is computed only there.
 */
#include "profile/photo_grid_win32.h"

#include <windows.h>

#include <algorithm>

#include "graphics/font.h"
#include "toolkit/form.h"

namespace app {

// photos is still null here, so the first albumChanged sizes the grid for zero items.
UpGrid* UpGrid::create(vcl::Ctl* parent) {
  UpGrid* g = vcl::addControl<UpGrid>(parent, 8, 29, 512, 516);
  g->albumChanged();
  return g;
}

int UpGrid::itemAt(int x, int y) const {
  if (!photos) return -1;
  return gridItemAt(x, y, gridOffset(usableWidth()), scrollOffset, int(photos->size()));
}

void UpGrid::albumChanged() {
  hoverIndex = -1;
  setContentHeight(gridContentHeight(photos ? int(photos->size()) : 0));
  invalidate();
}

void UpGrid::paint(HDC dc, int x, int y) {
  vcl::fillRect(dc, x, y, x + width(), y + height(), vcl::rgb(255, 255, 255));
  const int saved = SaveDC(dc);
  // The clip keeps tiles out of the scroll bar strip; it is undone below before the bar is
  // painted.
  IntersectClipRect(dc, x, y, x + usableWidth(), y + height());
  if (photos) {
    vcl::Font font;
    font.name = u"Tahoma";
    font.height = -18;
    const int offset = gridOffset(usableWidth());
    const auto [firstRow, lastRow] = gridVisibleRows(scrollOffset, height());
    const int count = int(photos->size());
    for (int row = firstRow; row <= lastRow; ++row) {
      for (int col = 0; col < kGridColumns; ++col) {
        const int index = row * kGridColumns + col;
        // Ends a partly filled last row: with 7 photos, row 2 draws index 6 and stops at column 1.
        if (index >= count) break;
        const AlbumPhoto& p = (*photos)[size_t(index)];
        const int cellX = x + offset + col * kGridPitch;
        const int rowTop = y + row * kGridPitch - scrollOffset;
        const bool highlighted = index == hoverIndex && hovered;
        if (highlighted) vcl::fillRect(dc, cellX, rowTop + 4, cellX + 167, rowTop + 171, vcl::rgb(235, 244, 252));
        vcl::fillRect(dc, cellX + 8, rowTop + 12, cellX + 159, rowTop + 163, vcl::rgb(244, 244, 244));
        // The cast gives null both for a missing thumbnail and for another thumb type, and either
        // one gets the text mark.
        const auto* thumb = dynamic_cast<const BitmapThumb*>(p.thumbnail.get());
        if (thumb && thumb->bitmap) {
          // Centres the bitmap in its tile: a height of 101 in 151 leaves 25 px above.
          vcl::blendBitmap(thumb->bitmap, dc, cellX + 8 + (kGridTile - thumb->bitmap->width) / 2,
                           rowTop + 12 + (kGridTile - thumb->bitmap->height) / 2, 255, false);
        } else {
          const RECT tile{cellX + 8, rowTop + 12, cellX + 159, rowTop + 163};
          vcl::drawText(dc, p.finished ? u"\u00d7" : u"...", tile, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                        font.handle(), vcl::rgb(150, 150, 150));
        }
        vcl::frameRect(dc, cellX + 7, rowTop + 11, cellX + 160, rowTop + 164,
                       highlighted ? vcl::rgb(120, 170, 220) : vcl::rgb(214, 214, 214));
      }
    }
  }
  RestoreDC(dc, saved);
  paintScrollBar(dc, x, y);
}

void UpGrid::hoverChanged() {
  if (!hovered) {
    hoverIndex = -1;
    scrollBarHovered = false;
    Cursor = 0;
  }
  invalidate();
}

void UpGrid::contentMouseDown(int x, int y, vcl::MouseButton button) {
  if (button != vcl::MouseButton::Left) return;
  const int index = itemAt(x, y);
  if (index >= 0 && onItemClick) onItemClick(index);
}

void UpGrid::contentMouseMove(int x, int y) {
  const int index = itemAt(x, y);
  // Moves within one tile stop here, so a repaint happens only when the hovered index changes.
  if (index == hoverIndex) return;
  hoverIndex = index;
  Cursor = index >= 0 ? -21 : 0;  // the hand over a photo
  invalidate();
}

}  // namespace app
