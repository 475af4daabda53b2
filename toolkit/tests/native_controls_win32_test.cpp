// The native control wrappers on real common controls: placement and clipping, keys and Tab
// through the subclass, edit and combo notifications, list views through SendMessage and
// WM_NOTIFY with custom-drawn rows.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/menu.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/tests/controls_test_util_win32.h"
#include "toolkit/tests/test_controls_win32.h"

namespace {

using vcltest::pumpFor;

// Drives the wrappers around native edits, combos and list views on a blank form. A control is
// first added to the tree and then gets its window from realizeWindow; the window is a child of
// the form even when the control sits in a panel. Tests send window messages either to the
// control, which passes them through the wrapper's subclass, or to the form, which routes
// WM_COMMAND and WM_NOTIFY back to the control. They then compare the wrapper's callbacks with the
// state of the native window.
class NativeControls : public ::testing::Test {
 protected:
  void SetUp() override {
    ctltest::setUpControls();
    ctltest::makeBlankForm(form, 420, 300);
    SetForegroundWindow(form.hwnd);
  }
  // Adds a control and creates its window in one go. Settings that go into the window's creation,
  // such as memo or OwnerData, have to be made before realizeWindow, so tests that need them call
  // addControl and realizeWindow themselves.
  template <class T>
  T* add(vcl::Ctl* parent, int l, int t, int w, int h) {
    T* c = vcl::addControl<T>(parent, l, t, w, h);
    c->realizeWindow();
    return c;
  }
  vcl::Form form;
};

// Reads the text from the window itself and not through the wrapper; the buffer holds up to 511
// characters.
std::u16string windowText(HWND h) {
  wchar_t buf[512] = {};
  int n = GetWindowTextW(h, buf, 512);
  return std::u16string(buf, buf + n);
}

RECT windowRegion(HWND h, int* kind) {
  RECT box{};
  // GetWindowRgn copies into a region that must already exist, so an empty one is made first. It
  // returns ERROR when the window has no region, and the box is then empty. The box is relative to
  // the window's own corner.
  HRGN r = CreateRectRgn(0, 0, 0, 0);
  *kind = GetWindowRgn(h, r);
  GetRgnBox(r, &box);
  DeleteObject(r);
  return box;
}

TEST_F(NativeControls, PlacementClippingAndIds) {
  vcl::Panel* panel = vcl::addPanel(&form, 10, 10, 200, 100);
  vcl::Edit* inside = add<vcl::Edit>(panel, 10, 10, 100, 22);
  vcl::Edit* half = add<vcl::Edit>(panel, 150, 40, 100, 22);
  vcl::Combo* combo = add<vcl::Combo>(panel, 10, 70, 120, 21);
  ASSERT_NE(inside->hwnd, nullptr);
  // The panel has no window of its own here, so Windows would not clip the edit to the panel; the
  // wrapper does that with a window region.
  EXPECT_EQ(GetParent(inside->hwnd), form.hwnd);
  // Ids rise by one in the order the windows are created, starting no lower than 1000.
  EXPECT_EQ(GetDlgCtrlID(half->hwnd), GetDlgCtrlID(inside->hwnd) + 1);
  EXPECT_GE(GetDlgCtrlID(inside->hwnd), 1000);
  RECT r;
  GetWindowRect(inside->hwnd, &r);
  POINT p{r.left, r.top};
  ScreenToClient(form.hwnd, &p);
  // Panel offset 10 plus the edit's own 10 gives 20 in form coordinates.
  EXPECT_EQ(p.x, 20);
  EXPECT_EQ(p.y, 20);
  int kind = 0;
  windowRegion(inside->hwnd, &kind);
  EXPECT_EQ(kind, ERROR);  // fully inside: no region
  RECT clip = windowRegion(half->hwnd, &kind);
  EXPECT_EQ(kind, SIMPLEREGION);
  // The edit starts at 150 in a panel 200 wide, so 50 of its 100 pixels are inside.
  EXPECT_EQ(clip.right, 50);  // only the half inside the panel shows
  EXPECT_EQ(clip.bottom, 22);
  // 21 for the closed box plus 220 for the list makes 241. That reaches far below the panel's 100
  // pixels, but the closed box ends at 70 + 21 = 91, so the clip has nothing to cut.
  EXPECT_EQ(combo->lastHeight, 241);  // the drop-down list's 220 pixels are added below
  windowRegion(combo->hwnd, &kind);
  EXPECT_EQ(kind, ERROR);  // and ignored by the clip
  // Hidden, disabled and moved with the parent.
  panel->setEnabled(false);
  EXPECT_FALSE(IsWindowEnabled(inside->hwnd));
  panel->setEnabled(true);
  EXPECT_TRUE(IsWindowEnabled(inside->hwnd));
  panel->setVisible(false);
  EXPECT_FALSE(IsWindowVisible(inside->hwnd));
  panel->setVisible(true);
  // At this width the second edit ends at 150 + 100 = 250, inside both the panel's 400 and, at 30
  // + 250 = 280, the form's 420.
  panel->setBounds(30, 10, 400, 100);
  EXPECT_TRUE(IsWindowVisible(inside->hwnd));
  windowRegion(half->hwnd, &kind);
  EXPECT_EQ(kind, ERROR);  // the wider panel now holds it
  panel->setBounds(500, 10, 400, 100);
  clip = windowRegion(inside->hwnd, &kind);
  EXPECT_EQ(kind, NULLREGION);  // outside the form: nothing shows
}

TEST_F(NativeControls, KeysCharactersAndTab) {
  vcl::Edit* a = add<vcl::Edit>(&form, 10, 10, 100, 22);
  vcl::Edit* hidden = add<vcl::Edit>(&form, 10, 40, 100, 22);
  vcl::Edit* b = add<vcl::Edit>(&form, 10, 70, 100, 22);
  vcl::Edit* memo = vcl::addControl<vcl::Edit>(&form, 150, 10, 200, 80);
  // Set before the window exists, because an edit control's multi-line style cannot be changed
  // after creation.
  memo->memo = true;
  memo->realizeWindow();
  // Stands between a and b in tree order, so the Tab checks below show that it is skipped.
  hidden->setVisible(false);
  a->setText(u"first");
  b->setText(u"second");
  std::vector<int> formKeys;
  form.onFormKeyDown = [&](int k) {
    formKeys.push_back(k);
    return true;
  };
  SendMessageW(a->hwnd, WM_CHAR, L'\r', 0);
  SendMessageW(a->hwnd, WM_CHAR, L'\t', 0);
  EXPECT_EQ(a->text(), u"first");  // Enter and Tab characters are swallowed, no beep
  SendMessageW(memo->hwnd, WM_CHAR, L'x', 0);
  SendMessageW(memo->hwnd, WM_CHAR, L'\r', 0);
  SendMessageW(memo->hwnd, WM_CHAR, L'\t', 0);
  SendMessageW(memo->hwnd, WM_CHAR, L'y', 0);
  EXPECT_EQ(memo->text(), u"x\r\ny");  // a memo takes Enter but not Tab
  SendMessageW(a->hwnd, WM_KEYDOWN, VK_F3, 0);
  SendMessageW(a->hwnd, WM_KEYDOWN, VK_RETURN, 0);
  // Just F3 arrives: the Enter key sent as well does not reach the form's handler.
  EXPECT_EQ(formKeys, std::vector<int>{VK_F3});  // function keys reach the form's handler
  a->onKeyDown = [](vcl::Ctl*, int k) { return k == VK_F3; };
  SendMessageW(a->hwnd, WM_KEYDOWN, VK_F3, 0);
  EXPECT_EQ(formKeys.size(), 1u);  // unless the edit claims them
  int typed = 0;
  // Counts the character, then returns true for q, which means handled, so the edit does not
  // insert it.
  a->onKeyPress = [&](vcl::Ctl*, wchar_t ch) { return ++typed, ch == L'q'; };
  SendMessageW(a->hwnd, WM_CHAR, L'q', 0);
  EXPECT_EQ(a->text(), u"first");
  EXPECT_EQ(typed, 1);

  // Tab and Shift+Tab through the showing native windows in tree order, wrapping, all selected.
  SetFocus(a->hwnd);
  SendMessageW(a->hwnd, WM_KEYDOWN, VK_TAB, 0);
  EXPECT_EQ(GetFocus(), b->hwnd);
  DWORD s = 9, e = 9;
  SendMessageW(b->hwnd, EM_GETSEL, WPARAM(&s), LPARAM(&e));
  EXPECT_EQ(s, 0u);
  // "second" has six characters, so a selection of 0 to 6 covers the whole text.
  EXPECT_EQ(e, 6u);
  SendMessageW(b->hwnd, WM_KEYDOWN, VK_TAB, 0);
  EXPECT_EQ(GetFocus(), memo->hwnd);
  SendMessageW(memo->hwnd, WM_KEYDOWN, VK_TAB, 0);
  EXPECT_EQ(GetFocus(), a->hwnd);
  BYTE keys[256];
  GetKeyboardState(keys);
  // A sent message does not change the key state, so Shift is marked as down in this thread's
  // keyboard table, where the high bit means pressed. It is cleared again right after the key.
  keys[VK_SHIFT] = 0x80;
  SetKeyboardState(keys);
  SendMessageW(a->hwnd, WM_KEYDOWN, VK_TAB, 0);
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
  // Going backwards from the first edit wraps round to the last one.
  EXPECT_EQ(GetFocus(), memo->hwnd);
}

TEST_F(NativeControls, CtrlASelectsTheWholeTextOfEveryEdit) {
  vcl::Edit* line = add<vcl::Edit>(&form, 10, 10, 100, 22);
  vcl::Edit* password = add<vcl::Edit>(&form, 10, 40, 100, 22);
  SendMessageW(password->hwnd, EM_SETPASSWORDCHAR, L'*', 0);
  vcl::Edit* memo = vcl::addControl<vcl::Edit>(&form, 150, 10, 200, 80);
  memo->memo = true;
  memo->realizeWindow();
  line->setText(u"one line");
  password->setText(u"secret");
  memo->setText(u"two\r\nlines");
  BYTE keys[256];
  GetKeyboardState(keys);
  for (vcl::Edit* e : {line, password, memo}) {
    // Starts from a partial selection, so that a full one afterwards must come from the key.
    SendMessageW(e->hwnd, EM_SETSEL, 1, 2);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SendMessageW(e->hwnd, WM_KEYDOWN, 'A', 0);
    // In real typing this character follows the key press. Sent here by hand, it has to be
    // swallowed, or it would replace the text that was just selected.
    SendMessageW(e->hwnd, WM_CHAR, 1, 0);  // the character Ctrl+A types
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    DWORD s = 9, end = 9;
    SendMessageW(e->hwnd, EM_GETSEL, WPARAM(&s), LPARAM(&end));
    EXPECT_EQ(s, 0u);
    // Line breaks count as two characters: the memo's text gives 3 + 2 + 5 = 10.
    EXPECT_EQ(end, DWORD(GetWindowTextLengthW(e->hwnd)));
  }
  EXPECT_EQ(memo->text(), u"two\r\nlines");  // no control character was typed
  // Without Ctrl the key is a letter as before.
  SendMessageW(line->hwnd, EM_SETSEL, 0, 0);
  SendMessageW(line->hwnd, WM_KEYDOWN, 'A', 0);
  DWORD s = 9, end = 9;
  SendMessageW(line->hwnd, EM_GETSEL, WPARAM(&s), LPARAM(&end));
  EXPECT_EQ(end, 0u);
}

TEST_F(NativeControls, FocusClicksAndWheelEvents) {
  vcl::Edit* a = add<vcl::Edit>(&form, 10, 10, 100, 22);
  vcl::Edit* b = add<vcl::Edit>(&form, 10, 40, 100, 22);
  int enters = 0, leaves = 0, clicks = 0, wheels = 0, downs = 0;
  a->onMouseEnter = [&](vcl::Ctl*) { ++enters; };
  a->onMouseLeave = [&](vcl::Ctl*) { ++leaves; };
  a->onClick = [&](vcl::Ctl*) { ++clicks; };
  form.onMouseWheel = [&](int) { ++wheels; };
  form.onAnyMouseDown = [&](vcl::Ctl* c) { downs += c == a; };
  // The mouse does not take part here: gaining and losing the keyboard focus is what fires the
  // enter and leave handlers of a native control.
  SetFocus(a->hwnd);
  SetFocus(b->hwnd);
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(leaves, 1);
  SendMessageW(a->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  SendMessageW(a->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  // An edit captures the mouse on a button press; this makes sure that no capture is left over for
  // the rest of the test.
  ReleaseCapture();
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(clicks, 1);
  // A wheel turned over something else is handed to the form.
  RECT fr;
  GetWindowRect(form.hwnd, &fr);
  // Wheel messages carry screen coordinates, hence the form's window rectangle. The point lies
  // outside the edit though the edit receives the message; 120 is one notch.
  SendMessageW(a->hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(fr.left + 300, fr.top + 250));
  EXPECT_EQ(wheels, 1);
}

TEST_F(NativeControls, ContextMenuOfTheNearestParent) {
  vcl::Panel* outer = vcl::addPanel(&form, 0, 0, 400, 200);
  vcl::Panel* inner = vcl::addPanel(outer, 10, 10, 300, 100);
  vcl::Edit* edit = add<vcl::Edit>(inner, 10, 10, 100, 22);
  vcl::PopupMenu outerMenu, innerMenu;
  // Each menu needs its owner form before it is shown.
  outerMenu.ownerForm = innerMenu.ownerForm = &form;
  int outerPopups = 0, picked = 0;
  outerMenu.onPopup = [&] { ++outerPopups; };
  innerMenu.addItem(u"Copy", -1, [&](vcl::MenuItem*) { ++picked; });
  outer->popupMenu = &outerMenu;
  inner->popupMenu = &innerMenu;
  SetForegroundWindow(form.hwnd);
  // The WM_CONTEXTMENU below blocks while the menu is open, so the keys that pick Copy are
  // scheduled first.
  vcltest::after(150, [this] {
    PostMessageW(form.hwnd, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(form.hwnd, WM_KEYDOWN, VK_RETURN, 0);
  });
  // A fallback that closes a menu still open after two seconds, so a missed key fails the test
  // instead of hanging it.
  vcltest::after(2000, [] { EndMenu(); });
  SendMessageW(edit->hwnd, WM_CONTEXTMENU, WPARAM(edit->hwnd), MAKELPARAM(-1, -1));  // from the keyboard
  EXPECT_EQ(picked, 1);
  EXPECT_EQ(outerPopups, 0);
  // Without a menu on the inner panel the search goes on to the next parent.
  inner->popupMenu = nullptr;
  SendMessageW(edit->hwnd, WM_CONTEXTMENU, WPARAM(edit->hwnd), MAKELPARAM(-1, -1));
  EXPECT_EQ(outerPopups, 1);  // an empty menu is not shown, but it is the one asked
}

TEST_F(NativeControls, EditTextNotificationsAndReadingOrder) {
  vcl::Edit* edit = add<vcl::Edit>(&form, 10, 10, 150, 22);
  vcl::Edit* memo = vcl::addControl<vcl::Edit>(&form, 10, 40, 200, 60);
  memo->memo = true;
  memo->realizeWindow();
  vcl::Edit* secret = vcl::addControl<vcl::Edit>(&form, 10, 110, 150, 22);
  secret->PasswordChar = u'*';
  secret->realizeWindow();
  int editChanges = 0, memoChanges = 0;
  edit->onChange = [&](vcl::Ctl*) { ++editChanges; };
  memo->onChange = [&](vcl::Ctl*) { ++memoChanges; };
  edit->setText(u"hello");
  // Windows sends no change notification when the text of a multi-line edit is set by the program,
  // so setText has to call the handler itself. For a single-line edit it must not, or the change
  // would be counted twice.
  memo->setText(u"one\r\ntwo");
  EXPECT_EQ(editChanges, 1);  // through the edit control's own notification
  EXPECT_EQ(memoChanges, 1);  // from setText itself
  EXPECT_EQ(edit->text(), u"hello");
  EXPECT_EQ(memo->lineCount(), 2);
  const std::u16string arabic = u"\u0645\u0631\u062d\u0628\u0627";
  edit->setText(arabic);
  // The reading order follows the text at each setText: Arabic turns it on, and the Latin text
  // below turns it off again.
  EXPECT_TRUE(GetWindowLongW(edit->hwnd, GWL_EXSTYLE) & WS_EX_RTLREADING);
  edit->setText(u"latin");
  EXPECT_FALSE(GetWindowLongW(edit->hwnd, GWL_EXSTYLE) & WS_EX_RTLREADING);
  secret->setText(arabic);
  // A field with a password character keeps its reading order whatever the text.
  EXPECT_FALSE(GetWindowLongW(secret->hwnd, GWL_EXSTYLE) & WS_EX_RTLREADING);
  EXPECT_EQ(SendMessageW(secret->hwnd, EM_GETPASSWORDCHAR, 0, 0), L'*');
  edit->setReadOnly(true);
  EXPECT_TRUE(GetWindowLongW(edit->hwnd, GWL_STYLE) & ES_READONLY);
  memo->setVerticalScrollBar(true);
  EXPECT_TRUE(GetWindowLongW(memo->hwnd, GWL_STYLE) & WS_VSCROLL);
  memo->setVerticalScrollBar(false);
  EXPECT_FALSE(GetWindowLongW(memo->hwnd, GWL_STYLE) & WS_VSCROLL);
  EXPECT_TRUE(memo->scrollBars.empty());
  // Typing (the control's own change) reports too.
  SendMessageW(edit->hwnd, EM_SETREADONLY, FALSE, 0);
  SendMessageW(edit->hwnd, WM_CHAR, L'!', 0);
  // Three calls of setText (hello, the Arabic word, latin) and one typed character; changing the
  // read-only state does not count.
  EXPECT_EQ(editChanges, 4);
}

TEST_F(NativeControls, ComboItemsSelectionAndNotifications) {
  vcl::Combo* combo = vcl::addControl<vcl::Combo>(&form, 10, 10, 150, 21);
  combo->style = vcl::ComboStyle::DropDownList;
  // Items and index are stored in the control first and moved into the window when it is created.
  combo->items = {u"Red", u"Green", u"Blue"};
  combo->ItemIndex = 1;
  combo->realizeWindow();
  EXPECT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemIndex(), 1);
  // The low two bits of the style hold the combo's kind.
  EXPECT_TRUE((GetWindowLongW(combo->hwnd, GWL_STYLE) & 3) == CBS_DROPDOWNLIST);
  int changes = 0;
  combo->onChange = [&](vcl::Ctl*) { ++changes; };
  combo->setItemIndex(2);
  EXPECT_EQ(combo->itemIndex(), 2);
  EXPECT_EQ(changes, 0);  // the program's own selection does not notify
  // Imitates what the combo sends when the user picks an entry: the id in the low word, the
  // notification in the high word, and the form finds the control from that.
  SendMessageW(form.hwnd, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo->hwnd), CBN_SELCHANGE), LPARAM(combo->hwnd));
  EXPECT_EQ(changes, 1);
  vcl::Combo* free = vcl::addControl<vcl::Combo>(&form, 10, 40, 150, 21);
  // Text given before the window exists is kept and shown once it does. It matches no item, so the
  // index stays -1.
  free->storedText = u"typed";
  free->realizeWindow();
  EXPECT_EQ(windowText(free->hwnd), u"typed");
  EXPECT_EQ(free->itemIndex(), -1);
}

TEST_F(NativeControls, ListViewItemsSelectionAndActivation) {
  vcl::ListView* lv = vcl::addControl<vcl::ListView>(&form, 10, 10, 380, 200);
  lv->viewStyle = vcl::ListViewStyle::Report;
  lv->columns = {{u"Name", 150, vcl::TextAlignment::Left}, {u"Rank", 80, vcl::TextAlignment::Right}};
  lv->realizeWindow();
  ASSERT_NE(lv->hwnd, nullptr);
  EXPECT_TRUE(SendMessageW(lv->hwnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT);
  EXPECT_EQ(lv->addItem(u"alice", -1), 0);
  EXPECT_EQ(lv->addItem(u"bob", -1), 1);
  lv->setSubItemText(1, 1, u"admin");
  EXPECT_EQ(lv->subItemText(1, 1), u"admin");
  EXPECT_EQ(lv->subItemText(0, 0), u"alice");
  EXPECT_EQ(lv->count(), 2);
  std::vector<std::string> log;
  lv->onItemSelected = [&](vcl::ListView*, int i) { log.push_back("selected " + std::to_string(i)); };
  lv->onSelectionChanged = [&](vcl::ListView*) { log.push_back("changed"); };
  lv->onItemActivated = [&](vcl::ListView*, int i) { log.push_back("activated " + std::to_string(i)); };
  EXPECT_EQ(lv->selectedIndex(), -1);
  lv->selectItem(1);
  EXPECT_EQ(lv->selectedIndex(), 1);
  lv->selectItem(0);
  // Moving from row 1 to row 0 gives two changes, one for the row that loses the selection and one
  // for the row that gains it; "selected" is logged just for the gain.
  EXPECT_EQ((std::vector<std::string>{"selected 1", "changed", "changed", "selected 0", "changed"}), log);
  log.clear();
  // A hand-made double-click notice, sent to the form as the list view's parent. It carries no
  // row, so the activated row is the selected one.
  NMHDR dbl{lv->hwnd, UINT_PTR(GetDlgCtrlID(lv->hwnd)), UINT(NM_DBLCLK)};
  SendMessageW(form.hwnd, WM_NOTIFY, dbl.idFrom, LPARAM(&dbl));
  EXPECT_EQ(log, std::vector<std::string>{"activated 0"});
  lv->setColumnWidth(0, -2);  // the system's automatic width passes as a 16-bit value
  EXPECT_GT(SendMessageW(lv->hwnd, LVM_GETCOLUMNWIDTH, 0, 0), 0);
  lv->clear();
  EXPECT_EQ(lv->count(), 0);
  log.clear();
  SendMessageW(form.hwnd, WM_NOTIFY, dbl.idFrom, LPARAM(&dbl));
  EXPECT_TRUE(log.empty());  // nothing selected: no activation
}

TEST_F(NativeControls, ListViewVirtualRowsAskForTheirCells) {
  vcl::ListView* lv = vcl::addControl<vcl::ListView>(&form, 10, 10, 380, 200);
  lv->viewStyle = vcl::ListViewStyle::Report;
  // Set before realizeWindow, because a list view cannot be switched to virtual rows after
  // creation.
  lv->OwnerData = true;
  lv->columns = {{u"Name", 150, vcl::TextAlignment::Left}, {u"Rank", 80, vcl::TextAlignment::Left}};
  int asked = 0;
  lv->cellText = [&](int item, int column) {
    ++asked;
    // The last digit of the row number makes the text, so row 4321 gives "row 1" and row 7 gives
    // "rank 7" in the second column.
    return (column ? u"rank " : u"row ") + std::u16string(1, char16_t(u'0' + item % 10));
  };
  lv->cellImage = [](int item, int) { return item; };
  lv->realizeWindow();
  ASSERT_NE(lv->hwnd, nullptr);
  EXPECT_TRUE(GetWindowLongW(lv->hwnd, GWL_STYLE) & LVS_OWNERDATA);
  // Virtual rows have no stored items to add to, so the call is refused with -1 and the row count
  // alone decides how many there are.
  EXPECT_EQ(lv->addItem(u"ignored", -1), -1);
  lv->setRowCount(5000);
  EXPECT_EQ(lv->count(), 5000);
  EXPECT_EQ(lv->subItemText(4321, 0), u"row 1");
  EXPECT_EQ(lv->subItemText(7, 1), u"rank 7");
  EXPECT_GT(asked, 0);
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = 42;
  // Asking the native control for the image makes it ask its parent in turn, which ends in
  // cellImage returning the row number.
  SendMessageW(lv->hwnd, LVM_GETITEMW, 0, LPARAM(&item));
  EXPECT_EQ(item.iImage, 42);
  lv->selectItem(4999);
  EXPECT_EQ(lv->selectedIndex(), 4999);
  lv->setRowCount(3);
  EXPECT_EQ(lv->count(), 3);
}

// The colour at a point of the list view as it paints itself into a memory bitmap (not the
// screen, where windows of other test programs may lie over it).
COLORREF shownPixel(HWND h, int x, int y) {
  RECT client;
  GetClientRect(h, &client);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen DC, as a new memory DC holds a one-pixel monochrome bitmap and a bitmap
  // made from it would have no colours.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
  HGDIOBJ old = SelectObject(dc, bitmap);
  SendMessageW(h, WM_PRINTCLIENT, WPARAM(dc), PRF_CLIENT | PRF_ERASEBKGND);
  COLORREF c = GetPixel(dc, x, y);
  // The old bitmap goes back first, so that ours is no longer selected when it is deleted.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return c;
}

TEST_F(NativeControls, ListViewCellStylesAndSelectedRowColour) {
  vcl::ListView* lv = vcl::addControl<vcl::ListView>(&form, 10, 10, 380, 200);
  lv->viewStyle = vcl::ListViewStyle::Report;
  lv->Color = RGB(255, 255, 255);
  lv->columns = {{u"Name", 150, vcl::TextAlignment::Left}, {u"Rank", 150, vcl::TextAlignment::Left}};
  lv->onCellStyle = [](int item, int sub, vcl::Color& text, vcl::Color& bg, bool& bold) {
    // Only row 1 gets a background; the other rows keep the colours passed in, which the handler
    // may change through the references.
    if (item == 1) bg = RGB(255, 230, 150);
    bold = sub == 0;
    return true;
  };
  lv->realizeWindow();
  // Empty texts keep glyphs away from the sampled points, so a pixel shows pure background.
  lv->addItem(u"", -1);
  lv->addItem(u"", -1);
  lv->addItem(u"", -1);
  RECT row{};
  // This message reads which part of the row is wanted from the left field, then overwrites the
  // rectangle with the answer.
  row.left = LVIR_BOUNDS;
  SendMessageW(lv->hwnd, LVM_GETITEMRECT, 1, LPARAM(&row));
  const int y1 = (row.top + row.bottom) / 2;
  RECT row2{};
  row2.left = LVIR_BOUNDS;
  SendMessageW(lv->hwnd, LVM_GETITEMRECT, 2, LPARAM(&row2));
  const int y2 = (row2.top + row2.bottom) / 2;
  // x = 200 lies in the second column, which spans 150 to 300, so the row colour is checked beyond
  // the first column.
  EXPECT_EQ(shownPixel(lv->hwnd, 200, y1), RGB(255, 230, 150));  // the handler's background
  lv->selectItem(2);
  // A selected row is painted differently when the list lacks the focus, so the focus is set
  // before sampling.
  SetFocus(lv->hwnd);
  const COLORREF systemSelection = shownPixel(lv->hwnd, 200, y2);
  EXPECT_NE(systemSelection, RGB(255, 255, 255));  // -1 keeps the system's selection colours
  // Takes effect on the next paint without recreating the window; shownPixel asks for a new paint
  // at each call.
  lv->selectedRowColor = RGB(200, 220, 255);
  EXPECT_EQ(shownPixel(lv->hwnd, 200, y2), RGB(200, 220, 255));
  EXPECT_NE(lv->boldFont, nullptr);  // made once for the bold cells
}

}  // namespace
