/*
 * Holds a strip of tabs, gives them horizontal spans and turns mouse positions into selection
 * changes and close requests. Loading fills the tabs, and resolveLinks() then finds the image list
 * before the first layout, since image widths count towards tab widths. The left and width stored
 * in the tabs are what hit testing reads, so code that changes a caption, an image or closable
 * directly must call layoutTabs() afterwards.
 */
#include "toolkit/tab_set.h"

#include <algorithm>

#include "graphics/color.h"
#include "resources/form_stream.h"
#include "resources/language.h"
#include "toolkit/control_text.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"

namespace vcl {

std::vector<TabSpan> layoutTabSpans(const std::vector<int>& natural, int controlWidth, int edgeWidth, bool autoWidth) {
  std::vector<TabSpan> spans(natural.size());
  const int n = int(natural.size());
  if (n == 0) return spans;
  if (!autoWidth) {
    // The last tab takes the rounding remainder, so the strip is filled: width 100 with three tabs
    // gives 33, 33 and 34.
    const int w = controlWidth / n;
    for (int i = 0; i < n; ++i) spans[size_t(i)] = {w * i, i == n - 1 ? controlWidth - w * i : w};
    return spans;
  }
  int pos = edgeWidth;
  int64_t total = 0;
  for (int i = 0; i < n; ++i) {
    spans[size_t(i)] = {pos, natural[size_t(i)]};
    pos += natural[size_t(i)];
    total += natural[size_t(i)];
  }
  const int room = controlWidth - edgeWidth;
  if (room > 0 && room < total) {
    pos = edgeWidth;
    for (int i = 0; i < n; ++i) {
      // Natural widths 200 and 400 in a room of 300 become 100 and 200. Because of the minimum of
      // 48, many tabs can still run past the control's right edge.
      int w = int(double(room) / double(total) * double(natural[size_t(i)]));
      w = std::max(w, 48);
      spans[size_t(i)] = {pos, w};
      pos += w;
    }
  }
  return spans;
}

// Centres image and caption in what the close box leaves free: width 100, text 40, no image and a
// close box give (100 + 4 - 16 - 40 - 4) / 2 = 22. Content too wide for the tab starts at 2.
int tabContentOffset(int tabWidth, int textWidth, int imageWidth, bool closeBox) {
  const int off = (tabWidth + (imageWidth == 0 ? 4 : 0) - (closeBox ? 16 : 0) - textWidth - imageWidth - 4) / 2;
  return off > 2 ? off : 2;
}

Font TabSet::readTabFont(const FormNode& node, const std::string& prefix) {
  vcl::Font f;
  f.name = propText(node, prefix + ".Name", u"Tahoma");
  f.height = propInt(node, prefix + ".Height", -11);
  f.color = resolveColor(node.findProperty(prefix + ".Color"), 0);
  f.bold = propSetHas(node, prefix + ".Style", "fsBold");
  f.italic = propSetHas(node, prefix + ".Style", "fsItalic");
  return f;
}

void TabSet::load(const FormNode& node) {
  Ctl::load(node);
  TabHeight = propInt(node, "TabHeight", 24);
  EdgeWidth = propInt(node, "EdgeWidth", 0);
  CloseTab = propBool(node, "CloseTab", false);
  AutoTabWidth = propBool(node, "AutoTabWidth", true);
  TabIndex = propInt(node, "TabIndex", -1);
  auto colour = [&](const char* prop, vcl::Color def) { return resolveColor(node.findProperty(prop), def); };
  BackgroundStartColor = colour("BackgroundStartColor", 0xE1E1E1);
  BackgroundStopColor = colour("BackgroundStopColor", 0xFFFFFF);
  TabStartColor = colour("TabStartColor", 0xE1E1E1);
  TabStopColor = colour("TabStopColor", 0xFFFFFF);
  SelectedTabStartColor = colour("SelectedTabStartColor", 0xFFFFFF);
  SelectedTabStopColor = colour("SelectedTabStopColor", 0xF0F0F0);
  ModifiedTabStartColor = colour("ModifiedTabStartColor", 0x99E9FF);
  ModifiedTabStopColor = colour("ModifiedTabStopColor", 0x00A0C0);
  TabCloseColor = colour("TabCloseColor", 0xFFFFFF);
  TabBorderColor = colour("TabBorderColor", 0x706453);
  SelectedFont = readTabFont(node, "SelectedFont");
  ModifiedFont = readTabFont(node, "ModifiedFont");
  imagesName = propIdent(node, "Images");
  tabs.clear();
  if (const FormValue* items = node.findProperty("Tabs")) {
    int id = 0;
    for (const FormCollectionItem& item : items->collection) {
      Tab t;
      t.id = id++;
      auto caption = item.properties.find("Caption");
      if (caption != item.properties.end()) t.caption = app::tr(caption->second.text);
      auto image = item.properties.find("ImageIndex");
      // Keeps the low 32 bits and reads them as signed, so a stored 0xFFFFFFFF becomes -1, meaning
      // no image.
      if (image != item.properties.end()) t.imageIndex = int(int32_t(uint32_t(uint64_t(image->second.integer))));
      auto modified = item.properties.find("Modified");
      if (modified != item.properties.end()) {
        const FormValue& v = modified->second;
        // The value may come as text or as a number; as text, anything but an empty string or
        // "False" counts as modified.
        t.modified = (v.kind == FormValue::String || v.kind == FormValue::Identifier)
                         ? !v.text.empty() && v.text != u"False"
                         : v.integer != 0;
      }
      tabs.push_back(std::move(t));
    }
  }
}

void TabSet::resolveLinks() {
  if (form && !imagesName.empty()) images = form->findImageList(imagesName);
  layoutTabs();
}

void TabSet::layoutTabs() {
  if (tabs.empty()) return;
  std::vector<int> natural;
  natural.reserve(tabs.size());
  // Captions are measured in the control's own font, whatever the tab's state, so widths do not
  // shift when the selection moves.
  const vcl::Font font = effectiveFont();
  for (const Tab& t : tabs) {
    int w = controlTextSize(font, t.caption).width;
    // A caption 40 wide with a 16 pixel image and a close box needs 40 + 42 + 16 = 98.
    w += images && t.imageIndex >= 0 ? images->Width + 26 : 22;
    if (CloseTab && t.closable) w += 16;
    natural.push_back(w);
  }
  std::vector<TabSpan> spans = layoutTabSpans(natural, width(), EdgeWidth, AutoTabWidth);
  for (size_t i = 0; i < tabs.size(); ++i) {
    tabs[i].left = spans[i].left;
    tabs[i].width = spans[i].width;
  }
}

int TabSet::addTab(const std::u16string& caption, int imageIndex) {
  Tab t;
  t.caption = caption;
  t.imageIndex = imageIndex;
  int highest = -1;
  // One above the highest id in use, so ids stay distinct after removals: 0 and 2 are followed by
  // 3. The id of a removed highest tab is given out again.
  for (const Tab& other : tabs) highest = std::max(highest, other.id);
  t.id = highest + 1;
  tabs.push_back(std::move(t));
  layoutTabs();
  if (TabIndex < 0) TabIndex = 0;
  invalidate();
  return int(tabs.size()) - 1;
}

void TabSet::removeTab(int index) {
  if (index < 0 || index >= int(tabs.size())) return;
  tabs.erase(tabs.begin() + index);
  // With the last of three tabs selected, removing it moves TabIndex from 2 to 1; an emptied strip
  // ends at -1. onTabChange is not called here.
  if (TabIndex >= int(tabs.size())) TabIndex = int(tabs.size()) - 1;
  if (hoveredTab >= int(tabs.size())) hoveredTab = -1;
  layoutTabs();
  invalidate();
}

void TabSet::setTabIndex(int index, bool notify) {
  if (index < 0 || index >= int(tabs.size())) return;
  const bool changed = index != TabIndex;
  TabIndex = index;
  invalidate();
  // TabIndex is already updated when the handler runs; choosing the current tab again repaints but
  // does not notify.
  if (changed && notify && onTabChange) onTabChange(this, index);
}

int TabSet::tabAt(int x) const {
  for (size_t i = 0; i < tabs.size(); ++i) {
    if (x >= tabs[i].left && x < tabs[i].left + tabs[i].width) return int(i);
  }
  return -1;
}

void TabSet::mouseDown(int x, int y, MouseButton button) {
  if (button != MouseButton::Left) return;
  const int index = tabAt(x);
  if (index < 0) return;
  const Tab& t = tabs[size_t(index)];
  // The rightmost 18 pixels act as the close box, and a press there does not select the tab. The
  // handler may remove the tab that t refers to, so nothing reads t after the call. Without a
  // handler the press selects as usual.
  if (CloseTab && t.closable && x >= t.left + t.width - 18 && onTabClose) {
    onTabClose(this, index);
    return;
  }
  setTabIndex(index, true);
}

void TabSet::mouseMove(int x, int y) {
  const int index = tabAt(x);
  if (index != hoveredTab) {
    hoveredTab = index;
    invalidate();
  }
}

void TabSet::hoverChanged() {
  if (!hovered) hoveredTab = -1;
  invalidate();
}

void TabSet::resize(int width, int height) {
  const int oldWidth = this->width();
  Ctl::resize(width, height);
  // Spans depend on the width alone, so a change of height needs no new layout.
  if (this->width() != oldWidth) layoutTabs();
}

}  // namespace vcl
