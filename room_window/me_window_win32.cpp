/*
 * Runs a room's modeless personal settings window, with at most one registered controller per room
 * in a shared map. Opening builds the form, adds controls the resource lacks and copies the
 * current choices into draft fields, which the handlers edit. OK gathers the drafts and
 * checkboxes, applies them and closes; audio levels and devices change the room's settings
 * immediately instead. Closing hides the form, expires the alive flag and leaves the release to a
 * posted call, so that the handler that asked for it can return on a live object.
 */
#include "room_window/me_window_win32.h"

#include <windows.h>

#include <commdlg.h>

#include <algorithm>
#include <map>

#include "base/text.h"
#include "core/display_texts.h"
#include "core/error_texts.h"
#include "core/net_client.h"
#include "login/login_protocol.h"
#include "resources/language.h"
#include "room_dialogs/audio_levels.h"
#include "room_dialogs/me_window_model.h"
#include "room_dialogs/option_boxes.h"
#include "room_window/audio_panel_win32.h"
#include "room_window/font_panel_win32.h"
#include "room_window/room_win32.h"
#include "shell/dialogs.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/tab_set.h"
#include "toolkit/track_bar.h"

namespace app {

namespace {

// The room window's Me controller (the map the room's teardown and a second open consult).
std::map<const RoomWin*, std::shared_ptr<GeneralProfile>>& meWindows() {
  // The key is a bare room pointer used for lookup, so an entry must be removed before its room
  // goes away; closeMeWindow does that.
  static std::map<const RoomWin*, std::shared_ptr<GeneralProfile>> map;
  return map;
}

// The colour dialog requires 16 entries and writes the user's custom colours back here, so they
// are shared by the rooms and last until the program ends.
COLORREF gCustomColours[16] = {};

// Hidden does not mean unused: build still takes the check pictures from chkd and nchk, and
// showRights makes P4 visible again.
const char* const kHiddenAtBuild[] = {"o1",       "o2",   "o3",   "o4",    "o5",       "o6",
                                      "chknpvt",  "chkd", "nchk", "edtP8", "etNameBG", "Label13",
                                      "lblNoAVT", "P2",   "P3",   "P4",    "pnlMod"};
// The row number is the status value sent to the server, so the order matters: opCar is 6 and
// opPlane is 7. The first name of a pair is the picture that shows the mark, the second its label,
// and both are clickable.
const char* const kStatusNames[kStatusCount][2] = {{"op1", "Label1"},   {"op2", "Label2"},      {"op3", "Label3"},
                                                   {"op4", "Label4"},   {"op5", "Label5"},      {"op6", "Label7"},
                                                   {"opCar", "lblCar"}, {"opPlane", "lblPlane"}};

bool isArabicUi() { return uiLanguage == 1; }

// WaveInBar is the speaker and WaveOutBar the microphone in this form (their hints say so).
int speakerBarPosition(int outputVolume) { return std::clamp(outputVolume, 0, 100) * 255 / 100; }
// The microphone bar runs to 65535, so 100 gives 65535 and 50 gives 32767. The clamp keeps a stray
// setting from leaving the bar's range.
int micBarPosition(int inputVolume) { return std::clamp(inputVolume, 0, 100) * 65535 / 100; }

}  // namespace

// Returns false on cancel or failure and leaves the colour as it was. The incoming value is
// preselected in the dialog.
bool chooseMessageColour(HWND owner, uint32_t& colour) {
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = owner;
  cc.rgbResult = colour;
  cc.lpCustColors = gCustomColours;
  cc.Flags = CC_FULLOPEN | CC_RGBINIT;
  if (!ChooseColorW(&cc)) return false;
  colour = cc.rgbResult;
  return true;
}

bool chooseMessageColour(RoomWin& room, HWND owner, uint32_t& colour) {
  const bool chosen = room.runModal([owner, &colour] { return chooseMessageColour(owner, colour) ? 1 : 0; }) == 1;
  // The room may begin closing while the dialog is open. The choice is then reported as not made,
  // although the caller's variable has already been written, so callers must go by the result.
  return chosen && !room.loop.closing;
}

GeneralProfile::GeneralProfile(RoomWin& r) : room(r) {}

GeneralProfile::~GeneralProfile() {
  // Expired before the form is destroyed, so callbacks that test the flag stop before touching it.
  expireAliveFlag(alive);
  if (form) form->destroy();
}

vcl::CheckBox* GeneralProfile::findCheckBox(std::string_view name) { return form ? form->findCheckBox(name) : nullptr; }

// On failure the form is dropped and false returned, and openMeWindow then registers nothing. The
// order below matters: rows are added before they are wired, and the drafts are filled before the
// controls that show them.
bool GeneralProfile::build() {
  form = std::make_unique<vcl::Form>();
  if (!room.form || !form->loadFromPack("TFRMPROFILE", room.form->hwnd)) {
    form.reset();
    return false;
  }
  // A starting size; addWarningBox sets the final height once both rows are in, 622 being 597 plus
  // the 25 of the travel row.
  form->setClientSize(324, 597);
  room.applyThemeColours(*form);
  for (const char* name : kHiddenAtBuild)
    if (vcl::Ctl* c = form->findByName(name)) c->setVisible(false);
  const Session& s = room.session;
  // May be null when the room's user list does not hold this session. The status then starts at 0
  // and the name's rank comes from the session role.
  const RoomUser* own = room.model.findUser(s.sessionId);
  status = std::clamp(own ? int(own->status) : 0, 0, kStatusCount - 1);
  // The avatar comes from the program-wide settings, whereas the font drafts below come from this
  // room's copy.
  avatar = std::clamp(settings.avatar, 0, kMaxAvatar);
  fontSize = room.settings.chatFontSize;
  colour = room.settings.msgColor;
  bold = room.settings.msgBold;
  italic = room.settings.msgItalic;
  // The two hidden images supply the marked and unmarked pictures, so they must be read before
  // selectStatus first draws the row.
  if (vcl::Image* c = form->findImage("chkd")) checkedPicture_ = c->picture;
  if (vcl::Image* c = form->findImage("nchk")) uncheckedPicture_ = c->picture;

  // Tabs: General and Edit Profile; the second runs the own-profile dialog.
  if (vcl::TabSet* tabs = form->findTabSet("PTab")) {
    while (tabs->tabs.size() > 2) tabs->removeTab(int(tabs->tabs.size()) - 1);
    tabs->setBounds(tabs->left(), tabs->top(), 310, tabs->height());
    tabs->setTabIndex(0, false);
    tabs->setVisible(!s.identityKind.empty());
    std::weak_ptr<bool> flag = alive;
    tabs->onTabChange = [this, tabs, flag](vcl::TabSet*, int index) {
      // The selection jumps straight back to General, so the second tab works like a button and
      // can be clicked again.
      tabs->setTabIndex(0, false);
      if (index != 1 || closing) return;
      if (room.session.identityKind.empty()) {
        room.showMessage(tr(u"This feature is available for registered accounts only."), {}, form->hwnd);
        return;
      }
      // This window is hidden while the profile dialog is used and returns only if the controller
      // was not closed meanwhile.
      form->hide();
      room.features.openOwnProfile(1);
      auto still = flag.lock();
      if (still && *still && !closing) bringToFront();
    };
  }

  if (vcl::Label* name = form->findLabel("lblname")) {
    const int rank = own ? int(own->roleRank) : roleRank(s.role);
    name->setCaption(utf8ToUtf16Repaired(s.username));
    name->ownFont = true;
    name->Font = name->effectiveFont();
    name->Font.color = rankNameColour(rank);
    name->Font.bold = rankNameBold(rank);
  }

  // Must precede the loop below, which looks up opCar and opPlane by name to store and wire them.
  addTravelRow();
  for (int st = 0; st < kStatusCount; ++st) {
    statusControls_[size_t(st)] = form->findImage(kStatusNames[st][0]);
    for (const char* n : kStatusNames[st])
      if (vcl::Ctl* c = form->findByName(n)) c->onClick = [this, st](vcl::Ctl*) { selectStatus(st); };
  }
  // Draws the initial mark, which needs the picture controls collected by the loop above.
  selectStatus(status);

  for (const OptionBox& box : kOptionBoxes)
    if (vcl::CheckBox* c = form->findCheckBox(box.name)) c->setChecked(optionBoxChecked(box, room.settings), false);
  // The talking-only alert box stays usable whatever the other alert box says.
  addWarningBox();

  if (vcl::Ctl* back = form->findByName("btnBK"))
    back->onClick = [this](vcl::Ctl*) {
      avatar = previousAvatar(avatar);
      showAvatar();
    };
  if (vcl::Ctl* next = form->findByName("btn2"))
    next->onClick = [this](vcl::Ctl*) {
      avatar = nextAvatar(avatar);
      showAvatar();
    };
  showAvatar();

  // Level bars, live: the speaker bar and the microphone bar.
  if (vcl::TrackBar* t = form->findTrackBar("WaveInBar")) {
    t->Hint = tr(u"Speaker volume");
    t->onChange = [this, t](vcl::Ctl*) {
      // Written to the room as the bar moves, so Cancel does not take it back. Position 255 gives
      // 100, and 128 gives 50 after integer division.
      room.settings.outputVolume = t->Position * 100 / 255;
      room.features.applyAudioSettings();
    };
  }
  if (vcl::TrackBar* t = form->findTrackBar("WaveOutBar")) {
    t->Hint = tr(u"My microphone volume");
    t->onChange = [this, t](vcl::Ctl*) {
      room.settings.inputVolume = t->Position * 100 / 65535;
      room.features.applyAudioSettings();
    };
  }
  if (vcl::TrackBar* t = form->findTrackBar("TrackBar1"))
    t->onChange = [this, t](vcl::Ctl*) {
      room.settings.inputBoost = std::clamp(t->Position, kMinInputBoost, kMaxInputBoost);
      room.features.applyAudioSettings();
    };
  refreshLevels();
  wireDevices();
  wireFont();

  // Rights.
  if (vcl::Ctl* perm = form->findByName("btnPerm")) {
    // Ranks below 2 do not get the rights button.
    perm->setVisible(roleRank(s.role) >= 2);
    perm->onClick = [this](vcl::Ctl*) { showRights(!rightsShown); };
  }
  if (vcl::Ctl* back = form->findByName("Image4")) back->onClick = [this](vcl::Ctl*) { showRights(false); };

  for (const char* mover : {"pnlTT", "lblTitle", "Image1"})
    if (vcl::Ctl* c = form->findByName(mover))
      c->onMouseDown = [this](vcl::Ctl*, int, int, vcl::MouseButton b) {
        if (b == vcl::MouseButton::Left) form->beginDragMove();
      };
  for (const char* closer : {"Image2", "btnCancel"})
    if (vcl::Ctl* c = form->findByName(closer)) c->onClick = [this](vcl::Ctl*) { close(); };
  if (vcl::Ctl* ok = form->findByName("btnOK")) ok->onClick = [this](vcl::Ctl*) { apply(true); };
  // Returning false stops the toolkit from closing the form itself; close() hides it and has the
  // controller released later.
  form->onCloseQuery = [this] {
    close();
    return false;
  };
  // Escape leaves the rights page first, and a second press closes the window.
  form->onFormKeyDown = [this](int key) {
    if (key != VK_ESCAPE) return false;
    if (rightsShown)
      showRights(false);
    else
      close();
    return true;
  };
  // The room stays usable beside this window, so its levels may have changed since the last
  // activation and are read again.
  form->onActivate = [this] {
    if (closing) return;
    refreshLevels();
    setFontButtonGlyphs();
  };
  hookPreviewPage(*form, false);
  if (room.form && room.form->hwnd) form->centerOver(room.form->hwnd);
  return true;
}

// Makes room for a fourth status row 25 below op5. With op5 at 77, children at 100 or lower move
// down by 25, the pictures go to 102 and the labels to 107; the 23 in the test leaves op5's own
// row in place.
void GeneralProfile::addTravelRow() {
  vcl::Ctl* op5 = form->findByName("op5");
  vcl::Label* label5 = form->findLabel("Label5");
  if (!op5 || !op5->parent) return;
  vcl::Ctl* parent = op5->parent;
  const int top = op5->top();
  for (auto& child : parent->children)
    if (child->top() >= top + 23) child->setBounds(child->left(), child->top() + 25, child->width(), child->height());
  // A container panel grows with its content. When the form itself is the parent, its height is
  // set later by addWarningBox.
  if (parent != form.get()) parent->setBounds(parent->left(), parent->top(), parent->width(), parent->height() + 25);
  auto picture = [&](const char* name, int left) {
    vcl::Image* img = vcl::addImage(parent, left, top + 25, 25, 23);
    img->name = name;
    img->Center = true;
    img->Cursor = op5->Cursor;
    // Registered by name so that findImage and findByName, which build uses for wiring, can find a
    // control that was not in the resource.
    form->nameMap[name] = img;
  };
  picture("opCar", 83);
  picture("opPlane", 196);
  auto label = [&](const char* name, int left, const std::u16string& text) {
    vcl::Label* l = vcl::addLabel(parent, left, top + 30, 80, 13);
    l->name = name;
    l->Caption = text;
    l->Cursor = op5->Cursor;
    // The new label copies the look of the existing one, so the row matches its neighbours.
    if (label5) {
      l->ownFont = true;
      l->Font = label5->effectiveFont();
      l->Color = label5->Color;
      l->ParentColor = label5->ParentColor;
      l->Transparent = label5->Transparent;
    }
    form->nameMap[name] = l;
  };
  label("lblCar", 114, isArabicUi() ? u"\u0633\u064A\u0627\u0631\u0629" : u"Car");
  // The airplane label reads the same in both languages.
  label("lblPlane", 227, u"\u0628\u0637\u064A\u0627\u0631\u0629");
}

// Puts the box into the slot of chkNOsndA and moves whatever lies below CheckBox1 down by one
// pitch. For example, tops of 131 and 156 give a pitch of 25: the new box takes 156, chkNOsndA
// goes to 181 and the client height becomes 647. If either box is missing, or their parents
// differ, nothing is added and the height is 622.
void GeneralProfile::addWarningBox() {
  int d = 0;
  vcl::CheckBox* first = form->findCheckBox("CheckBox1");
  vcl::CheckBox* second = form->findCheckBox("chkNOsndA");
  if (first && second && first->parent && first->parent == second->parent) {
    vcl::Ctl* parent = first->parent;
    d = second->top() - first->top();
    // Saved before the loop, which moves the second box as well.
    const int oldTop = second->top();
    for (auto& child : parent->children)
      if (child.get() != first && child->top() > first->top())
        child->setBounds(child->left(), child->top() + d, child->width(), child->height());
    if (parent != form.get()) parent->setBounds(parent->left(), parent->top(), parent->width(), parent->height() + d);
    vcl::CheckBox* box = vcl::addCheckBox(parent, first->left(), oldTop, first->width(), first->height());
    box->name = "chkRejectWarnings";
    box->Caption = resourceString("Me_rsRejectWarnings");
    box->ownFont = true;
    box->Font = first->effectiveFont();
    box->Color = first->Color;
    box->ParentColor = first->ParentColor;
    box->boxRight = first->boxRight;
    box->rightToLeft = first->rightToLeft;
    // This preference is read from the program-wide settings, unlike the other option boxes, which
    // show the room's values.
    box->setChecked(settings.rejectWarnings, false);
    form->nameMap[box->name] = box;
  }
  form->setClientSize(324, 622 + d);
  // Comes last so that the native windows follow the moved, resized and added controls.
  vcl::syncFormNatives(form.get());
}

// Changes the draft and redraws the marks; the server hears of it only from apply().
void GeneralProfile::selectStatus(int s) {
  status = std::clamp(s, 0, kStatusCount - 1);
  for (int i = 0; i < kStatusCount; ++i)
    if (vcl::Image* img = statusControls_[size_t(i)]) {
      img->picture = i == status ? checkedPicture_ : uncheckedPicture_;
      img->invalidate();
    }
}

void GeneralProfile::showAvatar() {
  vcl::Image* img = form->findImage("Image3");
  if (!img) return;
  vcl::ImageList* list = vcl::findImageList("ClassicAvatars");
  // A missing list or an index beyond its end gives an empty picture instead of an out-of-range
  // read.
  img->picture =
      list && avatar >= 0 && size_t(avatar) < list->pictures.size() ? list->pictures[size_t(avatar)] : nullptr;
  img->invalidate();
}

void GeneralProfile::refreshLevels() {
  // Clamped first, because the bar positions are computed from these values. The bars are then set
  // with false, so that loading a position is not taken for a user's move and rounded back into
  // the settings.
  clampAudioSettings(room.settings);
  if (vcl::TrackBar* t = form->findTrackBar("WaveInBar"))
    t->setPosition(speakerBarPosition(room.settings.outputVolume), false);
  if (vcl::TrackBar* t = form->findTrackBar("WaveOutBar"))
    t->setPosition(micBarPosition(room.settings.inputVolume), false);
  if (vcl::TrackBar* t = form->findTrackBar("TrackBar1")) t->setPosition(room.settings.inputBoost, false);
}

// A device choice is not a draft: picking an item stores it in the room, switches the audio and
// saves the settings at once, so Cancel does not undo it.
void GeneralProfile::wireDevices() {
  for (bool input : {true, false}) {
    vcl::GlossyBtn* button = form->findGlossyBtn(input ? "btnInDev" : "btnOutDev");
    vcl::PopupMenu* menu = form->findPopupMenu(input ? "inDevices" : "outDevices");
    if (!button || !menu) continue;
    button->dropDownMenu = menu;
    button->setCaption(audioDeviceName(input, input ? room.settings.inputDevice : room.settings.outputDevice));
    button->onBeforePopup = [this, menu, input, button](vcl::Ctl*) {
      // Rebuilt each time the menu opens, so the list and the check mark match the devices and the
      // choice of that moment.
      menu->clear();
      for (const DeviceMenuItem& item :
           deviceMenu(listAudioDevices(input), input ? room.settings.inputDevice : room.settings.outputDevice)) {
        // Copied out because the handler outlives the loop's item.
        const int choice = item.choice;
        vcl::MenuItem* it = menu->addItem(item.caption, -1, [this, input, choice, button](vcl::MenuItem*) {
          (input ? room.settings.inputDevice : room.settings.outputDevice) = choice;
          button->setCaption(audioDeviceName(input, choice));
          button->invalidate();
          room.features.switchAudioDevices();
          room.saveSettings();
        });
        it->Checked = item.checked;
      }
    };
  }
}

void GeneralProfile::wireFont() {
  vcl::GlossyBtn* boldBtn = form->findGlossyBtn("btnBold");
  vcl::GlossyBtn* fs1 = form->findGlossyBtn("btnFS1");
  // The italic button is added in code, and only if the form has none. It stands one pixel left of
  // btnFS1: with that at 100 and a width of 23 it goes to 76. Without btnFS1 it is placed 70 right
  // of the bold button's left edge.
  if (boldBtn && !form->findByName("btnItalicX") && boldBtn->parent) {
    const int left = fs1 ? fs1->left() - boldBtn->width() - 1 : boldBtn->left() + 70;
    vcl::GlossyBtn* it = vcl::addGlossyBtn(boldBtn->parent, left, boldBtn->top(), boldBtn->width(), boldBtn->height());
    it->name = "btnItalicX";
    it->Color = boldBtn->Color;
    it->ColorFrame = boldBtn->ColorFrame;
    it->ColorDown = boldBtn->ColorDown;
    it->Flat = boldBtn->Flat;
    it->Glossy = boldBtn->Glossy;
    it->TextAlign = boldBtn->TextAlign;
    it->ImageOffset = boldBtn->ImageOffset;
    it->Cursor = boldBtn->Cursor;
    it->Hint = resourceString("Me_rsItalic");
    it->ShowHint = true;
    form->nameMap[it->name] = it;
  }
  if (boldBtn)
    boldBtn->onClick = [this, boldBtn](vcl::Ctl*) {
      bold = !bold;
      boldBtn->Down = bold;
      boldBtn->invalidate();
      refreshPreview();
    };
  if (vcl::GlossyBtn* it = form->findGlossyBtn("btnItalicX"))
    it->onClick = [this, it](vcl::Ctl*) {
      italic = !italic;
      it->Down = italic;
      it->invalidate();
      refreshPreview();
    };
  wireFontSizeButtons([this] { refreshPreview(); }, form.get(), fontSize);
  if (vcl::Ctl* c = form->findByName("btnxFColor"))
    c->onClick = [this](vcl::Ctl*) {
      // A negative colour means none is set, so the dialog starts from black.
      uint32_t chosen = colour < 0 ? 0 : uint32_t(colour);
      // This window may be closed while the colour dialog is open, hence the second test before
      // the draft is touched.
      if (!chooseMessageColour(room, form->hwnd, chosen) || closing) return;
      // Keeps the 24 colour bits, so the stored value cannot be negative and be taken for an unset
      // colour.
      colour = int(chosen & 0xFFFFFF);
      refreshPreview();
    };
  setFontButtonGlyphs();
  refreshPreview();
}

void GeneralProfile::setFontButtonGlyphs() {
  if (!form) return;
  // The room's text-bar list when the program has one, else the form's own font bar pictures.
  vcl::ImageList* list = vcl::findImageList("FrmMain.txtbarIL");
  if (!list) list = vcl::findImageList("txtbarIL");
  // The indices below reach 33, so the room's list is used only when it holds at least 34
  // pictures. A shorter one gives way to the form's own list and its lower numbers.
  const bool roomList = list && list->pictures.size() >= 34;
  if (!roomList) list = form->findImageList("ILFontBar");
  const std::pair<const char*, int> glyphs[] = {{"btnBold", roomList ? 28 : 0},
                                                {"btnItalicX", roomList ? 30 : 1},
                                                {"btnxFColor", roomList ? 31 : 2},
                                                {"btnFS1", roomList ? 32 : 3},
                                                {"btnFS2", roomList ? 33 : 5}};
  for (const auto& [name, index] : glyphs)
    if (vcl::GlossyBtn* b = form->findGlossyBtn(name)) {
      b->images = list;
      // Without a list, or with one too short, the button gets -1 and so no picture.
      b->ImageIdx = list && size_t(index) < list->pictures.size() ? index : -1;
      b->setVisible(true);
      b->setEnabled(true);
      b->invalidate();
    }
  // The pressed look is restored from the drafts, since this also runs on each activation.
  if (vcl::GlossyBtn* b = form->findGlossyBtn("btnBold")) b->Down = bold;
  if (vcl::GlossyBtn* b = form->findGlossyBtn("btnItalicX")) b->Down = italic;
}

void GeneralProfile::refreshPreview() {
  vcl::Edit* memo = form->findEdit("txtMessage");
  if (!memo) return;
  memo->ownFont = true;
  memo->Font.name = room.settings.chatFont;
  // Points are converted at a fixed 96 dpi: size 12 gives -16 and size 10 gives -13. A negative
  // height asks Windows for the character height rather than the cell height.
  memo->Font.height = -MulDiv(fontSize, 96, 72);
  memo->Font.color = colour < 0 ? 0 : vcl::Color(colour);
  memo->Font.bold = bold;
  memo->Font.italic = italic;
  // Underline and the font name have no draft here and are taken from the room, while size,
  // colour, bold and italic are the unsaved choices.
  memo->Font.underline = room.settings.msgUnderline;
  memo->applyFont();
  memo->invalidate();
  if (memo->hwnd) InvalidateRect(memo->hwnd, nullptr, TRUE);
}

void GeneralProfile::showRights(bool show) {
  rightsShown = show;
  vcl::Ctl* p4 = form->findByName("P4");
  if (p4) {
    p4->setBounds(7, 61, 301, 492);
    p4->setVisible(show);
    if (show) p4->bringToFront();
  }
  vcl::syncFormNatives(form.get());
  // One request at a time: reopening the page while a reply is awaited shows it without asking
  // again. After a reply the next opening loads the rights afresh.
  if (!show || rightsLoading) return;
  rightsLoading = true;
  std::weak_ptr<bool> flag = alive;
  net::httpGet(
      "/api/v1/room/manage?sessionId=" + net::percentEncode(room.session.sessionId),
      [this, flag](const net::Reply& reply) {
        auto still = flag.lock();
        if (!still || !*still) return;
        // Cleared before the later returns, so that a failed reply does not block another try.
        rightsLoading = false;
        if (closing) return;
        if (reply.status == 401) {
          // The room is held in a local, so the reconnect after close() does not go through the
          // controller.
          RoomWin& r = room;
          close();
          r.reconnectNow();
          return;
        }
        if (!reply.ok() || !reply.jsonOk) {
          room.showMessage(errorText(reply.errorCode()), {}, form->hwnd);
          return;
        }
        const auto rights = rightsFromReply(reply.json);
        const RightsView view = rightsViewForRank(roleRank(room.session.role));
        // The control names count from 1, so index 0 is c1. The boxes are disabled because the
        // page only displays rights, and those beyond the rank's share are hidden.
        for (int i = 0; i < kRightsBoxes; ++i)
          if (vcl::CheckBox* c = form->findCheckBox("c" + std::to_string(i + 1))) {
            c->setChecked(rights[size_t(i)], false);
            c->setEnabled(false);
            c->setVisible(i < view.boxes);
          }
        if (vcl::Ctl* panel = form->findByName("Panel1"))
          panel->setBounds(panel->left(), panel->top(), panel->width(), view.panelHeight);
        form->invalidate();
      },
      alive);
}

void GeneralProfile::bringToFront() {
  if (!form || !form->hwnd || closing) return;
  form->show(SW_SHOW);
  // Showing a minimised window does not bring it back to size, so it is restored explicitly.
  if (IsIconic(form->hwnd)) ShowWindow(form->hwnd, SW_RESTORE);
  SetWindowPos(form->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  SetForegroundWindow(form->hwnd);
}

// Collects the drafts and boxes, applies them, refreshes what the room shows and closes. With save
// false the settings are not written and the warning change is not announced to other rooms.
void GeneralProfile::apply(bool save) {
  if (closing) return;
  MeChoices c;
  for (size_t i = 0; i < std::size(kOptionBoxes); ++i) {
    vcl::CheckBox* box = form->findCheckBox(kOptionBoxes[i].name);
    // A box missing from the form keeps the room's current value rather than counting as
    // unchecked.
    c.options[i] = box ? box->checked : optionBoxChecked(kOptionBoxes[i], room.settings);
  }
  vcl::CheckBox* warnings = form->findCheckBox("chkRejectWarnings");
  c.rejectWarnings = warnings ? warnings->checked : settings.rejectWarnings;
  c.status = status;
  c.avatar = avatar;
  c.fontSize = fontSize;
  c.colour = colour;
  c.bold = bold;
  c.italic = italic;
  const MeApplied applied = applyMeChoices(c, room.settings, settings);
  if (save) {
    room.saveSettings();
    // The warning preference belongs to the whole program, so each live room that is not closing
    // reports its private state again.
    if (applied.rejectWarningsChanged)
      for (RoomWin* w : RoomWin::liveWindows())
        if (!w->loop.closing) w->features.postPrivateState();
  }
  room.applyComposerFont();
  room.updateAudioPanel();
  room.features.applyAudioSettings();
  // Without a session there is nobody to report to: the choices still apply locally, but no status
  // is posted and no notice is shown.
  if (!room.session.sessionId.empty()) {
    room.postJson("/api/v1/room/status", meStatusBody(room.session.sessionId, status, avatar));
    if (applied.rejectPrivateChanged) {
      // When the loop above has already reported the private state, it is not sent a second time.
      if (!(save && applied.rejectWarningsChanged)) room.features.postPrivateState();
      vcl::showToast(resourceString(applied.rejectPrivate ? "UnitMain_rsPVTRJKT" : "UnitMain_rsPVTALW"));
    }
  }
  close();
}

// Can be called repeatedly; the first call sets the mark that turns later ones away. Expiring the
// flag also drops a rights reply that is still on its way.
void GeneralProfile::close() {
  if (closing) return;
  closing = true;
  expireAliveFlag(alive);
  if (form) form->hide();
  // This reference travels into the posted call and keeps the controller alive until then, even if
  // the map entry is erased earlier.
  std::shared_ptr<GeneralProfile> self = meWindowOf(&room);
  if (self.get() != this) return;  // not (or no longer) registered: its owner destroys it
  // Used for the lookup alone and not dereferenced in the posted call, so the room may already be
  // gone when it runs.
  const RoomWin* key = &room;
  // Deferred because close() is called from handlers of the form's own controls, and releasing the
  // last reference here could destroy the form under them.
  net::postToUi([self, key] {
    self->closedCallbackRan = true;
    auto& map = meWindows();
    auto it = map.find(key);
    // A new window may have been opened for the same room before this runs, and its entry must
    // stay, so the stored controller is compared as well as the key.
    if (it != map.end() && it->second == self) map.erase(it);
  });
}

// May return a controller that is already closing, until its posted call has run. openMeWindow
// tests for that itself.
std::shared_ptr<GeneralProfile> meWindowOf(const RoomWin* room) {
  auto& map = meWindows();
  auto it = map.find(room);
  return it == map.end() ? nullptr : it->second;
}

// Calls the handler directly, without mouse input and without looking at whether the control is
// visible or enabled. An unknown name does nothing.
void testClickMeControl(GeneralProfile& me, std::string_view name) {
  if (!me.form) return;
  if (vcl::Ctl* c = me.form->findByName(name))
    if (c->onClick) c->onClick(c);
}

void RoomWin::openMeWindow() {
  if (loop.closing) return;
  loadSettings();
  // An open window is only raised, which keeps its unsaved drafts. One that is closing is passed
  // over, and the new controller takes its place in the map.
  if (auto existing = meWindowOf(this); existing && !existing->closing) {
    existing->bringToFront();
    return;
  }
  auto me = std::make_shared<GeneralProfile>(*this);
  if (!me->build()) return;
  // Registered only after a successful build, so the map does not hold a controller without a
  // form.
  meWindows()[this] = me;
  me->bringToFront();
}

void RoomWin::closeMeWindow() {
  auto me = meWindowOf(this);
  if (!me) return;
  // Must come before the erase, since close() finds its own reference through the map and hands it
  // to the posted call.
  me->close();
  // The room is going: its entry goes now, not after the posted call.
  meWindows().erase(this);
}

}  // namespace app
