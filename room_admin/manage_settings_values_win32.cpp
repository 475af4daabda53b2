// The settings page's values: filled once from the snapshot (later reloads keep the user's
// edits), the text-style and phone-theme previews, design presets and the colour choosers, and
// "Apply settings" with the body built from what the page holds.
#include <windows.h>

#include <commdlg.h>

#include "base/text.h"
#include "core/error_texts.h"
#include "resources/language.h"
#include "room_admin/manage_window_win32.h"
#include "room_admin/room_settings_page.h"
#include "room_dialogs/desktop_theme_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace app {
namespace {

// The position in this list is the palette index used by filling, picking and presets, so
// reordering it would move colours to other slots.
const char* const kPalettePanels[5] = {"pnlC1", "pnlC2", "pnlC3", "pnlC4", "PnlC5"};
// The order matches the whoCan index both when the page is filled and when it is read back.
const char* const kWhoCanPrefixes[4] = {"MF", "CF", "OPVT", "GAME"};
const char* const kDurationEdits[5] = {"TM1", "TM2", "TM3", "TM4", "TM5"};

vcl::Color toVcl(uint32_t rgb) { return vcl::rgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
// The toolkit keeps red in the low byte, so red and blue change places: 0x332211 becomes 0x112233.
// The top byte is dropped.
uint32_t fromVcl(vcl::Color c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

std::string numbered(const char* prefix, int i) { return prefix + std::to_string(i); }

// Windows edit controls break lines only at CR LF. Dropping each CR and adding one before each LF
// makes "a\nb" and "a\r\nb" end up the same, without doubling.
std::u16string withCrLf(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) {
    if (c == u'\r') continue;
    if (c == u'\n') out += u'\r';
    out += c;
  }
  return out;
}

// Both lists are kept for the life of the program.
COLORREF gPaletteCustom[16], gRoomCustom[16];

// Changes rgb only when the user confirms. The custom array needs 16 entries, since the dialog
// reads and writes that many.
bool chooseColour(HWND owner, uint32_t& rgb, COLORREF* custom) {
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = owner;
  cc.rgbResult = toVcl(rgb);
  cc.lpCustColors = custom;
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  if (!ChooseColorW(&cc)) return false;
  rgb = fromVcl(cc.rgbResult);
  return true;
}

}  // namespace

// Buttons are numbered from 1, so index 0 ticks "MF1" for the prefix "MF". An index outside the
// group clears every button. The field is set directly and not through setChecked, so callers must
// update what depends on the choice themselves.
void ManageWindow::setRadioGroup(const char* prefix, int count, int index) {
  for (int i = 0; i < count; ++i)
    if (vcl::CheckBox* b = form_->findCheckBox(numbered(prefix, i + 1))) {
      b->checked = i == index;
      b->invalidate();
    }
}

// No value means that no button of the group is ticked or found, which keeps "unknown" apart from
// the first choice.
std::optional<int> ManageWindow::radioGroupIndex(const char* prefix, int count) const {
  for (int i = 0; i < count; ++i)
    if (vcl::CheckBox* b = form_->findCheckBox(numbered(prefix, i + 1)); b && b->checked) return i;
  return std::nullopt;
}

void ManageWindow::wireSettingsValues() {
  vcl::Form& f = *form_;
  for (int i = 0; i < 5; ++i)
    if (vcl::Ctl* p = f.findByName(kPalettePanels[i])) p->onClick = [this, i](vcl::Ctl*) { pickPaletteColour(i); };
  if (vcl::Combo* c = f.findCombo("cmbStyle"))
    c->onChange = [this, c](vcl::Ctl*) { applyDesignPreset(c->itemIndex()); };
  if (vcl::Combo* c = f.findCombo("cmbTStyle")) c->onChange = [this](vcl::Ctl*) { previewDesktopTheme(); };
  if (vcl::CheckBox* b = f.findCheckBox("chkFlat")) b->onCheckChanged = [this](vcl::Ctl*) { previewDesktopTheme(); };
  if (vcl::Combo* c = f.findCombo("cmbMobTheme"))
    c->onChange = [this, c](vcl::Ctl*) {
      // Choosing a phone theme also replaces the room colour, even one picked by hand before, and
      // marks it as changed.
      previewPhoneTheme();
      const int index = c->itemIndex();
      if (index >= 0 && index < kPhoneThemeCount) {
        roomColour_ = phoneThemeColour(index);
        roomColourChanged_ = true;
        showRoomColour();
      }
    };
  // The phone colour picker and its strip both choose the room colour.
  for (const char* name : {"imgMobColor", "pnlMobColor"})
    if (vcl::Ctl* picker = f.findByName(name)) picker->onClick = [this](vcl::Ctl*) { pickRoomColour(); };
  if (vcl::Ctl* apply = f.findByName("btnApplyS")) {
    apply->setEnabled(controller_->caps().canEditSettings);
    apply->onClick = [this](vcl::Ctl*) { saveSettings(); };
  }
}

void ManageWindow::applySettingsPage() {
  if (settingsLoaded_) return;  // the page holds the user's edits
  vcl::Form& f = *form_;
  // The room's active desktop colours, else the panels' own, under the snapshot's theme.
  Palette current{};
  // These colours are the fallback for a snapshot without its own palette.
  if (const std::optional<std::array<uint32_t, 5>> active = room_.desktopColours())
    current = *active;
  else
    for (int i = 0; i < 5; ++i)
      if (vcl::Ctl* p = f.findByName(kPalettePanels[i])) current[size_t(i)] = fromVcl(p->Color);
  SettingsPageValues v;
  // On failure the page is not yet marked as loaded, so a later call tries the fill again.
  if (!settingsPageValues(controller_->snapshot(), current, v)) return;
  // Kept as the baseline that saving hands to the body builder together with the edits.
  loadedSettings_ = v;
  settingsLoaded_ = true;
  paletteChanged_ = false;

  if (vcl::Edit* e = f.findEdit("txtRoomTitle")) e->setText(v.title);
  if (vcl::Edit* e = f.findEdit("txtWelcomeMSG")) e->setText(withCrLf(v.welcome));
  for (int g = 0; g < 4; ++g) setRadioGroup(kWhoCanPrefixes[g], 4, v.whoCan[size_t(g)]);
  for (int i = 0; i < 5; ++i)
    if (vcl::Edit* e = f.findEdit(kDurationEdits[i])) {
      // MaxLength keeps the limit in the control, while the message reaches a native window that
      // already exists. EM_LIMITTEXT limits typing, not text set by code.
      e->MaxLength = 4;
      if (e->hwnd) SendMessageW(e->hwnd, EM_LIMITTEXT, 4, 0);
      e->setText(utf8ToUtf16(std::to_string(v.durations[size_t(i)])));
    }
  setRadioGroup("VQ", 3, v.lockMode);
  if (vcl::Edit* e = f.findEdit("edtReason")) {
    e->setText(v.lockReason);
    // Filling the radio group does not run its handlers, so the reason's read-only state is set
    // here. Mode 1 is the second button, "VQ2".
    e->setReadOnly(!lockReasonEditable(v.lockMode == 1));
  }
  // Masters other than the primary one see the permission values but cannot change them. The flat
  // box is open to anyone, being a matter of style.
  const bool primary = controller_->parsed().isPrimaryMaster;
  auto box = [&](const char* name, bool on, bool enabled) {
    if (vcl::CheckBox* b = f.findCheckBox(name)) {
      b->checked = on;
      b->setEnabled(enabled);
      b->invalidate();
    }
  };
  box("chkAAM", v.allowAddMaster, primary);
  box("chkACRS", v.allowEditSettings, primary);
  box("chkPhotos", v.allowPhotos, primary);
  box("chkBlockClones", v.blockClones, primary);
  // This box also needs the private media token; without it even the primary master finds it
  // disabled.
  box("chkDisableWarnings", v.warningsDisabled, primary && !room_.session().privateMediaAuthToken.empty());
  box("chkFlat", v.flat, true);
  if (vcl::Combo* c = f.findCombo("cmbStyle")) c->setItemIndex(v.designTheme);
  if (vcl::Combo* c = f.findCombo("cmbTStyle")) c->setItemIndex(v.textStyle);
  if (vcl::Combo* c = f.findCombo("cmbMobTheme")) c->setItemIndex(v.mobileTheme);

  // The room colour of the room state wins over the phone theme's.
  roomColour_ = rgbFromText(room_.roomColour(), phoneThemeColour(v.mobileTheme));
  // Cleared after the combos are set, so that filling the page does not count as the user choosing
  // a colour.
  roomColourChanged_ = false;
  previewPhoneTheme();
  showRoomColour();
  // The preview below works from palette_ and not from the panels, so it must be assigned first.
  palette_ = v.palette ? *v.palette : current;
  for (int i = 0; i < 5; ++i)
    if (vcl::Ctl* p = f.findByName(kPalettePanels[i])) {
      p->Color = toVcl(palette_[size_t(i)]);
      p->invalidate();
    }
  previewDesktopTheme();
}

void ManageWindow::previewDesktopTheme() {
  vcl::Form& f = *form_;
  vcl::CheckBox* flat = f.findCheckBox("chkFlat");
  applyThemeOps(f, desktopPreviewOps(palette_, flat && flat->checked));
  vcl::Combo* style = f.findCombo("cmbTStyle");
  // Item 1 is classic; no selection or a missing list counts as modern.
  const bool classic = style && style->itemIndex() == 1;
  if (vcl::Ctl* m = f.findByName("imgModern")) m->setVisible(!classic);
  if (vcl::Ctl* c = f.findByName("imgClassic")) c->setVisible(classic);
}

void ManageWindow::previewPhoneTheme() {
  vcl::Form& f = *form_;
  vcl::Combo* theme = f.findCombo("cmbMobTheme");
  vcl::Image* image = f.findImage("imgMobTheme");
  vcl::ImageList* list = vcl::findImageList("ILMobThemes");
  if (!theme || !image) return;
  int index = theme->itemIndex();
  // No selection (-1) or an index past the known themes shows the picture of the first theme.
  if (index < 0 || index >= kPhoneThemeCount) index = 0;
  const int picture = phoneThemePicture(index);
  // When the list has no such picture, the image keeps the one it had.
  if (list && picture < list->count()) image->picture = list->pictures[size_t(picture)];
  image->invalidate();
}

void ManageWindow::showRoomColour() {
  if (vcl::Ctl* strip = form_->findByName("pnlMobColor")) {
    strip->Color = toVcl(roomColour_);
    strip->invalidate();
  }
}

void ManageWindow::applyDesignPreset(int index) {
  const std::optional<Palette> preset = designPreset(index);
  // An index without a preset leaves the palette and its changed flag as they are.
  if (!preset) return;
  palette_ = *preset;
  for (int i = 0; i < 5; ++i)
    if (vcl::Ctl* p = form_->findByName(kPalettePanels[i])) {
      p->Color = toVcl(palette_[size_t(i)]);
      p->invalidate();
    }
  paletteChanged_ = true;
  previewDesktopTheme();
}

void ManageWindow::pickRoomColour() {
  uint32_t rgb = roomColour_;
  // The window can start closing while the colour dialog is open, so closing is tested before
  // members or controls are touched. Cancelling changes nothing.
  if (runModal([&] { return chooseColour(form_->hwnd, rgb, gRoomCustom) ? 1 : 0; }) != 1 || closing) return;
  roomColour_ = rgb;
  roomColourChanged_ = true;
  showRoomColour();
}

void ManageWindow::pickPaletteColour(int index) {
  // Guards the palette access, as the index is used on the array before any control is looked up.
  if (index < 0 || index >= 5) return;
  uint32_t rgb = palette_[size_t(index)];
  if (runModal([&] { return chooseColour(form_->hwnd, rgb, gPaletteCustom) ? 1 : 0; }) != 1 || closing) return;
  palette_[size_t(index)] = rgb;
  if (vcl::Ctl* p = form_->findByName(kPalettePanels[index])) {
    p->Color = toVcl(rgb);
    p->invalidate();
  }
  // The flag goes to the body builder at save, which is how it can tell an edited palette from one
  // that was only loaded.
  paletteChanged_ = true;
  previewDesktopTheme();
}

// Collects the page into a value set for the body builder. Radio groups and permission boxes stay
// without a value when nothing is ticked or the control is missing, so an absent control is not
// reported as "off". The loaded values go along for comparison.
std::string ManageWindow::buildSettingsBody() {
  vcl::Form& f = *form_;
  SettingsPageEdits e;
  if (vcl::Edit* t = f.findEdit("txtRoomTitle")) e.title = t->text();
  if (vcl::Edit* w = f.findEdit("txtWelcomeMSG")) e.welcome = w->text();
  for (int g = 0; g < 4; ++g) e.whoCan[size_t(g)] = radioGroupIndex(kWhoCanPrefixes[g], 4);
  for (int i = 0; i < 5; ++i)
    if (vcl::Edit* d = f.findEdit(kDurationEdits[i])) e.durations[size_t(i)] = d->text();
  e.lockMode = radioGroupIndex("VQ", 3);
  if (vcl::Edit* r = f.findEdit("edtReason")) e.lockReason = r->text();
  auto box = [&](const char* name) -> std::optional<bool> {
    if (vcl::CheckBox* b = f.findCheckBox(name)) return b->checked;
    return std::nullopt;
  };
  e.allowAddMaster = box("chkAAM");
  e.allowEditSettings = box("chkACRS");
  e.allowPhotos = box("chkPhotos");
  e.blockClones = box("chkBlockClones");
  e.warningsDisabled = box("chkDisableWarnings");
  e.flat = box("chkFlat").value_or(false);
  // Only item 1 is kept; no selection (-1) is sent as style 0.
  if (vcl::Combo* c = f.findCombo("cmbTStyle")) e.textStyle = c->itemIndex() == 1 ? 1 : 0;
  if (vcl::Combo* c = f.findCombo("cmbStyle")) e.designTheme = c->itemIndex();
  if (vcl::Combo* c = f.findCombo("cmbMobTheme")) e.mobileTheme = c->itemIndex();
  e.palette = palette_;
  e.paletteChanged = paletteChanged_;
  e.roomColour = roomColour_;
  e.roomColourChanged = roomColourChanged_;
  const Session& s = room_.session();
  std::string body =
      roomSettingsBody(s.sessionId, s.privateMediaAuthToken, controller_->parsed().isPrimaryMaster, loadedSettings_, e);
  return body;
}

void ManageWindow::saveSettings() {
  if (!controller_->caps().canEditSettings) return;
  std::string body = buildSettingsBody();
  // An empty body is the builder's refusal, shown to the user as an invalid title; nothing is
  // posted.
  if (body.empty()) {
    showMessage(errorText("invalid-title"));
    return;
  }
  controller_->postManage(kRoomSettingsPath, std::move(body), [this] {
    const std::u16string done = resourceString("UnitMain_rsRSUpdated");
    showToast(done.empty() ? tr(u"Room Settings Updated") : done);
    // This must come before the reload, because applySettingsPage returns at once while the flag
    // is set. Until this callback runs, the page keeps the user's edits.
    settingsLoaded_ = false;  // the next fill takes the saved values
    controller_->reload();
  });
}

}  // namespace app
