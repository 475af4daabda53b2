// Which menu items are shown, tidy separators, command ids and the image list of each entry;
// menu items loaded from a form object.
#include <gtest/gtest.h>

#include <string>

#include "toolkit/image_list.h"
#include "toolkit/menu.h"
#include "toolkit/tests/toolkit_test_util.h"

namespace {

using namespace vcltest;

// Checks how a list of menu items becomes the plan of entries to show, and how items are read from
// a form object. menuOf turns short captions into a menu, planMenuLevel filters it, numbers the
// commands and picks image lists, and shown flattens the result to text such as
// "One,More(Two),-,Four". The plan's entries point back to the menu's items, so the menu must
// outlive the plan.
std::string shown(const std::vector<vcl::MenuEntry>& entries) {
  std::string s;
  for (const auto& e : entries) {
    if (!s.empty()) s += ",";
    // Narrows each UTF-16 unit to one char, which is enough for the ASCII captions used here.
    s += e.item->separator ? std::string("-") : std::string(e.item->caption.begin(), e.item->caption.end());
    if (!e.sub.empty()) s += "(" + shown(e.sub) + ")";
  }
  return s;
}

vcl::PopupMenu menuOf(std::initializer_list<const char16_t*> captions) {
  vcl::PopupMenu m;
  for (auto* c : captions) {
    auto* item = m.addItem(c, -1, nullptr);
    // The item is added first and then renamed and hidden, so it keeps its place in the list
    // between its neighbours.
    if (c[0] == u'~') {  // "~X": an invisible item X
      item->caption = c + 1;
      item->Visible = false;
    }
  }
  return m;
}

TEST(MenuPlan, SeparatorsAreTidied) {
  struct Case {
    std::initializer_list<const char16_t*> items;
    const char* expected;
  } cases[] = {
      {{u"-", u"A", u"-", u"-", u"B", u"-"}, "A,-,B"},
      {{u"A", u"-", u"~X", u"-", u"B"}, "A,-,B"},
      {{u"A", u"-", u"~X"}, "A"},
      {{u"A", u"-", u"-"}, "A"},
      {{u"~A", u"~B"}, ""},
      {{u"-"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    vcl::PopupMenu m = menuOf(c.items);
    int next = 1;
    // Hidden items have to go before separators are judged. In "A, -, ~X, -, B" dropping X brings
    // two separators together, and they collapse into one; leading and trailing separators vanish.
    EXPECT_EQ(shown(vcl::planMenuLevel(m.items, nullptr, next)), c.expected);
  }
}

TEST(MenuPlan, CommandIdsSubMenusAndImageLists) {
  vcl::ImageList menuImages, subImages;
  vcl::PopupMenu m;
  m.addItem(u"One", 0, nullptr);
  vcl::MenuItem* parent = m.addItem(u"More", -1, nullptr);
  parent->subMenuImages = &subImages;
  parent->addItem(u"Two", 1, nullptr);
  parent->addItem(u"-", -1, nullptr);
  parent->addItem(u"Three", 2, nullptr)->Visible = false;
  m.addSeparator();
  m.addItem(u"Four", -1, nullptr);
  int next = 1;
  // Ids are handed out depth-first from the counter passed by reference: One gets 1, Two gets 2,
  // Four gets 3, and the counter ends at 4, ready for another level. The hidden Three uses up no
  // number.
  auto plan = vcl::planMenuLevel(m.items, &menuImages, next);
  EXPECT_EQ(shown(plan), "One,More(Two),-,Four");
  EXPECT_EQ(plan[0].commandId, 1);
  EXPECT_EQ(plan[1].commandId, 0);  // an item with sub-items gets no command
  EXPECT_EQ(plan[1].sub[0].commandId, 2);
  EXPECT_EQ(plan[3].commandId, 3);
  EXPECT_EQ(next, 4);
  EXPECT_EQ(plan[0].images, &menuImages);
  EXPECT_EQ(plan[1].images, &subImages);
  EXPECT_EQ(plan[1].sub[0].images, &subImages);  // inherited by the sub-level
  // The sub-menu's list applies to More and its children; the following siblings are back on the
  // list passed in.
  EXPECT_EQ(plan[2].images, &menuImages);
  EXPECT_TRUE(m.items[2]->separator);
  m.clear();
  EXPECT_TRUE(m.items.empty());
}

TEST(MenuItems, LoadedFromAFormObject) {
  vcl::ImageList shared;
  // The node names its image list by text, and loading turns that name into a pointer, so the list
  // has to be registered first.
  vcl::registerImageList("ILShared", &shared);
  Node menu("TPopupMenu", "pm");
  menu.child(Node("TMenuItem", "mnuA")
                 .prop("Caption", string(u"&Open"))
                 .prop("ImageIndex", integer(3))
                 .prop("Checked", boolean(true))
                 .prop("Tag", integer(9))
                 .prop("OnDrawItem", ident(u"MenuDrawItem"))
                 .prop("SubMenuImages", ident(u"ILShared"))
                 .child(Node("TMenuItem", "mnuSub").prop("Caption", string(u"Deep")).prop("Enabled", boolean(false))));
  menu.child(
      Node("TMenuItem", "N1").prop("Caption", string(u"-")).prop("OnMeasureItem", ident(u"MenuItem1MeasureItem")));
  menu.child(Node("TMenuItem", "mnuHidden").prop("Visible", boolean(false)));
  std::vector<std::unique_ptr<vcl::MenuItem>> items;
  vcl::loadMenuItems(*menu, items, nullptr);
  // An ASSERT, because the lines below index into the list.
  ASSERT_EQ(items.size(), 3u);
  const vcl::MenuItem& a = *items[0];
  EXPECT_EQ(a.caption, u"&Open");
  EXPECT_EQ(a.ImageIndex, 3);
  EXPECT_TRUE(a.Checked);
  EXPECT_TRUE(a.Enabled);
  EXPECT_EQ(a.Tag, 9);
  EXPECT_TRUE(a.ownerDrawn());
  EXPECT_EQ(a.subMenuImages, &shared);
  ASSERT_EQ(a.items.size(), 1u);
  EXPECT_FALSE(a.items[0]->Enabled);
  // The caption "-" alone makes a loaded item a separator. The next check shows that a measure
  // handler without a draw handler is enough for owner drawing.
  EXPECT_TRUE(items[1]->separator);
  EXPECT_TRUE(items[1]->ownerDrawn());
  EXPECT_FALSE(items[2]->Visible);
  EXPECT_EQ(items[2]->ImageIndex, -1);
  // The search goes into sub-items: mnuSub is a child of the first item.
  EXPECT_EQ(vcl::findMenuItem(items, "mnuSub"), a.items[0].get());
  EXPECT_EQ(vcl::findMenuItem(items, "nope"), nullptr);
}

}  // namespace
