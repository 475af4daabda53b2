/*
 * Turns an ImageList's pictures into a system image list, and draws a single picture straight from
 * its bitmap without that list.
 */
#include <windows.h>
#include <commctrl.h>

#include "graphics/bitmap.h"
#include "graphics/picture_rules.h"
#include "toolkit/image_list.h"

namespace vcl {

void destroySystemImageList(HIMAGELIST list) {
  if (list) ImageList_Destroy(list);
}

HIMAGELIST ImageList::handle() {
  // The list is kept once built, so later changes to pictures, Width or Height don't reach it.
  if (!systemList) systemList = buildImageList(pictures, Width, Height);
  return systemList;
}

void ImageList::draw(HDC dc, int index, int x, int y, int opacity) {
  if (index < 0 || index >= count()) return;
  Bitmap* picture = pictures[size_t(index)];
  if (!picture) return;
  Rect r = imageListDrawRect(picture->width, picture->height, Width, Height, x, y);
  // No scaling is needed when the fitted size equals the picture's.
  if (r.width() == picture->width && r.height() == picture->height) {
    blendBitmap(picture, dc, r.left, r.top, opacity, true);
  } else {
    blendBitmapScaled(picture, dc, r.left, r.top, r.width(), r.height(), opacity, true);
  }
}

}  // namespace vcl
