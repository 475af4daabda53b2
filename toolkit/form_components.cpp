// The form's component lookups, shared by the loader, the menus and the controls.
#include "graphics/color.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"

namespace vcl {

Form::Form() {
  form = this;
  Color = systemColor(15);  // button face
  ParentColor = false;
  ownFont = true;
}

Form::~Form() { destroy(); }

ImageList* Form::findImageList(const std::string& listName) {
  auto it = imageListMap.find(listName);
  if (it != imageListMap.end()) return it->second;
  return vcl::findImageList(listName);
}

PopupMenu* Form::findPopupMenu(const std::string& menuName) {
  auto it = popupMenuMap.find(menuName);
  return it == popupMenuMap.end() ? nullptr : it->second;
}

}  // namespace vcl
