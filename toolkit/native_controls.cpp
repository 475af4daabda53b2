// Loading of the native controls' properties (the windows are made from what is stored here).
#include "toolkit/native_controls.h"

#include "graphics/color.h"
#include "resources/form_stream.h"
#include "resources/language.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"

namespace vcl {
namespace {
constexpr int kColorWindow = 5;
}

Edit::Edit() { Color = systemColor(kColorWindow); }

void Edit::load(const FormNode& node) {
  Ctl::load(node);
  memo = className == "TMemo";
  ReadOnly = propBool(node, "ReadOnly", false);
  borderless = propIdent(node, "BorderStyle") == "bsNone";
  MaxLength = propInt(node, "MaxLength", 0);
  Alignment = parseAlignment(node, TextAlignment::Left);
  TextHint = app::tr(propText(node, "TextHint", u""));
  const std::u16string password = propText(node, "PasswordChar", u"");
  PasswordChar = password.empty() ? 0 : password[0];
  const std::string bars = propIdent(node, "ScrollBars");
  scrollBars = bars == "ssBoth"         ? ScrollBar::Horizontal | ScrollBar::Vertical
               : bars == "ssVertical"   ? ScrollBarSet(ScrollBar::Vertical)
               : bars == "ssHorizontal" ? ScrollBarSet(ScrollBar::Horizontal)
                                        : ScrollBarSet();
  if (memo) {
    if (const FormValue* lines = node.findProperty("Lines.Strings")) {
      std::u16string joined;
      for (size_t i = 0; i < lines->items.size(); ++i) {
        if (i) joined += u"\r\n";
        joined += lines->items[i].text;
      }
      storedText = joined;
    }
  } else {
    storedText = propText(node, "Text", u"");
  }
  Color = resolveColor(node.findProperty("Color"), systemColor(kColorWindow));
  ParentColor = false;
}

// The drop-down list needs its room below the field for combo boxes made in code as well.
Combo::Combo() {
  Color = systemColor(kColorWindow);
  extraHeight = 220;
}

void Combo::load(const FormNode& node) {
  Ctl::load(node);
  const std::string s = propIdent(node, "Style");
  style = s == "csSimple"                                                                    ? ComboStyle::Simple
          : (s == "csDropDownList" || s == "csOwnerDrawFixed" || s == "csOwnerDrawVariable") ? ComboStyle::DropDownList
                                                                                             : ComboStyle::DropDown;
  items.clear();
  if (const FormValue* list = node.findProperty("Items.Strings")) {
    for (const FormValue& item : list->items) items.push_back(app::tr(item.text));
  }
  ItemIndex = propInt(node, "ItemIndex", -1);
  storedText = propText(node, "Text", u"");
  Color = systemColor(kColorWindow);
  ParentColor = false;
  extraHeight = 220;
}

ListBox::ListBox() { Color = systemColor(kColorWindow); }

void ListBox::load(const FormNode& node) {
  Ctl::load(node);
  Color = systemColor(kColorWindow);
  ParentColor = false;
}

ListView::ListView() { Color = systemColor(kColorWindow); }

void ListView::load(const FormNode& node) {
  Ctl::load(node);
  const std::string view = propIdent(node, "ViewStyle");
  viewStyle = view == "vsSmallIcon" ? ListViewStyle::SmallIcon
              : view == "vsList"    ? ListViewStyle::List
              : view == "vsReport"  ? ListViewStyle::Report
                                    : ListViewStyle::Icon;
  RowSelect = propBool(node, "RowSelect", false);
  ShowColumnHeaders = propBool(node, "ShowColumnHeaders", true);
  OwnerData = propBool(node, "OwnerData", false);
  borderless = propIdent(node, "BorderStyle") == "bsNone";
  largeImagesName = propIdent(node, "LargeImages");
  smallImagesName = propIdent(node, "SmallImages");
  columns.clear();
  if (const FormValue* cols = node.findProperty("Columns")) {
    for (const FormCollectionItem& item : cols->collection) {
      ListColumn c;
      auto caption = item.properties.find("Caption");
      if (caption != item.properties.end()) c.caption = app::tr(caption->second.text);
      auto width = item.properties.find("Width");
      if (width != item.properties.end()) c.width = int(int32_t(uint32_t(uint64_t(width->second.integer))));
      columns.push_back(std::move(c));
    }
  }
  Color = resolveColor(node.findProperty("Color"), systemColor(kColorWindow));
  ParentColor = false;
}

void ListView::resolveLinks() {
  if (!form) return;
  if (!largeImagesName.empty()) largeImages = form->findImageList(largeImagesName);
  if (!smallImagesName.empty()) smallImages = form->findImageList(smallImagesName);
}

}  // namespace vcl
