/*
 * Runs the account dialog from loading its form to the reply of its POST. The form is first
 * widened for long captions and mirrored for Arabic, then filled from AccountEditorModel, and the
 * event handlers are attached last. Role changes go through the model, which then refills the
 * boxes; the user's ticks stay in the controls until submit reads them. Handlers and reply share
 * the locals of runAccountEditor by reference, so a shared alive flag guards the calls that may
 * arrive after it has returned.
 */
#include "room_admin/account_editor_win32.h"

#include <algorithm>
#include <functional>

#include "base/secure_wipe.h"
#include "base/text.h"
#include "core/error_texts.h"
#include "core/net_client.h"
#include "graphics/font.h"
#include "resources/language.h"
#include "room_admin/manage_layout.h"
#include "room_admin/manage_window_win32.h"
#include "room_window/room_win32.h"
#include "shell/dialogs.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace app {
namespace {

std::u16string resourceOr(const char* name, std::u16string_view english) {
  std::u16string text = resourceString(name);
  return text.empty() ? tr(english) : text;
}

// Splits a 0xRRGGBB value into its bytes: 0x379AFF gives 0x37, 0x9A and 0xFF.
vcl::Color colourOfRole(int code) {
  const uint32_t rgb = roleColour(code);
  return vcl::rgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Turns the distance from the parent's left edge into the distance from its right edge: in a
// parent 300 wide, a control 80 wide at 10 moves to 210. A second call puts it back, so each
// control must be mirrored once.
void mirror(vcl::Ctl* c) {
  if (!c || !c->parent) return;
  c->setBounds(c->parent->width() - c->left() - c->width(), c->top(), c->width(), c->height());
}

// Positions are computed from the parents' current widths, so the dialog must already have its
// final width.
void mirrorLayout(vcl::Form& f) {
  for (const char* n :
       {"Label1", "Label2", "Label3", "Label8", "btnTypes", "lstTPE", "chkLK", "Panel3", "pnl1", "pnlPass", "Panel1"})
    mirror(f.findByName(n));
  for (const char* n : {"pnl1", "pnlPass", "Panel1"})
    if (vcl::Ctl* p = f.findByName(n))
      for (auto& child : p->children) {
        // Bounds are relative to the parent, so moving a panel does not mirror what is inside it.
        // Two levels of children are turned here.
        mirror(child.get());
        for (auto& inner : child->children) mirror(inner.get());
      }
  for (const char* n : {"Label1", "Label2", "Label3", "Label8"})
    if (vcl::Label* l = f.findLabel(n)) {
      // The right edge is held while the label takes the width of its caption: a label from 200 to
      // 280 whose caption needs 50 ends up at 230.
      const int right = l->left() + l->width();
      l->AutoSize = true;
      l->autoSize();
      l->setBounds(right - l->width(), l->top(), l->width(), l->height());
    }
  auto rtlBox = [](vcl::CheckBox* box) {
    if (!box) return;
    box->rightToLeft = true;
    box->boxRight = true;
    box->invalidate();
  };
  if (vcl::Ctl* p3 = f.findByName("Panel3"))
    for (auto& child : p3->children) {
      mirror(child.get());
      rtlBox(dynamic_cast<vcl::CheckBox*>(child.get()));
    }
  rtlBox(f.findCheckBox("chkLK"));
  for (const char* n : {"txtName", "txtPass", "txtTPE"})
    if (vcl::Edit* e = f.findEdit(n)) {
      e->Alignment = vcl::TextAlignment::Right;
      if (e->hwnd) {
        // The styles are changed on the existing window. SWP_FRAMECHANGED below makes Windows
        // apply them, and the other flags keep its place, size and stacking order.
        SetWindowLongW(e->hwnd, GWL_STYLE, GetWindowLongW(e->hwnd, GWL_STYLE) | ES_RIGHT);
        SetWindowLongW(e->hwnd, GWL_EXSTYLE, GetWindowLongW(e->hwnd, GWL_EXSTYLE) | WS_EX_RTLREADING);
        SetWindowPos(e->hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
      }
    }
  if (vcl::ListView* lv = f.findListView("lstTPE"); lv && !lv->columns.empty())
    lv->columns[0].alignment = vcl::TextAlignment::Right;
}

// The permission boxes stand in two columns of the form's width; a caption longer than its column
// (Arabic) widens both columns and the dialog with them, up to 180 pixels a column.
void fitPermissionColumns(vcl::Form& f) {
  vcl::Ctl* p3 = f.findByName("Panel3");
  if (!p3) return;
  // The largest left position among the boxes identifies the right column when the boxes are
  // placed again at the end.
  int formColumn = 0, widest = 0, rightColumnLeft = 0;
  for (auto& child : p3->children)
    if (auto* box = dynamic_cast<vcl::CheckBox*>(child.get())) {
      formColumn = std::max(formColumn, box->width());
      rightColumnLeft = std::max(rightColumnLeft, box->left());
      widest = std::max(widest, vcl::measureText(box->Caption, box->effectiveFont().handle()).width);
    }
  const int column = fittedColumnWidth(formColumn, widest, 22, 180);
  // The growth of one column. If 130 is fitted to 150, the shift is 20 and the dialog becomes 40
  // wider; without growth the form's layout stays as it is.
  const int shift = column - formColumn;
  if (shift <= 0) return;

  // Spanning controls grow with the dialog and those on its right half move with its right edge.
  const int oldWidth = f.width();
  // Sorts controls by where they stand. In a parent 300 wide, one from 10 to 290 spans and is
  // anchored on both sides, one from 200 to 280 follows the right edge, and one from 20 to 140
  // stays put.
  std::function<void(vcl::Ctl*)> anchor = [&](vcl::Ctl* parent) {
    const int pw = parent->width();
    for (auto& child : parent->children) {
      vcl::Ctl* c = child.get();
      // Controls with an alignment or anchors of their own already have a rule for resizing, which
      // is kept.
      if (c->Align != vcl::Align::None || c->Anchors != (vcl::Anchor::Left | vcl::Anchor::Top)) continue;
      const int right = c->left() + c->width();
      if (c->left() <= 14 && right >= pw - 14 && c->width() > pw / 2) {
        c->Anchors = vcl::Anchor::Left | vcl::Anchor::Top | vcl::Anchor::Right;
        // A stretched parent needs its children sorted as well. Panel3 is left out because its
        // boxes are placed by hand below.
        if (c != p3) anchor(c);
      } else if (c->left() > 14 && right > pw / 2) {
        c->Anchors = vcl::Anchor::Top | vcl::Anchor::Right;
      }
    }
  };
  anchor(&f);
  // The anchors have to be set before this resize, since they decide how the controls follow it.
  f.setClientSize(oldWidth + 2 * shift, f.height());
  f.realignTree();
  // Both columns get the new width, but only the right one moves, by the growth of the left one.
  for (auto& child : p3->children)
    if (auto* box = dynamic_cast<vcl::CheckBox*>(child.get()))
      box->setBounds(box->left() == rightColumnLeft ? box->left() + shift : box->left(), box->top(), column,
                     box->height());
}

}  // namespace

// Returns false without showing the dialog when the room is closing, the form does not load or a
// needed control is missing. sessionExpired is written only on a 401, so the caller must set it to
// false beforehand.
bool runAccountEditor(HWND owner, RoomPort& room, const ManageCaps& caps, std::optional<ManageAccount> account,
                      std::u16string proposedName, bool& sessionExpired, std::string targetSessionId,
                      const AccountEditorOptions& options) {
  if (room.closing()) return false;
  vcl::Form form;
  if (!form.loadFromPack("TFRMADDUSER", owner)) return false;
  const bool editing = account.has_value();
  bindDialogTitleBar(&form, "Image2", "");
  const std::u16string title = editing ? resourceOr("UnitManage_rsEdUSR", u"Edit Account")
                                       : resourceOr("UnitManage_rsAdUSR", u"Add New Account");
  if (vcl::Label* l = form.findLabel("lblTitle")) l->setText(title);
  form.Caption = title;
  if (vcl::Ctl* l = form.findByName("Label4")) l->setVisible(false);

  vcl::Edit* name = form.findEdit("txtName");
  vcl::Edit* pass = form.findEdit("txtPass");
  vcl::Edit* typeText = form.findEdit("txtTPE");
  vcl::GlossyBtn* types = form.findGlossyBtn("btnTypes");
  vcl::ListView* roleList = form.findListView("lstTPE");
  vcl::GlossyBtn* ok = form.findGlossyBtn("btnOK");
  vcl::GlossyBtn* cancel = form.findGlossyBtn("btnCancel");
  // The handlers below use these pointers unchecked. The lock box may be absent and is tested at
  // each use.
  if (!name || !pass || !typeText || !types || !roleList || !ok || !cancel) return false;
  vcl::CheckBox* lock = form.findCheckBox("chkLK");

  AccountEditorModel model(caps, account);
  // Widening comes first: mirroring depends on the final widths, and the anchoring rules expect
  // the left-to-right layout.
  fitPermissionColumns(form);
  if (uiLanguage == 1) mirrorLayout(form);

  // Fixed layout in both languages.
  const bool ar = uiLanguage == 1;
  if (vcl::Ctl* p1 = types->parent) {
    // The button takes 24 pixels at one end and the text the rest. In a panel 200 wide the button
    // starts at 176 and the text runs from 7 to 172; in Arabic the button starts at 0 and the text
    // runs from 28 to 193.
    types->setBounds(ar ? 0 : p1->width() - 24, 0, 24, p1->height());
    typeText->setBounds(ar ? 28 : 7, 3, p1->width() - 35, 18);
  }
  for (vcl::Edit* e : {name, pass}) e->setBounds(e->left(), 3, e->width(), 18);
  for (const char* n : {"CheckBox13", "CheckBox14"})
    if (vcl::CheckBox* b = form.findCheckBox(n)) {
      b->ownFont = true;
      b->Font = b->effectiveFont();
      b->Font.color = vcl::rgb(0, 0, 0);
    }
  if (vcl::Label* l2 = form.findLabel("Label2")) {
    l2->AutoSize = true;
    l2->autoSize();
    l2->setBounds(l2->left() - 3, l2->top(), l2->width() + 6, l2->height() + 2);
  }

  // Initial values.
  for (int code : model.roles()) roleList->addItem(roleDisplayName(code), -1);
  // Row i of the list stands for roles()[i], here and in onItemSelected, so the rows must be added
  // in that order and not sorted.
  roleList->onCellStyle = [&model](int item, int, vcl::Color& text, vcl::Color&, bool& bold) {
    if (item < 0 || size_t(item) >= model.roles().size()) return false;
    const int code = model.roles()[size_t(item)];
    text = colourOfRole(code);
    bold = roleIsBold(code);
    return true;
  };
  roleList->setVisible(false);
  auto showRole = [&] {
    typeText->setText(roleDisplayName(model.role()));
    typeText->Font.color = colourOfRole(model.role());
    typeText->ownFont = true;
    typeText->applyFont();
    typeText->invalidate();
  };
  typeText->setReadOnly(true);
  showRole();
  name->setText(editing ? utf8ToUtf16(account->username) : proposedName);
  // The save body identifies the account by its username alone, so an edit must not change it.
  name->setReadOnly(editing);
  name->MaxLength = kMaxAccountNameChars;
  pass->MaxLength = kMaxAccountPasswordChars;
  // EM_LIMITTEXT restricts what the user types, not text set by code, so checkAccountInput still
  // tests the name's length.
  if (name->hwnd) SendMessageW(name->hwnd, EM_LIMITTEXT, kMaxAccountNameChars, 0);
  if (pass->hwnd) SendMessageW(pass->hwnd, EM_LIMITTEXT, kMaxAccountPasswordChars, 0);
  if (lock) lock->setChecked(editing && account->machineLock, false);
  if (editing) ok->setCaption(resourceOr("UnitManage_rsEdt", u"Edit"));

  // Overwrites the ticks with the model's state. Ticks the user made are not stored in the model,
  // so choosing a role drops them.
  auto refreshBoxes = [&] {
    for (char x : kPermissionLetters) {
      vcl::CheckBox* box = form.findCheckBox(std::string(letterCheckBoxName(x)));
      if (!box) continue;
      const PermissionBox b = model.box(x);
      box->setEnabled(b.enabled);
      box->setChecked(b.checked, false);
    }
  };
  refreshBoxes();

  // Events.
  types->onClick = [&](vcl::Ctl*) {
    roleList->setVisible(!roleList->Visible);
    if (roleList->Visible) roleList->bringToFront();
    form.syncNatives();
  };
  form.onAnyMouseDown = [&](vcl::Ctl* target) {
    // The types button is exempt because its own click toggles the list: hiding it on mouse down
    // would make that click open it again.
    if (target != roleList && target != types && roleList->Visible) {
      roleList->setVisible(false);
      form.syncNatives();
    }
  };
  roleList->onItemSelected = [&](vcl::ListView*, int item) {
    if (item < 0 || size_t(item) >= model.roles().size()) return;
    // The model changes first, since showRole and refreshBoxes both read the role from it.
    model.chooseRole(size_t(item));
    showRole();
    roleList->setVisible(false);
    form.syncNatives();
    refreshBoxes();
  };
  // Each edit's strip is blue while the edit has the keyboard focus.
  const std::pair<vcl::Edit*, const char*> strips[] = {{name, "pnl2"}, {pass, "pnl4"}, {typeText, "Panel2"}};
  for (const auto& [edit, stripName] : strips) {
    vcl::Ctl* strip = form.findByName(stripName);
    if (!strip) continue;
    edit->onFocusIn = [strip](vcl::Ctl*) {
      strip->Color = vcl::rgb(0x37, 0x9A, 0xFF);
      strip->invalidate();
    };
    edit->onFocusOut = [strip](vcl::Ctl*) {
      strip->Color = vcl::rgb(0xE2, 0xE2, 0xE2);
      strip->invalidate();
    };
  }

  // Copied into the reply handler and the posted onShown call. Once it is expired, they return
  // before touching the locals they hold by reference.
  net::AliveFlag alive = std::make_shared<bool>(true);
  // Allows one POST at a time. submit is also given to the edits' handlers, so disabling the OK
  // button would not be enough.
  bool inFlight = false;
  // Message boxes over the dialog run in the room's modal scope too.
  auto message = [&room, &form](const std::u16string& text, const std::u16string& title) {
    room.runModal([&] {
      vcl::showMessageDialog(form.hwnd, text, title);
      return 0;
    });
  };
  auto submit = [&] {
    if (inFlight) return;
    const std::u16string typed = name->text();
    std::u16string password16 = pass->text();
    const AccountInputError error = checkAccountInput(typed, password16, editing);
    if (error != AccountInputError::None) {
      secureWipe(password16);
      message(accountInputErrorText(error), {});
      return;
    }
    std::array<bool, 15> checked{};
    for (size_t j = 0; j < kPermissionLetters.size(); ++j) {
      vcl::CheckBox* box = form.findCheckBox(std::string(letterCheckBoxName(kPermissionLetters[j])));
      // A missing or disabled box counts as unticked, so its letter is sent as denied if the role
      // has it.
      checked[j] = box && box->checked && box->Enabled;
    }
    AccountSubmit s;
    s.sessionId = room.session().sessionId;
    s.editing = editing;
    s.name = typed;
    // The password passes from UTF-16 to UTF-8 to the SecretString, and each plain copy is wiped
    // as soon as the next one exists.
    std::string password8 = utf16ToUtf8(password16);
    secureWipe(password16);
    s.password = ivra::SecretString(std::string_view(password8));
    secureWipe(password8);
    s.targetSessionId = targetSessionId;
    s.proposedName = proposedName;
    s.roleCode = model.role();
    s.denied = model.deniedToSend(checked);
    s.machineLock = lock && lock->checked;
    std::string body = accountSaveBody(s);
    // Set before the post, so that the reply, which clears it, cannot come first.
    inFlight = true;
    ok->setEnabled(false);
    ManageHttp& http = options.http ? *options.http : netManageHttp();
    http.post(kManageAccountsPath, body, alive, [&, alive](const net::Reply& reply) {
      // Must stay the first test: after the dialog has ended, everything captured by reference is
      // gone.
      if (!alive || !*alive) return;
      inFlight = false;
      ok->setEnabled(true);
      if (reply.ok()) {
        vcl::showToast(editing ? resourceOr("UnitMain_rsMedtOK", u"Member Edit Done")
                               : resourceOr("UnitMain_rsMaddOK", u"Member Add Done"));
        // Result 1 is what makes runAccountEditor return true. A 401 closes the dialog with 0,
        // while other errors leave it open with the input intact for another try.
        form.endModal(1);
      } else if (reply.status == 401) {
        sessionExpired = true;
        form.endModal(0);
      } else {
        message(errorText(reply.errorCode()), resourceOr("UnitAddUser_rsErrAU", u"Error Adding User"));
      }
    });
    // The body contains the password in plain text, so this copy is cleared as soon as post
    // returns.
    secureWipe(body);
  };
  auto cancelNow = [&] { form.endModal(0); };
  setDialogCloseHandler(submit, cancelNow, name);
  setDialogCloseHandler(submit, cancelNow, pass);
  ok->onClick = [&](vcl::Ctl*) { submit(); };
  cancel->onClick = [&](vcl::Ctl*) { cancelNow(); };

  form.onShow = [&] {
    (editing ? pass : name)->setFocus();
    // Run inside the modal loop, once the dialog is up.
    if (options.onShown)
      net::postToUi([shown = options.onShown, &form, alive] {
        // The posted call may run after the dialog has ended, when form no longer exists.
        if (alive && *alive) shown(form);
      });
  };
  hookPreviewPage(form, true);  // after onShow, which it chains: a preview run pictures it once shown
  form.realignTree();
  hookPreviewPage(form, true);
  const int result = options.runDialog ? options.runDialog(form, owner)
                                       : room.runModal([&form, owner] { return form.showModal(owner); });
  // Has to happen before the locals go out of scope, because a reply may still be on its way.
  expireAliveFlag(alive);
  // The typed password leaves no copy in the edit's window.
  if (pass->hwnd) {
    std::u16string blank;
    pass->setText(blank);
  }
  return result == 1;
}

}  // namespace app
