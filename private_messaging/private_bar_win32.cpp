/*
 * Shows a strip for the private conversation in front and runs the dialog that adds a person to
 * it. refresh() drives the strip: it looks up the current tab, builds the controls on first need,
 * colours them, takes the wanted state from privateBarLayout and stops there if that is already on
 * screen. The shown members record the last state applied, so they have to change together with
 * the controls. The dialog works on the conversation that was current when it opened and hands its
 * result to PrivateGroups.
 */
#include "private_messaging/private_bar_win32.h"

#include <windows.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "base/text.h"
#include "graphics/color.h"
#include "graphics/font.h"
#include "private_messaging/private_groups.h"
#include "resources/language.h"
#include "room_chat/chat_view_win32.h"
#include "room_state/room_test_log_win32.h"
#include "room_window/private_tabs_win32.h"
#include "room_window/room_chat_win32.h"
#include "room_window/room_win32.h"
#include "shell/dialogs.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/tab_set.h"

namespace app {

namespace {

constexpr vcl::Color kBarColour = vcl::rgb(235, 244, 241);
constexpr vcl::Color kAccent = vcl::rgb(32, 111, 105);
constexpr vcl::Color kWhite = vcl::rgb(255, 255, 255);

bool arabic() { return uiLanguage == 1; }
std::u16string text(const char16_t* english, const char16_t* arabicText) { return arabic() ? arabicText : english; }

// The normal and pressed faces are the accent blended with white by different amounts, so one
// accent colour sets the whole button.
void colourButton(vcl::GlossyBtn* button, vcl::Color accent) {
  button->ColorFrame = accent;
  button->Color = vcl::blendColor(accent, kWhite, 80);
  button->ColorDown = vcl::blendColor(accent, kWhite, 55);
}

void styleButton(vcl::GlossyBtn* button, const std::u16string& caption) {
  button->SingleBorder = true;
  button->Flat = true;
  button->Glossy = false;
  button->ParentColor = false;
  colourButton(button, kAccent);
  button->TextAlign = vcl::TextAlignment::Center;
  button->ownFont = true;
  button->Font.height = -13;
  button->Font.color = vcl::rgb(32, 32, 32);
  button->setCaption(caption);
}

}  // namespace

PrivateBar::PrivateBar(RoomWin& room, PrivateGroups& groups, std::function<bool()> encrypted)
    : room_(room), groups_(groups), encrypted_(std::move(encrypted)) {}

// The buttons belong to the text-chat panel and can outlive this object. Their handlers capture
// this, so they are cleared to keep a later click from reaching a destroyed bar.
PrivateBar::~PrivateBar() {
  *alive_ = false;
  if (add_) add_->onClick = nullptr;
  if (leave_) leave_->onClick = nullptr;
}

// Safe to call on each refresh: it returns at once when the panel exists. The panel starts hidden,
// and refresh() shows it after the first layout.
void PrivateBar::create() {
  vcl::Panel* chatPanel = room_.pnlTextChat;
  if (!chatPanel || panel_) return;
  panel_ = vcl::addPanel(chatPanel, 0, 0, chatPanel->width(), 34);
  panel_->name = "pnlPrivateBar";
  panel_->BevelOuter = vcl::BevelCut::None;
  panel_->ShowCaption = false;
  panel_->ParentBackground = false;
  panel_->ParentColor = false;
  panel_->Color = kBarColour;
  panel_->Anchors = vcl::Anchor::Left | vcl::Anchor::Right | vcl::Anchor::Bottom;
  panel_->setVisible(false);
  add_ = vcl::addGlossyBtn(panel_, 4, 3, 136, 28);
  add_->name = "btnAddPerson";
  styleButton(add_, text(u" Add person", u" إضافة شخص للخاص"));
  add_->onClick = [this](vcl::Ctl*) { showAddPersonDialog(); };
  leave_ = vcl::addGlossyBtn(panel_, 144, 3, 96, 28);
  leave_->name = "btnLeaveGroup";
  styleButton(leave_, text(u"Leave group", u"مغادرة الخاص"));
  leave_->onClick = [this](vcl::Ctl*) {
    // The key is read at the click, so the button acts on the tab then in front. The prefix test
    // keeps it from closing a direct chat.
    const std::string key = room_.model.currentTab;
    if (key.starts_with(kGroupKeyPrefix) && room_.tabStrip) room_.tabStrip->close(key, true);
  };
  label_ = vcl::addLabel(panel_, 245, 3, 200, 28);
  label_->name = "lblPrivateBar";
  label_->AutoSize = false;
  label_->Transparent = true;
  label_->ellipsis = true;
  label_->Layout = vcl::TextLayout::Center;
  label_->Alignment = arabic() ? vcl::TextAlignment::Right : vcl::TextAlignment::Left;
  label_->ownFont = true;
  label_->Font.height = -13;
  if (room_.form) room_.form->nameMap["pnlPrivateBar"] = panel_;
}

// The room's desktop theme once it is known, else the bar's own colours.
void PrivateBar::applyColours() {
  if (!panel_) return;
  const PrivateBarColours c = privateBarColours(room_.themePalette);
  // coloured_ covers the first call: the remembered colours start at 0, which a black theme would
  // match, and the controls would then never be painted.
  if (coloured_ && c.bar == shownBar_ && c.frame == shownAccent_) return;
  coloured_ = true;
  shownBar_ = c.bar;
  shownAccent_ = c.frame;
  panel_->Color = c.bar;
  panel_->invalidate();
  for (vcl::GlossyBtn* b : {add_, leave_}) {
    if (!b) continue;
    b->ColorFrame = c.frame;
    b->Color = c.face;
    b->ColorDown = c.down;
    b->invalidate();
  }
}

void PrivateBar::refresh() {
  if (room_.loop.closing || !room_.pnlTextChat) return;
  ChatView* view = room_.chat ? room_.chat->view : nullptr;
  const PrivateTab* tab = room_.model.currentTab.empty() ? nullptr : room_.model.findPrivateTab(room_.model.currentTab);
  // Nothing is built until a private tab first comes to the front. Once the panel exists, a
  // missing tab has to go on, because that is how the bar gets hidden.
  if (!tab && !panel_) return;
  create();
  applyColours();
  const int chatLeft = view ? view->left() : 0;
  const int chatWidth = view ? view->width() : room_.pnlTextChat->width();
  // The height is the bar's; its place above the composer, and the chat's height, are the
  // composer layout's, which any later layout of the composer keeps.
  int bottom = room_.pnlTextChat->height();
  const PrivateBarLayout bar = privateBarLayout(tab, encrypted_ && encrypted_(), chatLeft, chatWidth, bottom, arabic());
  const std::string key = tab ? tab->key : std::string();
  // Left edge and width count only while the bar shows; a hidden bar need not follow the chat
  // view's size. Whatever can change on screen must be part of this test, or the change is skipped
  // until something else differs.
  const bool same = bar.visible == panel_->Visible && key == shownKey_ && bar.label == shownLabel_ &&
                    bar.showAdd == shownAdd_ && bar.showLeave == shownLeave_ &&
                    (!bar.visible || (panel_->left() == bar.left && panel_->width() == bar.width));
  if (same) return;
  shownKey_ = key;
  shownLabel_ = bar.label;
  shownAdd_ = bar.showAdd;
  shownLeave_ = bar.showLeave;
  if (bar.visible) {
    // Where the composer's layout puts it (above the composer bar); its buttons as wide as their
    // captions need, the label after them.
    panel_->setBounds(bar.left, panel_->top(), bar.width, bar.height);
    // x is the left edge of the next button, and stays at 4 when neither is shown.
    int x = 4;
    for (auto [button, shown, least] : {std::tuple{add_, bar.showAdd, 136}, std::tuple{leave_, bar.showLeave, 96}}) {
      button->setVisible(shown);
      if (!shown) continue;
      // The width grows with the caption but never drops below the minimum: a 120-pixel caption
      // gives 144 for the first button, so the second starts at 4 + 144 + 4 = 152.
      const int w = std::max(least, vcl::measureText(button->Caption, button->Font.handle()).width + 24);
      button->setBounds(x, 3, w, 28);
      x += w + 4;
    }
    // With both buttons at their minimum widths x ends at 4 + 140 + 100 = 244 and the label starts
    // at 245, as in create(). Without buttons it starts at 8.
    const int labelX = x > 4 ? x + 1 : 8;
    // The floor of 20 keeps the width positive when the buttons fill a narrow bar.
    label_->setBounds(labelX, 3, std::max(20, bar.width - labelX - 8), 28);
    label_->setText(bar.label);
    panel_->bringToFront();
  }
  // Visibility is set before the composer layout runs, since that layout makes room for the bar;
  // the chat view is relaid last, once its height is settled.
  panel_->setVisible(bar.visible);
  if (room_.chat) room_.chat->layoutComposer();
  panel_->invalidate();
  if (view) view->relayout();
  roomTestLog(bar.visible ? "private bar " + key + (bar.showLeave ? " leave" : "") + (bar.showAdd ? " add" : "")
                          : std::string("private bar hidden"));
}

void PrivateBar::showAddPersonDialog() {
  // Copied now because the current tab may change while the dialog is open; the person must join
  // the conversation the dialog was opened for.
  const std::string key = room_.model.currentTab;
  if (room_.loop.closing || room_.leaveRequested() || !room_.form) return;
  // No value means that nobody can be added to this conversation, so no dialog opens; an empty set
  // would still open it.
  std::optional<std::set<std::string>> excluded = groups_.addPersonExclusions(key);
  if (!excluded) return;

  // The form and the state its handlers capture by reference are locals here. That holds because
  // the modal call returns before they go out of scope.
  vcl::Form form;
  if (!vcl::prepareAlertForm(form, room_.form->hwnd, text(u"Add person to private chat", u"إضافة شخص للخاص"),
                             vcl::AlertKind::Message))
    return;
  form.setClientSize(420, 402);
  // The alert template's own controls make way for the search box and list. Its Cancel button
  // still serves as the pattern for the two buttons below.
  for (const char* name : {"mmoMsg", "btnbar", "I1", "I2", "I3", "I4", "I5"})
    if (vcl::Ctl* c = form.findByName(name)) c->setVisible(false);
  vcl::Edit* search = vcl::addEdit(&form, 14, 59, 392, 28);
  search->TextHint = text(u"Search by name", u"ابحث عن اسم المستخدم");
  auto* list = vcl::addControl<vcl::ListView>(&form, 14, 96, 392, 242);
  list->viewStyle = vcl::ListViewStyle::Report;
  list->RowSelect = true;
  list->ShowColumnHeaders = false;
  list->columns = {{u"", 365, arabic() ? vcl::TextAlignment::Right : vcl::TextAlignment::Left}};
  if (vcl::ImageList* avatars = room_.form->findImageList("Avatars")) list->setImageLists(avatars, avatars);
  vcl::GlossyBtn* templateButton = form.findGlossyBtn("btnCancel");
  vcl::GlossyBtn* cancel = templateButton ? vcl::cloneGlossyButton(templateButton, &form, 14, tr(u"Cancel"))
                                          : vcl::addGlossyBtn(&form, 14, 354, 186, 30);
  vcl::GlossyBtn* confirm = templateButton ? vcl::cloneGlossyButton(templateButton, &form, 218, u"")
                                           : vcl::addGlossyBtn(&form, 218, 354, 188, 30);
  // Position and caption are set again so that cloned and plainly made buttons end up alike.
  cancel->setBounds(14, 354, 186, 30);
  cancel->setCaption(tr(u"Cancel"));
  confirm->setBounds(218, 354, 188, 30);
  confirm->setCaption(text(u"Add", u"إضافة"));
  confirm->setEnabled(false);

  std::string chosen;
  // Runs parallel to the list rows: row 2 shows the user whose id is ids[2], so both must be
  // cleared and filled together.
  std::vector<std::string> ids;
  // Each change of the search text rebuilds the rows, so the old choice is dropped and Add is
  // disabled; otherwise a person no longer listed could be added.
  auto refill = [&] {
    chosen.clear();
    ids.clear();
    list->clear();
    confirm->setEnabled(false);
    for (const RoomUser* u : groups_.addPersonCandidates(room_.model.users, *excluded, search->text())) {
      list->addItem(u->displayName, u->avatar);
      ids.push_back(u->id);
    }
  };
  search->onChange = [&](vcl::Ctl*) { refill(); };
  list->onItemSelected = [&](vcl::ListView*, int item) {
    // Ignores a notification without a valid row, such as -1, before it is used as an index.
    if (item < 0 || size_t(item) >= ids.size()) return;
    chosen = ids[size_t(item)];
    confirm->setEnabled(true);
  };
  cancel->onClick = [&form](vcl::Ctl*) { form.endModal(0); };
  confirm->onClick = [&form, &chosen](vcl::Ctl*) {
    if (!chosen.empty()) form.endModal(1);
  };
  form.onFormKeyDown = [&form](int k) {
    if (k != VK_ESCAPE) return false;
    form.endModal(0);
    return true;
  };
  // Fills the list with the search box still empty, before the dialog is first shown.
  refill();
  roomTestLog("add person dialog " + std::to_string(ids.size()));
  // Test runs act on the dialog once its modal loop runs.
  constexpr unsigned kShownMessage = WM_APP + 77;
  // Outside a test run the pick stays empty, so testPick alone cannot make the dialog choose by
  // itself.
  const std::u16string pick = roomTestLogActive() ? testPick : std::u16string();
  if (!pick.empty() || onDialogShown) {
    // The work is posted rather than done in onShow, so that endModal is called from inside the
    // running loop.
    form.onShow = [&form] {
      if (form.hwnd) PostMessageW(form.hwnd, kShownMessage, 0, 0);
    };
    form.onMessage = [&, pick](unsigned msg, vcl::WParam, vcl::LParam, vcl::LResult&) {
      if (msg != kShownMessage) return false;
      // The self-test hook takes precedence: when it is set, the named pick is not looked for.
      if (onDialogShown) {
        onDialogShown(form);
        return true;
      }
      // Goes through the rows in order and takes the first user with that display name, so of two
      // with the same name the upper one is chosen. An id that the room no longer knows is passed
      // over.
      for (int i = 0; i < int(ids.size()); ++i)
        if (const RoomUser* u = room_.model.findUser(ids[size_t(i)]); u && u->displayName == pick) {
          list->selectItem(i);
          chosen = ids[size_t(i)];
          form.endModal(1);
          return true;
        }
      roomTestLog("add person dialog: nobody named " + utf16ToUtf8(pick));
      form.endModal(0);
      return true;
    };
  }
  // The room can begin to close or leave while the dialog is open, so those conditions are tested
  // again before anyone is added.
  const int result = room_.runDialogModal(form);
  std::weak_ptr<bool> alive = alive_;
  if (alive.expired() || !*alive.lock() || result != 1 || chosen.empty() || room_.loop.closing ||
      room_.leaveRequested())
    return;
  roomTestLog("add person " + chosen + " to " + key);
  groups_.addChosenPerson(key, chosen);
}

}  // namespace app
