// Hostile form streams through everything portable that loading a form does: the control
// properties, image lists, menu items, building the tree, laying it out and hit-testing it.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "resources/form_stream.h"
#include "toolkit/ctl.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"
#include "toolkit/scroll_ctl.h"

namespace {

void build(const vcl::FormNode& node, vcl::Ctl* parent) {
  for (const auto& child : node.children) {
    const std::string& cls = child->className;
    if (cls == "TPngImageList" || cls == "TImageList") {
      vcl::loadImageList(*child);
      continue;
    }
    if (cls == "TPopupMenu" || cls == "TMainMenu") {
      vcl::PopupMenu menu;
      vcl::loadMenuItems(*child, menu.items, nullptr);
      int next = 1;
      vcl::planMenuLevel(menu.items, nullptr, next);
      continue;
    }
    vcl::Ctl* c = cls.size() % 2 ? static_cast<vcl::Ctl*>(new vcl::VList) : new vcl::Ctl;
    c->load(*child);
    parent->addChild(c);
    build(*child, c);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto root = vcl::readFormStream(data, size);
  if (!root) return 0;
  vcl::Ctl top;
  top.load(*root);
  build(*root, &top);
  top.realignTree();
  top.resize(top.width() < 1000000 ? top.width() + 17 : 0, top.height() < 1000000 ? top.height() + 9 : 0);
  top.hitTest(top.width() / 2, top.height() / 2);
  return 0;
}
