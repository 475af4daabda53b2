// Outside Windows no form has a window: there is nothing to repaint and no native window to place.
#include "toolkit/ctl.h"

namespace vcl {

void Ctl::invalidate() {}
void syncFormNatives(Form*) {}

}  // namespace vcl

#include "toolkit/scroll_ctl.h"

namespace vcl {

bool cursorPosInControl(const Ctl*, int&, int&) { return false; }

}  // namespace vcl

#include "toolkit/image_list.h"

namespace vcl {

void destroySystemImageList(HIMAGELIST) {}

}  // namespace vcl

#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"

namespace vcl {

// Nothing is drawn outside Windows: there is no device context.
void ScrollCtl::paintScrollBar(HDC, int, int) {}
void VList::paint(HDC, int, int) {}

// A form outside Windows is a control tree without a window.
void Form::destroy() {
  if (destroying) return;
  destroying = true;
  ownedImageLists.clear();
  imageListMap.clear();
  ownedPopupMenus.clear();
  popupMenuMap.clear();
  Ctl::destroy();
}

}  // namespace vcl
