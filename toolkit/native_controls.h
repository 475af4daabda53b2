// The common controls as toolkit controls: single-line edit and memo, combo box, list box and
// list view. Their properties are loaded portably; windows, messages and notifications are Win32.
// Without a window every operation works on the stored values or does nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/native.h"

namespace vcl {

class ImageList;

class Edit : public Native {
 public:
  bool memo = false, ReadOnly = false, borderless = false;
  char16_t PasswordChar = 0;
  int MaxLength = 0;
  int Alignment = 0;   // 0 left, 1 right, 2 centre
  int scrollBars = 0;  // bit 0 horizontal, bit 1 vertical
  std::u16string storedText, TextHint;

  Edit();
  void load(const FormNode& node) override;
  bool acceptsMouse() override { return false; }
  void createWindow() override;
  bool onCommand(int notificationCode) override;

  std::u16string text() const;
  void setText(const std::u16string& text);
  void selectAll();
  void setReadOnly(bool on);
  int lineCount() const;
  void setVerticalScrollBar(bool on);
  void updateReadingOrder(const std::u16string& text);
};

class Combo : public Native {
 public:
  int style = 0;  // 0 drop-down with an edit field, 1 simple, 2 drop-down list
  std::vector<std::u16string> items;
  int ItemIndex = -1;
  std::u16string storedText;

  Combo();
  void load(const FormNode& node) override;
  bool acceptsMouse() override { return false; }
  void createWindow() override;
  bool onCommand(int notificationCode) override;

  int itemIndex() const;
  void setItemIndex(int index);
  int count() const;
};

class ListBox : public Native {
 public:
  ListBox();
  void load(const FormNode& node) override;
  bool acceptsMouse() override { return false; }
  void createWindow() override;
};

struct ListColumn {
  std::u16string caption;
  int width = 80;
  int alignment = 0;  // 0 left, 1 right, 2 centre
};

class ListView : public Native {
 public:
  int viewStyle = 0;  // 0 icon, 1 small icon, 2 list, 3 report
  bool RowSelect = false, ShowColumnHeaders = true, borderless = false;
  ImageList* largeImages = nullptr;  // not owned
  ImageList* smallImages = nullptr;  // not owned
  std::string largeImagesName, smallImagesName;
  std::vector<ListColumn> columns;
  HFONT boldFont = nullptr;  // owned, made on first need
  vcl::Color selectedRowColor = 0xFFFFFFFFu;  // -1: the system selection colours

  std::function<void(ListView*, int item)> onItemSelected;
  std::function<void(ListView*, int item)> onItemActivated;
  std::function<void(ListView*)> onSelectionChanged;
  std::function<bool(int item, vcl::Color& text)> onRowTextColor;
  std::function<bool(int item, int subItem, vcl::Color& text, vcl::Color& background, bool& bold)> onCellStyle;

  ListView();
  ~ListView() override;
  void load(const FormNode& node) override;
  void resolveLinks() override;
  bool acceptsMouse() override { return false; }
  void createWindow() override;
  LResult onNotify(NMHDR* header) override;

  int count() const;
  void clear();
  int addItem(const std::u16string& text, int imageIndex);
  void setSubItemText(int item, int column, const std::u16string& text);
  void setItemImage(int item, int subItem, int imageIndex);
  std::u16string subItemText(int item, int column) const;
  void setColumnWidth(int column, int width);
  int selectedIndex() const;
  void selectItem(int item);
  void setImageLists(ImageList* large, ImageList* small);
};

}  // namespace vcl
