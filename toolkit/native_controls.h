// The common controls as toolkit controls: single-line edit and memo, combo box, list box and
// list view. Their properties are loaded portably; windows, messages and notifications are Win32.
// Without a window every operation works on the stored values or does nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/control_styles.h"
#include "toolkit/flags.h"
#include "toolkit/native.h"

namespace vcl {

class ImageList;

// A memo's scroll bars ("ssHorizontal", "ssVertical", "ssBoth").
enum class ScrollBar : uint8_t { Horizontal = 1, Vertical = 2 };
template <>
inline constexpr bool kIsFlag<ScrollBar> = true;
using ScrollBarSet = Flags<ScrollBar>;

// "csDropDown" (an edit field over the list), "csSimple", "csDropDownList" (also the owner-draw styles).
enum class ComboStyle : uint8_t { DropDown = 0, Simple = 1, DropDownList = 2 };

// "vsIcon", "vsSmallIcon", "vsList", "vsReport".
enum class ListViewStyle : uint8_t { Icon = 0, SmallIcon = 1, List = 2, Report = 3 };

class Edit : public Native {
 public:
  bool memo = false, ReadOnly = false, borderless = false;
  char16_t PasswordChar = 0;
  int MaxLength = 0;
  TextAlignment Alignment = TextAlignment::Left;
  ScrollBarSet scrollBars;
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
  ComboStyle style = ComboStyle::DropDown;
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
  TextAlignment alignment = TextAlignment::Left;
};

class ListView : public Native {
 public:
  ListViewStyle viewStyle = ListViewStyle::Icon;
  bool RowSelect = false, ShowColumnHeaders = true, borderless = false;
  ImageList* largeImages = nullptr;  // not owned
  ImageList* smallImages = nullptr;  // not owned
  std::string largeImagesName, smallImagesName;
  std::vector<ListColumn> columns;
  HFONT boldFont = nullptr;                   // owned, made on first need
  vcl::Color selectedRowColor = 0xFFFFFFFFu;  // -1: the system selection colours
  // Virtual rows ("OwnerData", fixed when the window is made): the list keeps only a row count
  // (setRowCount) and asks cellText and cellImage for each cell it draws; addItem does nothing.
  bool OwnerData = false;
  std::function<std::u16string(int item, int column)> cellText;
  std::function<int(int item, int column)> cellImage;

  std::function<void(ListView*, int item)> onItemSelected;
  std::function<void(ListView*, int item)> onItemActivated;
  std::function<void(ListView*)> onSelectionChanged;
  std::function<bool(int item, vcl::Color& text)> onRowTextColor;
  std::function<bool(int item, int subItem, vcl::Color& text, vcl::Color& background, bool& bold)> onCellStyle;
  // onCellStyle answers alike for every cell of a row: it is asked once per row (subItem 0), and
  // the row is drawn without a notification per cell.
  bool rowStyle = false;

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
  // Virtual rows: the count, keeping the selection only when it is still a row; repaints.
  void setRowCount(int rows);

 private:
  // Colours and font of one cell (or, with rowStyle, of the whole row) at a custom-draw stage.
  LResult styleCell(void* customDraw, int item, int subItem, bool selected, bool customSelection);
};

}  // namespace vcl
