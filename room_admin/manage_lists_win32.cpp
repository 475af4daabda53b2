// The ban page and the two history pages of the management window: the ban lists with their
// menus, the exit-history search with its debounce, the paging buttons and the row menus.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "base/text.h"
#include "core/display_texts.h"
#include "resources/language.h"
#include "room_admin/manage_pages.h"
#include "room_admin/manage_window_win32.h"
#include "shell/clipboard_win32.h"
#include "shell/dialogs.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/menu.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/tab_set.h"

namespace app {
namespace {

// Item i shows rows[i], and selectedBanRow relies on that to turn the selected index back into a
// record. Both lists get the same columns 1 to 6; column 0 holds the address label in the address
// list and stays empty in the device list.
void fillBanList(vcl::ListView* lv, const std::vector<BanRow>& rows, bool addressList) {
  if (!lv) return;
  // Painting is held back while the rows are replaced and must be switched on again below, or the
  // list would stop updating. Without a window handle there is nothing to hold back, and the rows
  // are still stored.
  if (lv->hwnd) SendMessageW(lv->hwnd, WM_SETREDRAW, FALSE, 0);
  lv->clear();
  for (const BanRow& r : rows) {
    const int item = lv->addItem(addressList ? r.ipDisplay : std::u16string(), -1);
    lv->setSubItemText(item, 1, r.name);
    lv->setSubItemText(item, 2, r.ipDisplay);
    lv->setSubItemText(item, 3, r.location);
    lv->setSubItemText(item, 4, r.bannedBy);
    lv->setSubItemText(item, 5, r.bannedAt);
    lv->setSubItemText(item, 6, r.remaining);
  }
  if (lv->hwnd) {
    SendMessageW(lv->hwnd, WM_SETREDRAW, TRUE, 0);
    // Changes made while redraw was off were not painted, so the whole list is invalidated.
    InvalidateRect(lv->hwnd, nullptr, TRUE);
  }
}

std::u16string number(int64_t n) { return utf8ToUtf16(std::to_string(n)); }

// Does nothing when the menu or the named item is absent, so callers can pass the result of a form
// lookup unchecked.
void menuClick(vcl::PopupMenu* menu, const char* name, std::function<void()> fn) {
  if (!menu) return;
  if (vcl::MenuItem* it = vcl::findMenuItem(menu->items, name))
    it->onClick = [fn = std::move(fn)](vcl::MenuItem*) { fn(); };
}

vcl::MenuItem* menuItem(vcl::PopupMenu* menu, const char* name) {
  return menu ? vcl::findMenuItem(menu->items, name) : nullptr;
}

// Gathers the cells 0 to columns - 1 of one row. The caller must pass a valid row, which the copy
// handlers make sure of by testing selectedIndex first.
std::vector<std::u16string> rowColumns(vcl::ListView* lv, int row, int columns) {
  std::vector<std::u16string> out;
  for (int c = 0; c < columns; ++c) out.push_back(lv->subItemText(row, c));
  return out;
}

}  // namespace

// ---- Ban page ----

const BanRow* ManageWindow::selectedBanRow() const {
  // addressListShown decides both which list is asked and which vector is indexed; the two must
  // agree or the index would name another ban. The returned pointer refers into the controller's
  // parsed snapshot and lasts only until those rows are rebuilt.
  vcl::ListView* lv = form_->findListView(addressListShown ? "lvBanIPList" : "lvBanIDList");
  if (!lv) return nullptr;
  const std::vector<BanRow>& rows =
      addressListShown ? controller_->parsed().addressBans : controller_->parsed().deviceBans;
  // The bounds test covers no selection as well as an index beyond the current rows.
  const int row = lv->selectedIndex();
  return row >= 0 && size_t(row) < rows.size() ? &rows[size_t(row)] : nullptr;
}

void ManageWindow::wireBanPage() {
  vcl::Form& f = *form_;
  // Looks the button and the selection up again on each call, because tab changes, selection
  // changes and reloads can all alter the answer.
  auto refreshUnban = [this] {
    if (vcl::Ctl* b = form_->findByName("btnUnban"))
      b->setEnabled(banMenuState(controller_->caps(), selectedBanRow()).unbanEnabled);
  };
  if (vcl::TabSet* tabs = f.findTabSet("BanTab")) {
    // At most one tab, the third, is dropped; the handler below tells apart just the address tab
    // and the others.
    if (tabs->tabs.size() > 2) tabs->removeTab(2);
    // The address tab is recognised by "IP" in its caption, with index 1 as the fallback. If
    // several captions contain it, the last one counts.
    int addressTab = 1;
    for (size_t i = 0; i < tabs->tabs.size(); ++i)
      if (tabs->tabs[i].caption.find(u"IP") != std::u16string::npos) addressTab = int(i);
    // Starts on the device tab: index 0, or 1 when the address tab comes first. The handler is
    // attached afterwards, so the starting visibility and addressListShown are set by hand below.
    tabs->setTabIndex(addressTab == 0 ? 1 : 0, false);
    tabs->onTabChange = [this, addressTab, refreshUnban](vcl::TabSet*, int t) {
      // This has to be updated before refreshUnban, which reads the selection through it.
      addressListShown = t == addressTab;
      if (vcl::Ctl* c = form_->findByName("lvBanIPList")) c->setVisible(addressListShown);
      if (vcl::Ctl* c = form_->findByName("lvBanIDList")) c->setVisible(!addressListShown);
      form_->syncNatives();
      refreshUnban();
    };
  }
  if (vcl::Ctl* c = f.findByName("pnlBanLC")) c->setVisible(false);
  if (vcl::Ctl* c = f.findByName("lvBanIPList")) c->setVisible(false);
  if (vcl::Ctl* c = f.findByName("lvBanIDList")) c->setVisible(true);
  addressListShown = false;

  vcl::PopupMenu* idMenu = f.findPopupMenu("BanIDMenu");
  vcl::PopupMenu* ipMenu = f.findPopupMenu("BanIPMenu");
  if (vcl::ListView* lv = f.findListView("lvBanIDList")) {
    lv->popupMenu = idMenu;
    lv->onSelectionChanged = [refreshUnban](vcl::ListView*) { refreshUnban(); };
  }
  if (vcl::ListView* lv = f.findListView("lvBanIPList")) {
    lv->popupMenu = ipMenu;
    lv->onSelectionChanged = [refreshUnban](vcl::ListView*) { refreshUnban(); };
  }
  // The button and both menu items end in unbanSelected, so its check of rights covers all three
  // ways in.
  if (vcl::Ctl* b = f.findByName("btnUnban")) b->onClick = [this](vcl::Ctl*) { unbanSelected(); };
  menuClick(idMenu, "mnuUbnanID", [this] { unbanSelected(); });
  menuClick(ipMenu, "UnbanIP", [this] { unbanSelected(); });
  // Repeats the conditions of blockAddressEnabled, because that state was computed when the menu
  // opened.
  menuClick(idMenu, "mnuBlockIP", [this] {
    const BanRow* row = selectedBanRow();
    if (!row || row->ip.empty() || !controller_->caps().canDeviceBan) return;
    // The record is copied before the question is shown. The pointer refers into the parsed rows,
    // and a reload while the question is open would invalidate it.
    const BanRow copy = *row;
    if (!confirm(blockQuestion("ip", copy.name))) return;
    controller_->postManage(kManageBanPath,
                            blockBody(room_.session().sessionId, "ip", copy.ip, utf16ToUtf8(copy.name), false),
                            [this] { controller_->reload(); });
  });
  // The item states are worked out at the moment the menu opens, from the rights and selection of
  // that moment.
  if (idMenu)
    idMenu->onPopup = [this, idMenu] {
      const BanMenuState s = banMenuState(controller_->caps(), selectedBanRow());
      if (vcl::MenuItem* it = menuItem(idMenu, "mnuUbnanID")) it->Enabled = s.unbanEnabled;
      if (vcl::MenuItem* it = menuItem(idMenu, "mnuBlockIP")) it->Enabled = s.blockAddressEnabled;
    };
  for (const char* n : {"MenuItem4", "MenuItem2"})
    if (vcl::MenuItem* it = menuItem(ipMenu, n)) it->Visible = false;
  if (ipMenu)
    ipMenu->onPopup = [this, ipMenu] {
      if (vcl::MenuItem* it = menuItem(ipMenu, "UnbanIP"))
        it->Enabled = banMenuState(controller_->caps(), selectedBanRow()).unbanEnabled;
    };
}

// Tests the right again instead of trusting the enabled state of the control that was clicked. The
// request is built in full from the row before posting, so the callback does not need the pointer
// any more.
void ManageWindow::unbanSelected() {
  const BanRow* row = selectedBanRow();
  if (!row || !banMenuState(controller_->caps(), row).unbanEnabled) return;
  const ManageRequest request = unbanRequest(room_.session().sessionId, *row);
  controller_->postManage(request.path, request.body, [this] {
    // The form's resource text is preferred; the translated "User unbanned" stands in when that
    // resource is empty.
    std::u16string done = resourceString("UnitMain_rsUunb");
    showToast(done.empty() ? tr(u"User unbanned") : done);
    controller_->reload();
  });
}

// Both lists are filled whichever is shown, so changing tabs needs no new request. The button is
// set last because refilling changes what is selected.
void ManageWindow::applyBanLists() {
  fillBanList(form_->findListView("lvBanIDList"), controller_->parsed().deviceBans, false);
  fillBanList(form_->findListView("lvBanIPList"), controller_->parsed().addressBans, true);
  if (vcl::Ctl* b = form_->findByName("btnUnban"))
    b->setEnabled(banMenuState(controller_->caps(), selectedBanRow()).unbanEnabled);
}

// ---- History pages ----

const LogRowData* ManageWindow::selectedLogRow() const {
  // logRows_ runs parallel to the items of lvLog: applyExitLogPage adds one entry for each item,
  // in the same order. Sorting or filtering the list alone would make the ban commands act on the
  // wrong session.
  vcl::ListView* lv = form_->findListView("lvLog");
  if (!lv) return nullptr;
  const int row = lv->selectedIndex();
  return row >= 0 && size_t(row) < logRows_.size() ? &logRows_[size_t(row)] : nullptr;
}

// Makes room for a search row above the exit list, then wires the paging buttons and both history
// menus. The added controls take their places from the list's original bounds, so they have to be
// created before the list is moved down.
void ManageWindow::wireLogPages() {
  vcl::Form& f = *form_;
  vcl::ListView* log = f.findListView("lvLog");
  if (log && log->parent) {
    vcl::Ctl* parent = log->parent;
    // For a list 400 wide at left 0, the edit covers 4 to 339 and the button below 343 to 397,
    // leaving a 4 pixel gap between them.
    logSearch_ = vcl::addEdit(parent, log->left() + 4, log->top() + 3, std::max(80, log->width() - 65), 24);
    logSearch_->name = "IvraLogSearch";
    logSearch_->Anchors = vcl::Anchor::Left | vcl::Anchor::Top | vcl::Anchor::Right;
    // The stored text is restored before onChange is attached, so restoring it cannot start a
    // search through this handler.
    logSearch_->storedText = controller_->searchText();
    logSearch_->TextHint = logSearchCue();
    logSearch_->Hint = logSearchCue();
    f.nameMap["IvraLogSearch"] = logSearch_;
    logSearch_->realizeWindow();
    logSearch_->onChange = [this](vcl::Ctl*) { controller_->searchTextChanged(logSearch_->text()); };
    // Enter searches at once; Escape clears the text, which reloads after the debounce.
    setDialogCloseHandler([this] { controller_->searchNow(logSearch_->text()); }, [this] { logSearch_->setText(u""); },
                          logSearch_);

    if (vcl::GlossyBtn* search = vcl::cloneGlossyButton(f.findGlossyBtn("btnFind"), parent,
                                                        log->left() + log->width() - 57, logSearchButtonCaption())) {
      search->name = "IvraLogSearchButton";
      search->setBounds(log->left() + log->width() - 57, log->top() + 2, 54, 26);
      search->Anchors = vcl::Anchor::Top | vcl::Anchor::Right;
      search->onClick = [this](vcl::Ctl*) { controller_->searchNow(logSearch_->text()); };
    }
    // Alignment is switched off first; an aligned list would be laid out by its parent and lose
    // the bounds set below. The anchors then keep it growing with the window.
    log->Align = vcl::Align::None;
    log->Anchors = vcl::Anchor::Left | vcl::Anchor::Top | vcl::Anchor::Right | vcl::Anchor::Bottom;
    // The top moves down by 32 and the height shrinks by the same amount, so the bottom edge stays
    // put: top 10 and height 300 become 42 and 268. The minimum of 40 overrides this for a very
    // low list.
    log->setBounds(log->left(), log->top() + 32, log->width(), std::max(40, log->height() - 32));
    // From here log->top() is the new position, so the frame lines follow the moved list.
    if (vcl::Ctl* line = f.findByName("LogLineT")) line->setBounds(line->left(), log->top() - 1, line->width(), 1);
    for (const char* n : {"LogLine1", "LogLine2"})
      if (vcl::Ctl* line = f.findByName(n)) line->setBounds(line->left(), log->top(), line->width(), log->height());
  }
  // The reference to f is used only while this method runs; the handler stored in the control
  // keeps just fn.
  auto click = [&f](const char* name, std::function<void()> fn) {
    if (vcl::Ctl* c = f.findByName(name)) c->onClick = [fn = std::move(fn)](vcl::Ctl*) { fn(); };
  };
  click("btnLogNext", [this] { controller_->nextLogPage(); });
  click("btnLogPerv", [this] { controller_->previousLogPage(); });
  click("btnALogNext", [this] { controller_->nextAdminPage(); });
  click("btnALogPerv", [this] { controller_->previousAdminPage(); });

  vcl::PopupMenu* menu = f.findPopupMenu("PPLog");
  if (log) {
    log->popupMenu = menu;
    // Colours the text of column 1 by the role code stored for that item. Other columns, and items
    // without a known code, return false and leave the colour untouched.
    log->onCellStyle = [this](int item, int subItem, vcl::Color& text, vcl::Color&, bool&) {
      if (subItem != 1 || item < 0 || size_t(item) >= logRoleCodes_.size()) return false;
      const int code = logRoleCodes_[size_t(item)];
      if (code < 0 || code >= kRoleCodeCount) return false;
      const uint32_t rgb = roleColour(code);
      // The role colours are written as 0xRRGGBB and are split into channels here: 0xCA0404 gives
      // 202, 4 and 4.
      text = vcl::rgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
      return true;
    };
  }
  if (menu) {
    // Sessions that may not be banned lose both ban items altogether, while a missing right or
    // identifier only greys them.
    menu->onPopup = [this, menu] {
      const LogMenuState s = logMenuState(controller_->caps(), selectedLogRow());
      if (vcl::MenuItem* it = menuItem(menu, "BanMachine1")) {
        it->Visible = s.banMachineVisible;
        it->Enabled = s.banMachineEnabled;
      }
      if (vcl::MenuItem* it = menuItem(menu, "BlockIPAddress1")) {
        it->Visible = s.blockAddressVisible;
        it->Enabled = s.blockAddressEnabled;
      }
      if (vcl::MenuItem* it = menuItem(menu, "Clear1")) it->Enabled = s.clearEnabled;
    };
    menuClick(menu, "mnuCopyLog", [this] {
      vcl::ListView* lv = form_->findListView("lvLog");
      if (!lv || lv->selectedIndex() < 0) return;
      // Copies columns 0 to 7 of the row; the admin history below copies 0 to 4 and passes true
      // for its own format.
      copyTextToClipboard(form_->hwnd, logRowClipboardText(rowColumns(lv, lv->selectedIndex(), 8), false));
    });
    // Both ban commands share this path: "pc" sends the client id, anything else the address
    // reference. The bannable flag is tested again here, and the name comes from column 1 of the
    // list.
    auto ban = [this](std::string_view kind) {
      vcl::ListView* lv = form_->findListView("lvLog");
      const LogRowData* row = selectedLogRow();
      if (!lv || !row || !row->bannable) return;
      const std::string value = kind == "pc" ? row->clientId : row->addressRef;
      controller_->banFromHistory(kind, value, lv->subItemText(lv->selectedIndex(), 1));
    };
    menuClick(menu, "BanMachine1", [ban] { ban("pc"); });
    menuClick(menu, "BlockIPAddress1", [ban] { ban("ip"); });
    menuClick(menu, "Clear1", [this] { controller_->clearLoginHistory(); });
  }
  vcl::PopupMenu* adminMenu = f.findPopupMenu("PPALog");
  if (vcl::ListView* alog = f.findListView("lvALog")) alog->popupMenu = adminMenu;
  menuClick(adminMenu, "mnuACopy", [this] {
    vcl::ListView* lv = form_->findListView("lvALog");
    if (!lv || lv->selectedIndex() < 0) return;
    copyTextToClipboard(form_->hwnd, logRowClipboardText(rowColumns(lv, lv->selectedIndex(), 5), true));
  });
}

// Rebuilds the list together with logRows_ and logRoleCodes_. All three are cleared and filled in
// one loop, which keeps an item's index valid in both vectors.
void ManageWindow::applyExitLogPage() {
  vcl::Form& f = *form_;
  vcl::ListView* lv = f.findListView("lvLog");
  if (!lv) return;
  const JsonValue& snapshot = controller_->snapshot();
  if (lv->hwnd) SendMessageW(lv->hwnd, WM_SETREDRAW, FALSE, 0);
  lv->clear();
  logRows_.clear();
  logRoleCodes_.clear();
  for (const JsonValue& e : jsonArray(snapshot, "loginHistory")) {
    const ExitLogRow row = exitLogRow(e, room_.session().role, controller_->clock(), uiLanguage);
    // Picture 0 of the history pictures is the exit row's person.
    const int item = lv->addItem(row.columns.empty() ? std::u16string() : row.columns[0], 0);
    for (size_t c = 1; c < row.columns.size(); ++c) lv->setSubItemText(item, int(c), row.columns[c]);
    logRows_.push_back(LogRowData{row.mayBan, row.clientId, row.address});
    logRoleCodes_.push_back(row.roleCode);
  }
  if (lv->hwnd) {
    SendMessageW(lv->hwnd, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(lv->hwnd, nullptr, TRUE);
  }
  // A negative count from the snapshot is shown as 0.
  const int count = std::max(0, jsonInt(snapshot, "loginHistoryCount", 0));
  if (vcl::Label* l = f.findLabel("lblLogsCount")) l->setText(number(count));
  if (vcl::Label* l = f.findLabel("lbllogPage")) l->setText(number(controller_->loginPage()));
  if (vcl::Label* l = f.findLabel("lblTotalPages")) l->setText(number(controller_->parsed().loginPageCount));
  // Page numbers start at 1. On page 1 of 1 both buttons are off; on page 1 of 3 only the next
  // button is on.
  if (vcl::Ctl* b = f.findByName("btnLogPerv")) b->setEnabled(controller_->loginPage() > 1);
  if (vcl::Ctl* b = f.findByName("btnLogNext"))
    b->setEnabled(controller_->loginPage() < controller_->parsed().loginPageCount);
  // The clear item is also set on every refresh, by the same right that the popup handler uses.
  if (vcl::MenuItem* it = menuItem(f.findPopupMenu("PPLog"), "Clear1"))
    it->Enabled = controller_->caps().canClearLoginHistory;
}

// Works like the exit history but keeps no parallel row data, since this menu's copy command reads
// the cells directly. The picture comes from each row instead of being fixed.
void ManageWindow::applyAdminLogPage() {
  vcl::Form& f = *form_;
  vcl::ListView* lv = f.findListView("lvALog");
  if (!lv) return;
  const JsonValue& snapshot = controller_->snapshot();
  if (lv->hwnd) SendMessageW(lv->hwnd, WM_SETREDRAW, FALSE, 0);
  lv->clear();
  for (const JsonValue& e : jsonArray(snapshot, "adminHistory")) {
    const AdminLogRow row = adminLogRow(e, controller_->clock());
    const int item = lv->addItem(row.columns.empty() ? std::u16string() : row.columns[0], row.image);
    for (size_t c = 1; c < row.columns.size(); ++c) lv->setSubItemText(item, int(c), row.columns[c]);
  }
  if (lv->hwnd) {
    SendMessageW(lv->hwnd, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(lv->hwnd, nullptr, TRUE);
  }
  const int count = std::max(0, jsonInt(snapshot, "adminHistoryCount", 0));
  if (vcl::Label* l = f.findLabel("lblALogsCount")) l->setText(number(count));
  if (vcl::Label* l = f.findLabel("lblAlogPage")) l->setText(number(controller_->adminPage()));
  if (vcl::Label* l = f.findLabel("lblATotalPages")) l->setText(number(controller_->parsed().adminPageCount));
  if (vcl::Ctl* b = f.findByName("btnALogPerv")) b->setEnabled(controller_->adminPage() > 1);
  if (vcl::Ctl* b = f.findByName("btnALogNext"))
    b->setEnabled(controller_->adminPage() < controller_->parsed().adminPageCount);
}

}  // namespace app
