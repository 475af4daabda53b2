// Menus of forms and of code: a tree of items shown as a native popup menu built fresh for each
// showing (visible items only, tidy separators, a command id per leaf, owner drawing for named
// items). The item model and the tidying are portable; showing, measuring and drawing are Win32.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/win_handles.h"

namespace vcl {

class Ctl;
class Form;
class ImageList;
class PopupMenu;
struct FormNode;

class MenuItem {
 public:
  std::u16string caption;  // "-" is a separator
  std::string name;
  std::string onDrawItemName, onMeasureItemName;  // handler names; non-empty means owner-drawn
  int ImageIndex = -1;
  bool Enabled = true, Checked = false, Visible = true, separator = false;
  int Tag = 0;
  std::vector<std::unique_ptr<MenuItem>> items;
  std::function<void(MenuItem*)> onClick;
  ImageList* subMenuImages = nullptr;

  MenuItem* addItem(const std::u16string& text, int imageIndex, std::function<void(MenuItem*)> handler);
  bool ownerDrawn() const { return !onDrawItemName.empty() || !onMeasureItemName.empty(); }
};

class PopupMenu {
 public:
  bool rightToLeft = false;
  std::string name;
  ImageList* images = nullptr;
  std::string imagesName;
  std::vector<std::unique_ptr<MenuItem>> items;
  std::function<void()> onPopup;
  Form* ownerForm = nullptr;

  MenuItem* addItem(const std::u16string& text, int imageIndex, std::function<void(MenuItem*)> handler);
  MenuItem* addSeparator() { return addItem(u"-", -1, nullptr); }
  void clear() { items.clear(); }

  // Shows the menu at screen x, y for the owner window and runs the chosen item's handler after
  // the menu has closed.
  void popup(HWND owner, int screenX, int screenY);
  // At the control's left edge, offset pixels below its top.
  void popupAt(Ctl* control, int offset);
};

// Items of a menu object's children (captions through app::tr except "-").
void loadMenuItems(const FormNode& node, std::vector<std::unique_ptr<MenuItem>>& items, Form* form);
MenuItem* findMenuItem(const std::vector<std::unique_ptr<MenuItem>>& items, const std::string& name);

// One entry of a menu level as it is shown: a visible item or a kept separator, with the image
// list that applies to it, its command id (leaves; 0 otherwise) and its sub-level.
struct MenuEntry {
  MenuItem* item = nullptr;
  ImageList* images = nullptr;
  int commandId = 0;
  std::vector<MenuEntry> sub;
};
// The shown entries of one level: invisible items dropped, leading, doubled and trailing separators
// dropped; leaf items numbered from nextId on.
std::vector<MenuEntry> planMenuLevel(const std::vector<std::unique_ptr<MenuItem>>& items, ImageList* inherited,
                                     int& nextId);

// The item data of an owner-drawn native item (MEASUREITEMSTRUCT and DRAWITEMSTRUCT itemData),
// alive until the showing that made it ends.
struct MenuDrawData {
  MenuItem* item = nullptr;
  ImageList* images = nullptr;
  int unused = 0;
  PopupMenu* menu = nullptr;
  HWND owner = nullptr;
};

// The native menu of one showing: the popup's visible items, their command ids and the owner-draw
// data the native items point to (alive as long as this object). The caller destroys the HMENU.
struct MenuBuild {
  std::map<int, MenuItem*> commands;
  std::vector<std::unique_ptr<MenuDrawData>> drawData;
  int nextId = 1;
  PopupMenu* menu = nullptr;
  HWND owner = nullptr;

  HMENU buildMenu(PopupMenu& popup, HWND ownerWindow);
  HMENU buildLevel(const std::vector<MenuEntry>& entries);
};

// Owner-drawn menu items (the form calls these for ODT_MENU).
void measureMenuItem(MEASUREITEMSTRUCT* mis);
void drawMenuItem(const DRAWITEMSTRUCT* dis);
// The room-style menu font (Tahoma) at points for the screen's vertical resolution (cached).
HFONT menuItemFont(int points);
// The room-style selection colour: the accent colour at lightness 190 of 240, or the system
// highlight without a form or accent.
vcl::Color menuHighlightColor(const Form* form);

}  // namespace vcl
