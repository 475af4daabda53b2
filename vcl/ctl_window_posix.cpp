// Outside Windows no form has a window: there is nothing to repaint and no native window to place.
#include "vcl/ctl.h"

namespace vcl {

void Ctl::invalidate() {}
void syncFormNatives(Form*) {}

}  // namespace vcl

#include "vcl/scroll_ctl.h"

namespace vcl {

bool cursorPosInControl(const Ctl*, int&, int&) { return false; }

}  // namespace vcl

#include "vcl/image_list.h"

namespace vcl {

void destroySystemImageList(HIMAGELIST) {}

}  // namespace vcl
