// The windows of the edit, combo box, list box and list view controls, their operations and
// notifications.
#include <windows.h>
#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <string>

#include "base/text_win32.h"
#include "graphics/color.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/native_controls.h"

namespace vcl {
namespace {

// Wraps the system's edit, combo box, list box and list view windows as toolkit controls. Settings
// made before a window exists are kept in fields; each createWindow turns them into styles and
// messages, then calls afterCreate, which attaches the font, subclass and placement. Once hwnd is
// set, the text, selection and count getters ask the window instead of the fields. Command and
// notify handlers turn the system's codes into callbacks. The list view can also pull cell text,
// images and styles from callbacks while it draws.
std::wstring wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }
std::u16string narrowUtf16(const wchar_t* s, int n) { return std::u16string(s, s + n); }

// The reported length can exceed the real one, so the buffer is sized by it but the result is cut
// to the count GetWindowTextW actually copied.
std::u16string windowText(HWND h) {
  const int n = GetWindowTextLengthW(h);
  std::wstring buffer(size_t(n) + 1, L'\0');
  const int got = GetWindowTextW(h, buffer.data(), n + 1);
  return narrowUtf16(buffer.data(), got);
}

void initCommonControls() {
  static bool done = false;
  if (done) return;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  done = true;
}

// Returns null when the form has no window yet, so callers must test the result. The style carries
// no WS_VISIBLE and the position is 0,0: syncWindow, reached through afterCreate, moves and shows
// the window.
HWND createChild(Ctl* c, DWORD ex, const wchar_t* cls, const std::wstring& text, DWORD style, int height) {
  if (!c->form || !c->form->hwnd) return nullptr;
  initCommonControls();
  const int id = takeNextControlId();
  return CreateWindowExW(ex, cls, text.c_str(), style, 0, 0, c->width(), height, c->form->hwnd,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

// ---- Edit ----

void Edit::createWindow() {
  DWORD style = WS_CHILD | WS_TABSTOP;
  if (memo) {
    style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
    if (scrollBars.has(ScrollBar::Horizontal)) style |= WS_HSCROLL;
    if (scrollBars.has(ScrollBar::Vertical)) style |= WS_VSCROLL;
  } else {
    style |= ES_AUTOHSCROLL;
  }
  if (Alignment == TextAlignment::Right) style |= ES_RIGHT;
  if (Alignment == TextAlignment::Center) style |= ES_CENTER;
  if (PasswordChar) style |= ES_PASSWORD;
  if (ReadOnly) style |= ES_READONLY;
  DWORD ex = borderless ? 0 : WS_EX_CLIENTEDGE;
  if (!PasswordChar && hasRtlText(storedText)) ex |= WS_EX_RTLREADING;
  hwnd = createChild(this, ex, L"EDIT", wide(storedText), style, height());
  if (!hwnd) return;
  if (borderless) SetWindowTheme(hwnd, L"", L"");
  // Zero means no limit of our own; the control then keeps its default.
  if (MaxLength != 0) SendMessageW(hwnd, EM_SETLIMITTEXT, WPARAM(MaxLength), 0);
  if (PasswordChar) SendMessageW(hwnd, EM_SETPASSWORDCHAR, WPARAM(PasswordChar), 0);
  // Cue banners work only in single-line edits, so a memo skips this. TRUE keeps the hint visible
  // while the empty edit has the focus.
  if (!memo && !TextHint.empty()) {
    std::wstring hint = wide(TextHint);
    SendMessageW(hwnd, EM_SETCUEBANNER, TRUE, LPARAM(hint.c_str()));
  }
  afterCreate();
}

// True means the code was handled. The text is read back from the window because typed text is not
// copied to storedText here.
bool Edit::onCommand(int code) {
  if (code != EN_CHANGE) return false;
  if (hwnd) updateReadingOrder(windowText(hwnd));
  if (onChange) onChange(this);
  return true;
}

std::u16string Edit::text() const { return hwnd ? windowText(hwnd) : storedText; }

// Storing first lets text set before creation reach createWindow. A single-line edit raises
// EN_CHANGE from SetWindowTextW, which is why only the memo calls onChange by hand below.
void Edit::setText(const std::u16string& t) {
  storedText = t;
  if (hwnd) SetWindowTextW(hwnd, wide(t).c_str());
  updateReadingOrder(t);
  // A multi-line edit sends no change notification for text set by the program.
  if (memo && hwnd && onChange) onChange(this);
}

void Edit::selectAll() {
  if (hwnd) SendMessageW(hwnd, EM_SETSEL, 0, -1);
}

void Edit::setReadOnly(bool on) {
  ReadOnly = on;
  if (hwnd) SendMessageW(hwnd, EM_SETREADONLY, on ? TRUE : FALSE, 0);
}

int Edit::lineCount() const { return hwnd ? int(SendMessageW(hwnd, EM_GETLINECOUNT, 0, 0)) : 0; }

// The field is updated even without a window, so a later createWindow picks up the choice.
void Edit::setVerticalScrollBar(bool on) {
  scrollBars = on ? scrollBars.with(ScrollBar::Vertical) : scrollBars.without(ScrollBar::Vertical);
  if (!hwnd) return;
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  const LONG wanted = on ? (style | WS_VSCROLL) : (style & ~LONG(WS_VSCROLL));
  if (wanted == style) return;
  SetWindowLongW(hwnd, GWL_STYLE, wanted);
  // Windows caches frame metrics, so a changed scroll bar style shows only after SWP_FRAMECHANGED;
  // the other flags keep place, size, order and activation as they were.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Runs on each change of text, so it returns early when the direction is unchanged and avoids a
// full repaint per keystroke. Password edits are left alone, as in createWindow.
void Edit::updateReadingOrder(const std::u16string& t) {
  if (!hwnd || PasswordChar) return;
  const LONG ex = GetWindowLongW(hwnd, GWL_EXSTYLE);
  const LONG wanted = hasRtlText(t) ? (ex | WS_EX_RTLREADING) : (ex & ~LONG(WS_EX_RTLREADING));
  if (wanted == ex) return;
  SetWindowLongW(hwnd, GWL_EXSTYLE, wanted);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// ---- Combo ----

void Combo::createWindow() {
  DWORD style = WS_CHILD | WS_VSCROLL | WS_TABSTOP | CBS_AUTOHSCROLL;
  style |= this->style == ComboStyle::DropDownList ? CBS_DROPDOWNLIST
           : this->style == ComboStyle::Simple     ? CBS_SIMPLE
                                                   : CBS_DROPDOWN;
  // The height given to a combo box includes its dropped list, hence the extra 220: a control 24
  // high asks for 244.
  hwnd = createChild(this, 0, L"COMBOBOX", L"", style, height() + 220);
  if (!hwnd) return;
  // No sort style is set, so list positions equal positions in items and ItemIndex can be used
  // directly.
  for (const auto& item : items) SendMessageW(hwnd, CB_ADDSTRING, 0, LPARAM(wide(item).c_str()));
  // A chosen index wins over stored text; the text is applied only when nothing is selected.
  if (ItemIndex >= 0) {
    SendMessageW(hwnd, CB_SETCURSEL, WPARAM(ItemIndex), 0);
  } else if (!storedText.empty()) {
    SetWindowTextW(hwnd, wide(storedText).c_str());
  }
  afterCreate();
}

// CB_SETCURSEL sends no CBN_SELCHANGE, so setItemIndex does not reach onChange; only user changes
// do.
bool Combo::onCommand(int code) {
  if (code != CBN_SELCHANGE && code != CBN_EDITCHANGE) return false;
  if (onChange) onChange(this);
  return true;
}

int Combo::itemIndex() const { return hwnd ? int(SendMessageW(hwnd, CB_GETCURSEL, 0, 0)) : ItemIndex; }

// An index of -1 clears the selection, and itemIndex then reports -1 as well.
void Combo::setItemIndex(int index) {
  ItemIndex = index;
  if (hwnd) SendMessageW(hwnd, CB_SETCURSEL, WPARAM(index), 0);
}

int Combo::count() const { return hwnd ? int(SendMessageW(hwnd, CB_GETCOUNT, 0, 0)) : int(items.size()); }

// ---- ListBox ----

void ListBox::createWindow() {
  // LBS_NOINTEGRALHEIGHT keeps the requested height; without it the list would shrink to a whole
  // number of rows.
  hwnd = createChild(this, WS_EX_CLIENTEDGE, L"LISTBOX", L"", WS_CHILD | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY,
                     height());
  if (hwnd) afterCreate();
}

// ---- ListView ----

ListView::~ListView() {
  // The bold font is created on demand by styleCell and belongs to this object. The image lists
  // are not released here.
  if (boldFont) DeleteObject(boldFont);
}

void ListView::createWindow() {
  // Indexed by the numeric value of viewStyle, so the order must match the enum. kFormats below
  // depends on the alignment enum in the same way.
  static const DWORD kViews[] = {LVS_ICON, LVS_SMALLICON, LVS_LIST, LVS_REPORT};
  // LVS_SHAREIMAGELISTS stops the control from destroying the image lists with its window, since
  // they belong to ImageList objects.
  DWORD style = WS_CHILD | WS_TABSTOP | LVS_SHAREIMAGELISTS | LVS_SHOWSELALWAYS | LVS_SINGLESEL;
  style |= kViews[int(viewStyle)];
  if (viewStyle == ListViewStyle::Report && !ShowColumnHeaders) style |= LVS_NOCOLUMNHEADER;
  if (OwnerData) style |= LVS_OWNERDATA;
  hwnd = createChild(this, borderless ? 0 : WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"", style, height());
  if (!hwnd) return;
  // LVS_EX_SUBITEMIMAGES is what lets setItemImage show an image in columns after the first.
  DWORD exStyle = LVS_EX_DOUBLEBUFFER | LVS_EX_SUBITEMIMAGES;
  if (RowSelect || viewStyle == ListViewStyle::Report) exStyle |= LVS_EX_FULLROWSELECT;
  // The first argument is the mask of bits to change, the second their values, so other extended
  // styles stay untouched.
  SendMessageW(hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, exStyle, exStyle);
  SendMessageW(hwnd, LVM_SETBKCOLOR, 0, LPARAM(Color));
  SendMessageW(hwnd, LVM_SETTEXTBKCOLOR, 0, LPARAM(Color));
  if (largeImages) SendMessageW(hwnd, LVM_SETIMAGELIST, LVSIL_NORMAL, LPARAM(largeImages->handle()));
  if (smallImages) SendMessageW(hwnd, LVM_SETIMAGELIST, LVSIL_SMALL, LPARAM(smallImages->handle()));
  static const int kFormats[] = {LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_CENTER};
  for (size_t i = 0; i < columns.size(); ++i) {
    std::wstring caption = wide(columns[i].caption);
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    col.fmt = kFormats[int(columns[i].alignment)];
    col.cx = columns[i].width;
    col.pszText = caption.data();
    SendMessageW(hwnd, LVM_INSERTCOLUMNW, WPARAM(i), LPARAM(&col));
  }
  afterCreate();
}

int ListView::count() const { return hwnd ? int(SendMessageW(hwnd, LVM_GETITEMCOUNT, 0, 0)) : 0; }

void ListView::clear() {
  if (hwnd) SendMessageW(hwnd, LVM_DELETEALLITEMS, 0, 0);
}

// Works only in owner-data mode, where the control stores just a row total and fetches cells
// through LVN_GETDISPINFOW. A negative total counts as 0. The repaint makes visible rows fetch
// their contents again.
void ListView::setRowCount(int rows) {
  if (!hwnd || !OwnerData) return;
  SendMessageW(hwnd, LVM_SETITEMCOUNT, WPARAM(rows < 0 ? 0 : rows), 0);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Appends by inserting at the current count and returns the new index, or -1 when there is no
// window or the rows are virtual.
int ListView::addItem(const std::u16string& text, int imageIndex) {
  if (!hwnd || OwnerData) return -1;
  std::wstring t = wide(text);
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = count();
  item.pszText = t.data();
  item.iImage = imageIndex;
  return int(SendMessageW(hwnd, LVM_INSERTITEMW, 0, LPARAM(&item)));
}

void ListView::setSubItemText(int index, int column, const std::u16string& text) {
  if (!hwnd) return;
  std::wstring t = wide(text);
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = t.data();
  // This message takes the row from its first argument, whereas LVM_SETITEMW in setItemImage reads
  // it from item.iItem.
  SendMessageW(hwnd, LVM_SETITEMTEXTW, WPARAM(index), LPARAM(&item));
}

void ListView::setItemImage(int index, int subItem, int imageIndex) {
  if (!hwnd) return;
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = index;
  item.iSubItem = subItem;
  item.iImage = imageIndex;
  SendMessageW(hwnd, LVM_SETITEMW, 0, LPARAM(&item));
}

std::u16string ListView::subItemText(int index, int column) const {
  if (!hwnd) return {};
  wchar_t buffer[512] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = 512;
  const int n = int(SendMessageW(hwnd, LVM_GETITEMTEXTW, WPARAM(index), LPARAM(&item)));
  // The buffer holds 511 characters plus the terminator, so longer cell text comes back cut; a
  // negative result becomes an empty string.
  return narrowUtf16(buffer, n < 0 ? 0 : n > 511 ? 511 : n);
}

void ListView::setColumnWidth(int column, int width) {
  // The width travels in the low 16 bits of the argument, so it must fit a short.
  if (hwnd) SendMessageW(hwnd, LVM_SETCOLUMNWIDTH, WPARAM(column), MAKELPARAM(WORD(short(width)), 0));
}

int ListView::selectedIndex() const {
  // Searching after index -1 starts at the first row; the result is -1 when nothing is selected.
  return hwnd ? int(SendMessageW(hwnd, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)) : -1;
}

// Sets both selection and focus, so keyboard movement continues from this row, then scrolls until
// the row is fully visible. The control is single-select, so the previous row loses its selection.
void ListView::selectItem(int index) {
  if (!hwnd) return;
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(hwnd, LVM_SETITEMSTATE, WPARAM(index), LPARAM(&item));
  SendMessageW(hwnd, LVM_ENSUREVISIBLE, WPARAM(index), FALSE);
}

void ListView::setImageLists(ImageList* large, ImageList* small) {
  largeImages = large;
  smallImages = small;
  if (!hwnd) return;
  if (large) SendMessageW(hwnd, LVM_SETIMAGELIST, LVSIL_NORMAL, LPARAM(large->handle()));
  if (small) SendMessageW(hwnd, LVM_SETIMAGELIST, LVSIL_SMALL, LPARAM(small->handle()));
}

// Every code except NM_CUSTOMDRAW returns inside this switch; custom draw falls through to the
// code below it.
LResult ListView::onNotify(NMHDR* header) {
  switch (header->code) {
    case LVN_ITEMCHANGED: {
      auto* nm = reinterpret_cast<NMLISTVIEW*>(header);
      if (nm->uChanged & LVIF_STATE) {
        const bool now = nm->uNewState & LVIS_SELECTED, was = nm->uOldState & LVIS_SELECTED;
        // Moving from row 2 to row 5 sends one change per row: losing row 2 fires
        // onSelectionChanged alone, gaining row 5 fires onItemSelected and then
        // onSelectionChanged. A handler can therefore run while nothing is selected.
        if (now && !was && onItemSelected) onItemSelected(this, nm->iItem);
        if (now != was && onSelectionChanged) onSelectionChanged(this);
      }
      return 0;
    }
    case NM_DBLCLK: {
      const int selected = selectedIndex();
      if (selected >= 0 && onItemActivated) onItemActivated(this, selected);
      return 0;
    }
    case LVN_GETDISPINFOW: {
      // Virtual rows: the cell's text and image on demand.
      auto* d = reinterpret_cast<NMLVDISPINFOW*>(header);
      LVITEMW& it = d->item;
      if ((it.mask & LVIF_TEXT) && it.pszText && it.cchTextMax > 0) {
        const std::wstring t = cellText ? wide(cellText(it.iItem, it.iSubItem)) : std::wstring();
        // cchTextMax counts the terminator: a buffer of 260 takes at most 259 characters.
        const size_t n = std::min(t.size(), size_t(it.cchTextMax - 1));
        t.copy(it.pszText, n);
        it.pszText[n] = 0;
      }
      if (it.mask & LVIF_IMAGE) it.iImage = cellImage ? cellImage(it.iItem, it.iSubItem) : -1;
      return 0;
    }
    case NM_CUSTOMDRAW: break;
    default: return 0;
  }
  if (!onRowTextColor && !onCellStyle) return CDRF_DODEFAULT;
  auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
  const int item = int(cd->nmcd.dwItemSpec);
  // With LVS_SHOWSELALWAYS the CDIS_SELECTED flag in uItemState is unreliable, so the item's real
  // state is asked from the control.
  const bool selected = hwnd && (SendMessageW(hwnd, LVM_GETITEMSTATE, WPARAM(item), LVIS_SELECTED) & LVIS_SELECTED);
  // All bits set stands for no custom colour; a plain RGB value has a zero high byte and cannot
  // equal it.
  const bool customSelection = selectedRowColor != 0xFFFFFFFFu;
  switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      // With rowStyle one call for column 0 styles the whole row. Otherwise CDRF_NOTIFYSUBITEMDRAW
      // asks for a further stage per cell, handled below.
      if (onCellStyle && rowStyle) return styleCell(cd, item, 0, selected, customSelection);
      if (onCellStyle) {
        if (customSelection) cd->nmcd.uItemState &= ~UINT(CDIS_SELECTED | CDIS_FOCUS);
        return CDRF_NOTIFYSUBITEMDRAW;
      }
      // onCellStyle is empty here, so the earlier test guarantees that onRowTextColor is set.
      // Selected rows keep the system's colours.
      if (selected) return CDRF_DODEFAULT;
      {
        vcl::Color text = cd->clrText;
        if (onRowTextColor(item, text)) {
          cd->clrText = text;
          return CDRF_NEWFONT;
        }
      }
      return CDRF_DODEFAULT;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
      if (!onCellStyle) return CDRF_DODEFAULT;
      return styleCell(cd, item, cd->iSubItem, selected, customSelection);
    default: return CDRF_DODEFAULT;
  }
}

LResult ListView::styleCell(void* customDraw, int item, int subItem, bool selected, bool customSelection) {
  auto* cd = static_cast<NMLVCUSTOMDRAW*>(customDraw);
  // These are defaults the callback may leave as they are. The type is written vcl::Color because
  // the member Color hides the name.
  vcl::Color text = GetSysColor(COLOR_WINDOWTEXT), background = Color;
  bool bold = false;
  const bool styled = onCellStyle(item, subItem, text, background, bold);
  // A selected cell without a custom colour keeps the system highlight. Otherwise the selected and
  // focus flags are cleared, or the control would paint its highlight over these colours.
  if (!selected || customSelection) {
    cd->clrText = text;
    cd->clrTextBk = selected ? selectedRowColor : background;
    cd->nmcd.uItemState &= ~UINT(CDIS_SELECTED | CDIS_FOCUS);
  }
  // The device context keeps its font from cell to cell, so the normal font must be selected again
  // after a bold cell.
  HFONT windowFont = HFONT(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  if (styled && bold) {
    // Built once from the window's own font, with only the weight changed, then reused for later
    // bold cells.
    if (!boldFont) {
      LOGFONTW lf{};
      GetObjectW(windowFont ? HGDIOBJ(windowFont) : GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
      lf.lfWeight = 700;
      boldFont = CreateFontIndirectW(&lf);
    }
    SelectObject(cd->nmcd.hdc, boldFont);
  } else if (windowFont) {
    SelectObject(cd->nmcd.hdc, windowFont);
  }
  // Tells the control that the font or colours in the draw structure have changed.
  return CDRF_NEWFONT;
}

}  // namespace vcl
