// The native album grid of the profile viewer: three columns of 151 px tiles at a pitch of 167 px,
// thumbnails or a mark for pictures still loading ("...") or failed ("×"), hover highlight and
// clicks by photo index.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "graphics/bitmap.h"
#include "profile/album.h"
#include "toolkit/scroll_ctl.h"

namespace app {

// A thumbnail bitmap owned by its album record.
struct BitmapThumb final : PhotoThumb {
  explicit BitmapThumb(vcl::Bitmap* b) : bitmap(b) {}
  ~BitmapThumb() override {
    if (bitmap) vcl::deleteBitmap(bitmap);
  }
  vcl::Bitmap* bitmap;
};

class UpGrid final : public vcl::ScrollCtl {
 public:
  const std::vector<AlbumPhoto>* photos = nullptr;  // the viewer's album, not owned
  std::function<void(int index)> onItemClick;
  int hoverIndex = -1;

  // A new grid as the parent's last child at (8, 29, 512, 516).
  static UpGrid* create(vcl::Ctl* parent);
  int itemAt(int x, int y) const;
  // The album changed: content height and hover reset.
  void albumChanged();

  void paint(HDC dc, int x, int y) override;
  void hoverChanged() override;
  void contentMouseDown(int x, int y, vcl::MouseButton button) override;
  void contentMouseMove(int x, int y) override;
};

}  // namespace app
