// The settings page's arrangement: the primary master's three boxes, the Emoticons tab dropped,
// the Games tab built from the private-messages panel, the phone colour picker beside the phone
// theme list and the length limits of the title and welcome edits.
#include <windows.h>

#include <commctrl.h>

#include "graphics/bitmap.h"
#include "resources/language.h"
#include "room_admin/manage_window_win32.h"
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

constexpr int kCrHandPoint = -21;
// The position is the tab index after buildSettingsPage has rearranged the tabs, so both orders
// must change together. PnlS3 is missing because its tab is removed.
const char* const kSettingsPanels[] = {"pnlS0", "PnlS1", "PnlS2", "PnlS4", "pnlSGames", "pnlS5"};

// Copies font, anchors and reading direction from an existing box, or keeps the defaults when
// there is none. The entry in the form's name map is what lets later lookups by name find a box
// made at run time.
vcl::CheckBox* addBoxLike(vcl::Ctl* parent, const vcl::CheckBox* like, const char* name, int left, int top, int width,
                          int height, const std::u16string& caption) {
  vcl::CheckBox* box = vcl::addCheckBox(parent, left, top, width, height);
  box->name = name;
  if (like) {
    box->rightToLeft = like->rightToLeft;
    box->boxRight = like->boxRight;
    box->ownFont = like->ownFont;
    box->Font = like->Font;
    box->Anchors = like->Anchors;
  }
  box->setCaption(caption);
  if (parent->form) parent->form->nameMap[name] = box;
  return box;
}

void limitEdit(vcl::Edit* edit, int chars) {
  if (!edit) return;
  edit->MaxLength = chars;
  if (edit->hwnd) SendMessageW(edit->hwnd, EM_LIMITTEXT, WPARAM(chars), 0);
}

}  // namespace

void ManageWindow::showSettingsTab(int index) {
  // An index outside 0 to 5 hides all the panels.
  for (int i = 0; i < 6; ++i)
    if (vcl::Ctl* p = form_->findByName(kSettingsPanels[i])) p->setVisible(i == index);
  // Its tab is gone and it is not in the list above, so nothing else would hide it.
  if (vcl::Ctl* emoticons = form_->findByName("PnlS3")) emoticons->setVisible(false);
  vcl::TabSet* tabs = form_->findTabSet("PTab");
  if (tabs && index >= 0 && size_t(index) < tabs->tabs.size())
    if (vcl::Label* sel = form_->findLabel("lblSel")) sel->setText(tabs->tabs[size_t(index)].caption);
  form_->syncNatives();
}

