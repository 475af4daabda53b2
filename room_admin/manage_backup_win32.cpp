// The backup page of the management window: its controls over the backup page's state machine.
#include "base/text.h"
#include "room_admin/backup_page.h"
#include "room_admin/manage_window_win32.h"
#include "shell/dialogs.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace app {

// Passes the page's requests on to the form's controls, found by name at each call. A control that
// is absent is skipped, a missing list reports no selection and a missing edit gives an empty
// description.
class ManageWindow::BackupFace final : public BackupView {
 public:
  explicit BackupFace(ManageWindow& w) : w_(w) {}

  // Rows are added in the order given, which must stay so: BackupPage uses the row number as an
  // index into its ids. Sorting the list here would restore the wrong backup.
  void setBackupRows(const std::vector<BackupRow>& rows) override {
    vcl::ListView* lv = w_.form_->findListView("lvBackup");
    if (!lv) return;
    lv->clear();
    for (const BackupRow& r : rows) {
      const int item = lv->addItem(r.description, -1);
      lv->setSubItemText(item, 1, r.master);
      lv->setSubItemText(item, 2, utf8ToUtf16(r.id));
      lv->setSubItemText(item, 3, r.createdAt);
    }
  }
  int selectedBackupRow() const override {
    vcl::ListView* lv = w_.form_->findListView("lvBackup");
    return lv ? lv->selectedIndex() : -1;
  }
  // The create state drives both the page's New Backup and the editor's own button, so a pending
  // request blocks a second submit from the open editor.
  void setBackupButtons(bool create, bool restore) override {
    for (const char* n : {"btnNewBackup", "btnOKBK"})
      if (vcl::Ctl* b = w_.form_->findByName(n)) b->setEnabled(create);
    if (vcl::Ctl* b = w_.form_->findByName("btnRestoreBackup")) b->setEnabled(restore);
  }
  void showBackupEditor(bool show) override {
    vcl::Form& f = *w_.form_;
    // The native list would cover the editor.
    if (vcl::Ctl* lv = f.findByName("lvBackup")) lv->setVisible(!show);
    if (vcl::Ctl* editor = f.findByName("pnlBK")) {
      editor->setVisible(show);
      if (show) editor->bringToFront();
    }
    f.syncNatives();
    // Done after syncNatives, so the edit's native window has followed the panel before it takes
    // the focus. Selecting all lets typing replace a text kept from a cancelled or failed attempt.
    if (vcl::Edit* e = f.findEdit("txtbkname"); show && e && e->hwnd) {
      SetFocus(e->hwnd);
      SendMessageW(e->hwnd, EM_SETSEL, 0, -1);
    }
  }
  std::u16string backupDescription() const override {
    vcl::Edit* e = w_.form_->findEdit("txtbkname");
    return e ? e->text() : std::u16string();
  }
  void clearBackupDescription() override {
    if (vcl::Edit* e = w_.form_->findEdit("txtbkname")) e->setText(u"");
  }
  void showBackupMessage(std::u16string title, std::u16string text) override {
    // A set hook replaces the dialog and gets one string: title, line break, text, or the text
    // alone when the title is empty.
    if (w_.messageHook) {
      w_.messageHook(title.empty() ? text : title + u"\n" + text);
      return;
    }
    // Run through runModal so the window counts this dialog as its modal.
    w_.runModal([&] {
      vcl::showMessageDialog(w_.form_->hwnd, text, title);
      return 0;
    });
  }
  void showBackupToast(std::u16string text) override { w_.showToast(std::move(text)); }

 private:
  ManageWindow& w_;
};

void ManageWindow::wireBackupPage() {
  vcl::Form& f = *form_;
  // The face is made before the page, which keeps a reference to it.
  backupFace_ = std::make_unique<BackupFace>(*this);
  backup_ = std::make_unique<BackupPage>(
      room_, http_, *backupFace_, controller_->clock(), [this] { controller_->reload(); },
      [this] { controller_->editorSessionExpired(); });
  backup_->setPrimaryMaster(controller_->parsed().isPrimaryMaster);

  if (vcl::ListView* lv = f.findListView("lvBackup")) {
    // Column 2 holds the backup's id and gets width 0, so it is not visible. A form with fewer
    // columns gets just the widths that fit.
    static constexpr int kWidths[] = {400, 140, 0, 140};
    for (int c = 0; c < 4; ++c)
      if (size_t(c) < lv->columns.size()) lv->setColumnWidth(c, kWidths[c]);
    lv->onSelectionChanged = [this](vcl::ListView*) { backup_->selectionChanged(); };
    lv->onCellStyle = [](int item, int, vcl::Color&, vcl::Color& background, bool&) {
      // Stripes the rows: 0, 2 and 4 are light grey, 1 and 3 white.
      background = item % 2 == 0 ? vcl::rgb(0xF6, 0xF6, 0xF6) : vcl::rgb(0xFF, 0xFF, 0xFF);
      return true;
    };
  }
  if (vcl::Ctl* editor = f.findByName("pnlBK")) editor->setVisible(false);
  if (vcl::Edit* e = f.findEdit("txtbkname")) {
    // The limit is set on the control and, if its native window already exists, sent to that as
    // well.
    e->MaxLength = int(kBackupDescriptionLimit);
    if (e->hwnd) SendMessageW(e->hwnd, EM_LIMITTEXT, WPARAM(kBackupDescriptionLimit), 0);
    // Enter submits like the Backup button; Escape closes like Cancel, which is ignored while a
    // request is pending.
    setDialogCloseHandler([this] { backup_->create(); }, [this] { backup_->closeEditor(false); }, e);
  }
  if (vcl::Ctl* b = f.findByName("btnNewBackup")) {
    b->setEnabled(controller_->parsed().isPrimaryMaster);
    b->onClick = [this](vcl::Ctl*) { backup_->openEditor(); };
  }
  if (vcl::Ctl* b = f.findByName("btnOKBK")) b->onClick = [this](vcl::Ctl*) { backup_->create(); };
  if (vcl::Ctl* b = f.findByName("btnCancel2")) b->onClick = [this](vcl::Ctl*) { backup_->closeEditor(false); };
  if (vcl::Ctl* b = f.findByName("btnRestoreBackup")) {
    // Nothing is selected yet; selectionChanged enables it later.
    b->setEnabled(false);
    b->onClick = [this](vcl::Ctl*) { backup_->restore(); };
  }
}

void ManageWindow::applyBackupPage() {
  if (!backup_) return;
  // The rights may have changed with the reload, and apply() decides by this flag whether to
  // request the list or empty it.
  backup_->setPrimaryMaster(controller_->parsed().isPrimaryMaster);
  backup_->apply();
}

}  // namespace app
