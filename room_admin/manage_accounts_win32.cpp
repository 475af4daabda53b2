// The General page and the accounts page of the management window.
#include <windows.h>

#include <commctrl.h>

#include "base/text.h"
#include "graphics/bitmap.h"
#include "resources/language.h"
#include "room_admin/account_editor_win32.h"
#include "room_admin/manage_window_win32.h"
#include "shell/dialogs.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace app {
namespace {

// A form without the named label is left as it is.
void setLabel(vcl::Form& f, const char* name, const std::u16string& text) {
  if (vcl::Label* l = f.findLabel(name)) l->setText(text);
}

// Moves a control vertically only; its left edge and size are kept.
void moveTop(vcl::Form& f, const char* name, int top) {
  if (vcl::Ctl* c = f.findByName(name)) c->setBounds(c->left(), top, c->width(), c->height());
}

// 0x00RRGGBB of the role table as a COLORREF-style colour of the toolkit.
vcl::Color roleTextColour(int code) {
  // The table's red is in the high byte: 0x112233 is split into 0x11, 0x22 and 0x33 for red, green
  // and blue.
  const uint32_t rgb = roleColour(code);
  return vcl::rgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// The state bits stay zero while the mask names selected and focused, so LVM_SETITEMSTATE with
// this item clears both.
const LVITEMW kDeselect = [] {
  LVITEMW it{};
  it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  return it;
}();

}  // namespace

// Fills the General page from the controller's current snapshot. It can run again after a reload,
// since positions are set as absolute values and texts are replaced.
void ManageWindow::applyGeneralPage() {
  vcl::Form& f = *form_;
  const ManageClock& clock = controller_->clock();
  const GeneralTexts g = generalTexts(controller_->snapshot(), localToday(clock), clock);
  // A snapshot without a room object leaves these five labels with their earlier text; the online
  // and role counts below are set either way.
  if (const JsonValue* room = controller_->snapshot().find("room"); room && room->isObject()) {
    setLabel(f, "lblRoomName", g.roomName);
    setLabel(f, "lblRoomOwner", g.roomOwner);
    setLabel(f, "lblCapacity", g.capacity);
    setLabel(f, "lblexpiry", g.expiry);
    // lblEmail shows the remaining days, not an address; its caption Label40 is changed to match
    // further down.
    setLabel(f, "lblEmail", g.remainingDays);
  }
  for (const char* n : {"Label38", "Label39", "Label40", "lblRoomOwner", "lblEmail", "lblexpiry"})
    if (vcl::Ctl* c = f.findByName(n)) c->setVisible(true);
  if (vcl::Label* l = f.findLabel("Label40")) l->setText(remainingDaysCaption());
  // The expiry takes the e-mail row's place; the remaining days go below "Online now".
  moveTop(f, "Label38", 74);
  moveTop(f, "lblexpiry", 74);
  moveTop(f, "Label40", 138);
  moveTop(f, "lblEmail", 138);
  for (const char* n : {"lblRoomName", "lblRoomOwner", "lblexpiry", "lblEmail", "lblCapacity", "lblonline", "lblT1",
                        "lblT2", "lblT3", "lblT4"})
    if (vcl::Label* l = f.findLabel(n)) {
      l->directDraw = true;
      l->invalidate();
    }
  setLabel(f, "lblonline", g.online);
  static const char* const kCounts[] = {"lblT1", "lblT2", "lblT3", "lblT4"};
  // Bounded by both the texts and the four labels, so a longer or shorter list of counts is
  // harmless.
  for (size_t i = 0; i < g.roleCounts.size() && i < 4; ++i) setLabel(f, kCounts[i], g.roleCounts[i]);
}

// Maps a row of the visible list to its account, or null. rowToAccount describes just the list now
// shown, so the hidden one gets null rather than another list's account. The pointer goes into the
// controller's list and must not be kept across a reload.
const ManageAccount* ManageWindow::rowAccount(const vcl::ListView* lv, int row) const {
  if (lv != shownAccountsList() || row < 0 || size_t(row) >= rowToAccount.size()) return nullptr;
  const int index = rowToAccount[size_t(row)];
  return index >= 0 && size_t(index) < controller_->accounts().size() ? &controller_->accounts()[size_t(index)]
                                                                      : nullptr;
}

vcl::ListView* ManageWindow::shownAccountsList() const {
  return form_->findListView(findMode_ ? "lvFind" : "lvMembers");
}

// Connects the page's controls once the form exists. Both lists get the same handlers, which read
// rowToAccount and the controller at call time, so a reload needs no new wiring.
void ManageWindow::wireAccountsPage() {
  vcl::Form& f = *form_;
  if (vcl::ImageList* images = f.findImageList("ImgMembers")) {
    // A missing row picture is not added: the name column then shows none.
    if (vcl::Bitmap* picture = memberRowPicture ? memberRowPicture() : nullptr) {
      images->pictures.push_back(picture);
      // The picture was appended, so its index is the last one: with 6 pictures before, count() is
      // 7 and the index 6.
      memberRowImage = images->count() - 1;
    }
    // A native image list made earlier cannot hold the picture just added. The pointer is cleared
    // so the destroyed handle is not used again.
    if (images->systemList) {
      ImageList_Destroy(images->systemList);
      images->systemList = nullptr;
    }
    for (const char* n : {"lvMembers", "lvFind"})
      if (vcl::ListView* lv = f.findListView(n)) lv->setImageLists(images, images);
  }
  for (const char* n : {"lvMembers", "lvFind"}) {
    vcl::ListView* lv = f.findListView(n);
    if (!lv) continue;
    lv->popupMenu = f.findPopupMenu("PPMembers");
    lv->selectedRowColor = vcl::rgb(0xE4, 0xE4, 0xE4);
    lv->onSelectionChanged = [this](vcl::ListView*) { updateAccountButtons(); };
    lv->onItemActivated = [this](vcl::ListView*, int) {
      const int index = selectedAccount();
      // Activating a row follows the Edit button: a protected account or a disabled button does
      // nothing. If the form has no such button, editAccount still applies the controller's rule.
      if (index < 0 || controller_->accounts()[size_t(index)].isProtected) return;
      vcl::Ctl* edit = form_->findByName("btnEdit");
      if (!edit || edit->Enabled) editAccount(index);
    };
    // Text exists for columns 0 and 1 only, the user name and the role; the others show pictures
    // or nothing.
    lv->cellText = [this, lv](int item, int column) -> std::u16string {
      const ManageAccount* a = rowAccount(lv, item);
      if (!a) return {};
      if (column == 0) return utf8ToUtf16(a->username);
      if (column == 1) return roleDisplayName(a->roleCode);
      return {};
    };
    lv->cellImage = [this, lv](int item, int column) {
      const ManageAccount* a = rowAccount(lv, item);
      if (!a) return -1;
      if (column == 0) return memberRowImage;
      if (column == 2) return lockImage(*a);
      // Permission pictures start at column 4, so column 5 shows the letter at index 1. Columns
      // past the last letter, and column 3, have no picture.
      if (column >= 4 && column < 4 + int(kPermissionLetters.size()))
        return letterImage(*a, kPermissionLetters[size_t(column - 4)]);
      return -1;
    };
    // The role's colour and weight hold for the whole row: asked once a row.
    lv->rowStyle = true;
    lv->onCellStyle = [this, lv](int item, int, vcl::Color& text, vcl::Color&, bool& bold) {
      if (lv != shownAccountsList() || item < 0 || size_t(item) >= rowToAccount.size()) return false;
      const int code = controller_->accounts()[size_t(rowToAccount[size_t(item)])].roleCode;
      // A role code outside 1 to 5 keeps the list's default colour and weight.
      if (code < 1 || code > 5) return false;
      text = roleTextColour(code);
      bold = roleIsBold(code);
      return true;
    };
  }
  // f is captured by reference because this helper is used only during the wiring; the stored
  // handler owns fn and nothing of this scope.
  auto click = [&f](const char* name, std::function<void()> fn) {
    if (vcl::Ctl* c = f.findByName(name)) c->onClick = [fn = std::move(fn)](vcl::Ctl*) { fn(); };
  };
  click("btnAdd", [this] { editAccount(-1); });
  click("btnEdit", [this] {
    if (const int index = selectedAccount(); index >= 0) editAccount(index);
  });
  click("btnDelete", [this] { deleteSelectedAccount(); });
  click("btnFind", [this] { setFindMode(true); });
  click("btnCancelFind", [this] { setFindMode(false); });
  for (const char* n : {"chkF1", "chkF2", "chkF3", "chkF4"})
    if (vcl::CheckBox* box = f.findCheckBox(n)) box->onCheckChanged = [this](vcl::Ctl*) { applyAccountsPage(); };
  if (vcl::Edit* find = f.findEdit("edtFind")) {
    find->onChange = [this](vcl::Ctl*) { applyAccountsPage(); };
    // Enter does nothing here; Escape leaves find mode.
    setDialogCloseHandler([] {}, [this] { setFindMode(false); }, find);
  }
  if (vcl::PopupMenu* menu = f.findPopupMenu("PPMembers")) {
    // The menu's state is worked out at each opening, so it follows the current selection and
    // rights. With no selection the rule gets a null account.
    menu->onPopup = [this, menu] {
      updateAccountButtons();
      const int index = selectedAccount();
      const AccountMenuState state =
          accountMenuState(controller_->caps(), index >= 0 ? &controller_->accounts()[size_t(index)] : nullptr,
                           room_.session().username);
      if (vcl::MenuItem* add = vcl::findMenuItem(menu->items, "Addaccount1")) add->Enabled = state.addEnabled;
      for (const char* n : {"DelAccount", "N1", "EDTAccount"})
        if (vcl::MenuItem* item = vcl::findMenuItem(menu->items, n)) item->Visible = state.editItemsVisible;
    };
    auto item = [menu](const char* name, std::function<void()> fn) {
      if (vcl::MenuItem* it = vcl::findMenuItem(menu->items, name))
        it->onClick = [fn = std::move(fn)](vcl::MenuItem*) { fn(); };
    };
    item("Addaccount1", [this] { editAccount(-1); });
    item("DelAccount", [this] { deleteSelectedAccount(); });
    item("EDTAccount", [this] {
      if (const int index = selectedAccount(); index >= 0) editAccount(index);
    });
  }
  // The page starts outside find mode, with the find panel and its list hidden.
  for (const char* n : {"pnlFind", "lvFind"})
    if (vcl::Ctl* c = f.findByName(n)) c->setVisible(false);
}

// Rebuilds the visible list from the accounts, the role boxes and the find text. It runs after a
// change to any of them.
void ManageWindow::applyAccountsPage() {
  vcl::Form& f = *form_;
  vcl::ListView* lv = shownAccountsList();
  if (!lv) return;
  const std::vector<ManageAccount>& accounts = controller_->accounts();
  // Counted over all accounts, before the filter, so ticking a role box does not change the
  // totals.
  const std::array<std::u16string, 5> counts = accountCountTexts(accounts);
  const char* const kCountLabels[] = {"lblT1C", "LblT2C", "lblT3C", "lblT4C", "lblTotal"};
  for (size_t i = 0; i < counts.size(); ++i) setLabel(f, kCountLabels[i], counts[i]);

  AccountFilter filter;
  const char* const kBoxes[] = {"chkF1", "chkF2", "chkF3", "chkF4"};
  for (size_t i = 0; i < 4; ++i)
    if (vcl::CheckBox* box = f.findCheckBox(kBoxes[i])) filter.roles[i] = box->checked;
  filter.findMode = findMode_;
  // The query is taken only in find mode; text left in the edit does not filter the normal list.
  if (vcl::Edit* find = f.findEdit("edtFind"); find && findMode_) filter.query = find->text();

  // The rows are virtual: the list asks for the cells it draws (see wireAccountsPage).
  rowToAccount = filteredAccountRows(accounts, filter);
  // The old selection is dropped because the same row number may now stand for another account,
  // which Edit or Delete would then act on. Item -1 addresses all rows.
  if (lv->hwnd) SendMessageW(lv->hwnd, LVM_SETITEMSTATE, WPARAM(-1), LPARAM(&kDeselect));
  lv->setRowCount(int(rowToAccount.size()));
  updateAccountButtons();
}

// Gives an index into the controller's accounts, not a row. No list, no selection or a row beyond
// the current mapping gives -1.
int ManageWindow::selectedAccount() const {
  vcl::ListView* lv = shownAccountsList();
  if (!lv) return -1;
  const int row = lv->selectedIndex();
  if (row < 0 || size_t(row) >= rowToAccount.size()) return -1;
  const int index = rowToAccount[size_t(row)];
  return index >= 0 && size_t(index) < controller_->accounts().size() ? index : -1;
}

void ManageWindow::updateAccountButtons() {
  if (vcl::Ctl* add = form_->findByName("btnAdd")) add->setEnabled(controller_->caps().canAccounts);
  // With nothing selected the index is -1, for which canEdit is false, so both buttons are
  // disabled.
  const bool editable = controller_->canEdit(selectedAccount());
  for (const char* n : {"btnEdit", "btnDelete"})
    if (vcl::Ctl* b = form_->findByName(n)) b->setEnabled(editable);
}

// An index of -1 opens the editor for a new account; any other index must pass canEdit.
void ManageWindow::editAccount(int index) {
  if (!controller_->caps().canAccounts) return;
  std::optional<ManageAccount> account;
  if (index >= 0) {
    if (!controller_->canEdit(index)) return;
    // A copy, because a reply handled while the editor is open can replace the controller's
    // accounts.
    account = controller_->accounts()[size_t(index)];
  }
  bool expired = false;
  const ManageCaps caps = controller_->caps();
  AccountEditorOptions options{&http_, editorShown, runDialog};
  // Counted as the window's modal: a release meanwhile waits for the editor to close.
  const bool saved =
      runModal([&] {
        return (runEditor ? runEditor(form_->hwnd, caps, account ? &*account : nullptr, expired)
                          : runAccountEditor(form_->hwnd, room_, caps, account, u"", expired, "", options))
                   ? 1
                   : 0;
      }) == 1;
  // The window or room may have begun closing while the editor ran; the controller is then left
  // alone.
  if (room_.closing() || closing) return;
  // An expired session comes before a save: a reload would only meet the same 401.
  if (expired)
    controller_->editorSessionExpired();
  else if (saved)
    controller_->reload();
}

void ManageWindow::deleteSelectedAccount() {
  const int index = selectedAccount();
  if (index < 0) return;
  controller_->deleteAccount(index);
}

// findMode_ is set first because shownAccountsList and the filter depend on it. Entering find mode
// starts with an empty query; leaving it brings back the full list under the role boxes.
void ManageWindow::setFindMode(bool on) {
  findMode_ = on;
  if (vcl::Ctl* c = form_->findByName("pnlFind")) c->setVisible(on);
  if (vcl::Ctl* c = form_->findByName("lvFind")) c->setVisible(on);
  if (vcl::Ctl* c = form_->findByName("lvMembers")) c->setVisible(!on);
  if (on)
    if (vcl::Edit* find = form_->findEdit("edtFind")) {
      find->setText(u"");
      find->setFocus();
    }
  form_->syncNatives();
  applyAccountsPage();
}

}  // namespace app
