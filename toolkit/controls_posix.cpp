// Outside Windows no form has a window: the controls paint nothing, native controls keep their
// stored values, timers are counted but never fire, and texts measure 6 pixels a character.
#include "resources/form_stream.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/control_text.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/progress_marquee.h"
#include "toolkit/splitter.h"
#include "toolkit/tab_set.h"
#include "toolkit/timer_ctl.h"
#include "toolkit/track_bar.h"

namespace vcl {

// A negative font height is made positive before 2 is added: height -11 gives 13, and "Save"
// measures 24 by 13. The length counts UTF-16 units, so a surrogate pair is 12 wide.
TextSize controlTextSize(const vcl::Font& font, std::u16string_view text) {
  const int height = (font.height < 0 ? -font.height : font.height) + 2;
  return {int(text.size()) * 6, height};
}

Bitmap* decodeImagePicture(const FormValue&) { return nullptr; }
// Leaves the form loader's factory hook as it is; a program that needs loaded controls here has to
// plug createControlByClassName in itself.
void installControlClasses() {}

void Panel::paint(HDC, int, int) {}
void GradPanel::paint(HDC, int, int) {}
void GradPanel::drawGradient(HDC, int, int) {}
void Label::paint(HDC, int, int) {}
void Image::paint(HDC, int, int) {}
void Shape::paint(HDC, int, int) {}
void Bevel::paint(HDC, int, int) {}
void GroupBox::paint(HDC, int, int) {}
void PaintBox::paint(HDC, int, int) {}
void Button::paint(HDC, int, int) {}
void CheckBox::paint(HDC, int, int) {}
void GlossyBtn::paint(HDC, int, int) {}
void TabSet::paint(HDC, int, int) {}
void Splitter::paint(HDC, int, int) {}
void TrackBar::paint(HDC, int, int) {}
void ProgressMarquee::paint(HDC, int, int) {}
void drawBevelEdge(HDC, int, int, int, int, BevelCut, int) {}

// Callers must accept null here, as they do on Windows when visual styles are off.
void* buttonTheme(Form*) { return nullptr; }
void popupMenuBelow(Ctl*, PopupMenu*) {}
// The result is dropped, so Button::click still returns true but no modal loop ends.
void endModalIfRunning(Form*, int) {}

// Hands out 1, 2, 3 and so on, so callers get a distinct nonzero id as they would from a real
// timer.
uintptr_t startSystemTimer(unsigned) {
  static uintptr_t next = 0;
  return ++next;
}
void stopSystemTimer(uintptr_t) {}

namespace {
// Shared by all native controls of the process. Ids start at 1000 and aren't given back when a
// control goes away.
int nextControlId = 1000;
}
int takeNextControlId() { return nextControlId++; }

Native::~Native() = default;
void Native::syncWindow() {}
void Native::afterCreate() {}
void Native::applyFont() {}
void Native::setFocus() {}
void Native::focusNextNative(bool) {}

void Edit::createWindow() {}
bool Edit::onCommand(int) { return false; }
// storedText is the only copy of the text here, so text returns exactly what setText last stored.
std::u16string Edit::text() const { return storedText; }
void Edit::setText(const std::u16string& t) { storedText = t; }
void Edit::selectAll() {}
// Only the flag changes; there is no window to pass it on to.
void Edit::setReadOnly(bool on) { ReadOnly = on; }
int Edit::lineCount() const { return 0; }
// with and without return a new set, so the result has to be assigned back; the horizontal setting
// is kept.
void Edit::setVerticalScrollBar(bool on) {
  scrollBars = on ? scrollBars.with(ScrollBar::Vertical) : scrollBars.without(ScrollBar::Vertical);
}
void Edit::updateReadingOrder(const std::u16string&) {}

void Combo::createWindow() {}
bool Combo::onCommand(int) { return false; }
int Combo::itemIndex() const { return ItemIndex; }
// Stored without a range check against items, so itemIndex can return an index that has no item.
void Combo::setItemIndex(int index) { ItemIndex = index; }
int Combo::count() const { return int(items.size()); }

void ListBox::createWindow() {}

ListView::~ListView() = default;
void ListView::createWindow() {}
LResult ListView::onNotify(NMHDR*) { return 0; }
// Rows aren't kept at all: count stays 0 even after addItem, which reports -1, and no row is ever
// selected.
int ListView::count() const { return 0; }
void ListView::clear() {}
int ListView::addItem(const std::u16string&, int) { return -1; }
void ListView::setRowCount(int) {}
void ListView::setSubItemText(int, int, const std::u16string&) {}
void ListView::setItemImage(int, int, int) {}
std::u16string ListView::subItemText(int, int) const { return {}; }
void ListView::setColumnWidth(int, int) {}
int ListView::selectedIndex() const { return -1; }
void ListView::selectItem(int) {}
// The lists are the one part of the list view's state that is kept here.
void ListView::setImageLists(ImageList* large, ImageList* small) {
  largeImages = large;
  smallImages = small;
}

}  // namespace vcl
