// An owner-painted strip of tabs (private conversations, the tabbed pages of dialogs): tabs laid
// out by caption width or evenly, a selected, a hovered and modified tabs, optional close boxes.
// The model and the layout are portable; painting is the Win32 face.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "graphics/font.h"
#include "toolkit/ctl.h"

namespace vcl {

class ImageList;

struct Tab {
  std::u16string caption;
  int imageIndex = -1;
  bool modified = false;
  int left = 0, width = 0;  // relative to the control
  int id = 0;
  bool closable = true;
  uint32_t tag = 0;  // the owner's own value (a conversation's key)
};

// Tab spans for natural widths: evenly split without AutoTabWidth, else in a row from the edge,
// shrunk proportionally (never below 48) when they do not fit.
struct TabSpan {
  int left = 0, width = 0;
};
std::vector<TabSpan> layoutTabSpans(const std::vector<int>& naturalWidths, int controlWidth, int edgeWidth,
                                    bool autoWidth);
// Where a tab's image or caption starts, relative to its left edge.
int tabContentOffset(int tabWidth, int textWidth, int imageWidth, bool closeBox);

class TabSet : public Ctl {
 public:
  std::vector<Tab> tabs;
  int TabIndex = -1, TabHeight = 24, EdgeWidth = 0, hoveredTab = -1;
  bool CloseTab = false, AutoTabWidth = true;
  bool modifiedHidden = false;  // set by code to make modified tabs blink
  vcl::Color BackgroundStartColor = 0, BackgroundStopColor = 0, TabStartColor = 0, TabStopColor = 0,
             SelectedTabStartColor = 0, SelectedTabStopColor = 0, ModifiedTabStartColor = 0, ModifiedTabStopColor = 0,
             TabCloseColor = 0, TabBorderColor = 0x706453;
  vcl::Font SelectedFont, ModifiedFont;
  ImageList* images = nullptr;  // not owned
  std::string imagesName;
  std::function<void(TabSet*, int index)> onTabChange;
  std::function<void(TabSet*, int index)> onTabClose;

  void load(const FormNode& node) override;
  void paint(HDC dc, int x, int y) override;
  void resolveLinks() override;
  void mouseDown(int x, int y, MouseButton button) override;
  void mouseMove(int x, int y) override;
  void hoverChanged() override;
  void resize(int width, int height) override;

  int addTab(const std::u16string& caption, int imageIndex);
  void removeTab(int index);
  void setTabIndex(int index, bool notify);
  int tabAt(int x) const;
  void layoutTabs();

 private:
  static vcl::Font readTabFont(const FormNode& node, const std::string& prefix);
};

}  // namespace vcl
