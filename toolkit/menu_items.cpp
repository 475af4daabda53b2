#include <algorithm>

#include "resources/form_stream.h"
#include "resources/language.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"

namespace vcl {

namespace {
std::unique_ptr<MenuItem> makeItem(const std::u16string& text, int imageIndex, std::function<void(MenuItem*)> handler) {
  auto item = std::make_unique<MenuItem>();
  item->caption = text;
  item->separator = text == u"-";
  item->ImageIndex = imageIndex;
  item->onClick = std::move(handler);
  return item;
}
}  // namespace

MenuItem* MenuItem::addItem(const std::u16string& text, int imageIndex, std::function<void(MenuItem*)> handler) {
  items.push_back(makeItem(text, imageIndex, std::move(handler)));
  return items.back().get();
}

MenuItem* PopupMenu::addItem(const std::u16string& text, int imageIndex, std::function<void(MenuItem*)> handler) {
  items.push_back(makeItem(text, imageIndex, std::move(handler)));
  return items.back().get();
}

void loadMenuItems(const FormNode& node, std::vector<std::unique_ptr<MenuItem>>& items, Form* form) {
  for (const auto& child : node.children) {
    auto item = std::make_unique<MenuItem>();
    item->name = child->objectName;
    item->onDrawItemName = propIdent(*child, "OnDrawItem");
    item->onMeasureItemName = propIdent(*child, "OnMeasureItem");
    std::u16string caption = propText(*child, "Caption", u"");
    item->caption = caption == u"-" ? caption : app::tr(caption);
    item->ImageIndex = propInt(*child, "ImageIndex", -1);
    item->Enabled = propBool(*child, "Enabled", true);
    item->Checked = propBool(*child, "Checked", false);
    item->Visible = propBool(*child, "Visible", true);
    item->Tag = propInt(*child, "Tag", 0);
    item->separator = caption == u"-";
    std::string images = propIdent(*child, "SubMenuImages");
    if (!images.empty()) item->subMenuImages = form ? form->findImageList(images) : findImageList(images);
    loadMenuItems(*child, item->items, form);
    items.push_back(std::move(item));
  }
}

MenuItem* findMenuItem(const std::vector<std::unique_ptr<MenuItem>>& items, const std::string& name) {
  for (const auto& item : items) {
    if (item->name == name) return item.get();
    if (MenuItem* found = findMenuItem(item->items, name)) return found;
  }
  return nullptr;
}

std::vector<MenuEntry> planMenuLevel(const std::vector<std::unique_ptr<MenuItem>>& items, ImageList* inherited,
                                     int& nextId) {
  std::vector<MenuItem*> visible;
  for (const auto& item : items) {
    if (item->Visible) visible.push_back(item.get());
  }
  std::vector<MenuEntry> out;
  bool lastWasSeparator = true;
  for (size_t i = 0; i < visible.size(); ++i) {
    MenuItem* item = visible[i];
    MenuEntry entry;
    entry.item = item;
    if (item->separator) {
      if (lastWasSeparator || i + 1 == visible.size()) continue;
      entry.images = inherited;
      out.push_back(std::move(entry));
      lastWasSeparator = true;
      continue;
    }
    lastWasSeparator = false;
    entry.images = item->subMenuImages ? item->subMenuImages : inherited;
    if (item->items.empty()) {
      entry.commandId = nextId++;
    } else {
      entry.sub = planMenuLevel(item->items, entry.images, nextId);
    }
    out.push_back(std::move(entry));
  }
  // A separator kept before trailing invisible items or doubled ones would end the menu.
  while (!out.empty() && out.back().item->separator) out.pop_back();
  return out;
}

}  // namespace vcl