// Runs once per form, since a second run would remove another tab, add the panels again and shrink
// the theme list further. It must come before the settings values are wired and filled, because
// those look up the boxes, radio buttons and colour picker made here by name.
void ManageWindow::buildSettingsPage() {
  vcl::Form& f = *form_;
  if (vcl::Label* l = f.findLabel("Label48")) l->setText(masterPermissionsCaption());

  // The primary master's boxes, stacked under "change room settings".
  if (vcl::Ctl* s5 = f.findByName("pnlS5")) {
    vcl::CheckBox* base = f.findCheckBox("chkACRS");
    const int left = base ? base->left() : 27, width = base ? base->width() : 249;
    // Without the base box the three tops are 80, 103 and 126, each 23 below the one before.
    const int top = base ? base->top() + 23 : 80;
    vcl::CheckBox* photos = addBoxLike(s5, base, "chkPhotos", left, top, width, 17, photosCaption());
    vcl::CheckBox* clones = addBoxLike(s5, photos, "chkBlockClones", left, top + 23, width, 20, blockClonesCaption());
    vcl::CheckBox* warnings =
        addBoxLike(s5, clones, "chkDisableWarnings", left, top + 46, width, 20, disableWarningsCaption());
    const MasterPermissionBoxes enabled =
        masterPermissionBoxes(controller_->parsed().isPrimaryMaster, !room_.session().privateMediaAuthToken.empty());
    photos->setEnabled(enabled.photos);
    clones->setEnabled(enabled.blockClones);
    warnings->setEnabled(enabled.disableWarnings);
    clones->onCheckChanged = [this, clones](vcl::Ctl*) {
      // The question comes only when the box is switched on. Refusing unticks it, and the test of
      // checked keeps that from asking again.
      if (clones->checked && !confirm(blockClonesQuestion())) clones->setChecked(false, false);
    };
  }
  for (const char* n : {"Memo1", "chkNoAVT", "chkNoLNK", "Label11", "Panel31", "Panel37"})
    if (vcl::Ctl* c = f.findByName(n)) c->setVisible(false);

  vcl::TabSet* tabs = f.findTabSet("PTab");
  // The later tabs move down by one, so the private-messages tab takes index 3.
  if (tabs && tabs->tabs.size() > 3) tabs->removeTab(3);
  if (vcl::Panel* pvt = f.findPanel("PnlS4"); pvt && pvt->parent) {
    vcl::Panel* games = vcl::addPanel(pvt->parent, pvt->left(), pvt->top(), pvt->width(), pvt->height());
    games->name = "pnlSGames";
    games->Color = pvt->Color;
    games->ParentColor = pvt->ParentColor;
    games->BevelOuter = pvt->BevelOuter;
    games->BevelInner = pvt->BevelInner;
    games->BevelWidth = pvt->BevelWidth;
    games->BorderWidth = pvt->BorderWidth;
    games->ShowCaption = false;
    games->ParentBackground = pvt->ParentBackground;
    games->BevelKind = pvt->BevelKind;
    games->Align = pvt->Align;
    games->Anchors = pvt->Anchors;
    games->setVisible(false);
    // Registered by hand because showSettingsTab finds the panel by this name.
    f.nameMap["pnlSGames"] = games;
    if (vcl::Label* heading = f.findLabel("Label24")) {
      vcl::Label* l = vcl::addLabel(games, heading->left(), heading->top(), heading->width(), heading->height());
      l->name = "lblSGamesPermission";
      l->ownFont = heading->ownFont;
      l->Font = heading->Font;
      l->Alignment = heading->Alignment;
      l->WordWrap = heading->WordWrap;
      l->Layout = heading->Layout;
      l->Anchors = heading->Anchors;
      // Automatic sizing is off so that the new caption wraps within the bounds copied from the
      // heading.
      l->AutoSize = false;
      l->Transparent = true;
      l->setText(gamesPermissionCaption());
      f.nameMap[l->name] = l;
    }
    for (int e = 1; e <= 4; ++e) {
      vcl::CheckBox* like = f.findCheckBox("OPVT" + std::to_string(e));
      if (!like) continue;
      // The names GAME1 to GAME4 follow the same pattern as the other permission groups, so the
      // settings page fills and reads them with the same code. Only the fourth has a caption of
      // its own.
      const std::string name = "GAME" + std::to_string(e);
      vcl::CheckBox* radio = addBoxLike(games, like, name.c_str(), like->left(), like->top(), like->width(),
                                        like->height(), e == 4 ? gamesDisabledCaption() : like->Caption);
      radio->radio = true;
      radio->setVisible(like->Visible);
    }
  }
  if (tabs) {
    // The tab is added even when no image list or picture is found; its icon index then stays -1.
    int icon = -1;
    if (tabs->images)
      if (vcl::Bitmap* picture = vcl::getPackBitmap("GAMES_ICON")) {
        tabs->images->pictures.push_back(picture);
        icon = tabs->images->count() - 1;
        // The native list was made before this picture was added, so it is destroyed and its
        // pointer cleared to keep the outdated handle from being used.
        if (tabs->images->systemList) {
          ImageList_Destroy(tabs->images->systemList);
          tabs->images->systemList = nullptr;
        }
      }
    tabs->addTab(gamesTabCaption(), icon);
    // With five tabs left, the new one lands at index 5. The swap puts Games at 4 and the last
    // original tab at 5, matching the order of the panel list.
    if (tabs->tabs.size() == 6) std::swap(tabs->tabs[4], tabs->tabs[5]);
    tabs->layoutTabs();
    tabs->onTabChange = [this](vcl::TabSet*, int t) { showSettingsTab(t); };
    tabs->setTabIndex(0, false);
  }
  showSettingsTab(0);

  // The lock reason is editable only for "Members and Administrators only".
  auto lockChanged = [this] {
    vcl::CheckBox* members = form_->findCheckBox("VQ2");
    if (vcl::Edit* reason = form_->findEdit("edtReason"))
      reason->setReadOnly(!lockReasonEditable(members && members->checked));
  };
  for (const char* n : {"VQ1", "VQ2", "VQ3"})
    if (vcl::CheckBox* b = f.findCheckBox(n)) b->onCheckChanged = [lockChanged](vcl::Ctl*) { lockChanged(); };
  // Run once by hand so that the reason edit is right before the first click.
  lockChanged();
  limitEdit(f.findEdit("txtWelcomeMSG"), kWelcomeMaxChars);
  limitEdit(f.findEdit("txtRoomTitle"), kRoomTitleMaxChars);

  // The free phone colour: a picker image and a colour strip beside the shortened theme list.
  if (vcl::Combo* theme = f.findCombo("cmbMobTheme"); theme && theme->parent) {
    // The 28 pixels given up hold the picker: a gap of 3 and a width of 25. A list 200 wide
    // becomes 172, and the picker ends where the list used to end. The positions below use the
    // width after this change.
    theme->setBounds(theme->left(), theme->top(), theme->width() - 28, theme->height());
    vcl::Image* picker = vcl::addImage(theme->parent, theme->left() + theme->width() + 3, theme->top() - 2, 25, 25);
    picker->name = "imgMobColor";
    picker->Center = true;
    picker->Cursor = kCrHandPoint;
    // The picture at index 31 exists only if the list has at least 32 entries; otherwise the
    // picker stays without one.
    if (vcl::ImageList* tools = vcl::findImageList("txtbarIL"); tools && tools->count() >= 32)
      picker->picture = tools->pictures[31];
    f.nameMap[picker->name] = picker;
    vcl::Panel* strip = vcl::addPanel(theme->parent, theme->left() + theme->width() + 6, theme->top() + 22, 19, 3);
    strip->name = "pnlMobColor";
    strip->ShowCaption = false;
    strip->BevelOuter = vcl::BevelCut::None;
    // A neutral grey until showRoomColour paints the strip in the room's colour.
    strip->Color = vcl::rgb(0xB0, 0xB0, 0xB0);
    f.nameMap[strip->name] = strip;
  }
}

}  // namespace app
