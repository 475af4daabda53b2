/*
 * Runs the room's own-profile dialog: general settings, profile card, password and permissions as
 * pages of one pack form, with an HTML editor laid over it when it opens on the card or password
 * page. run builds the form, shows it modally and lets afterRun apply or undo the result. The
 * native edits hold the card's texts even while the editor shows: renderEditor reads them for the
 * page, and a save message writes them back first. Replies come later, so requests and posted
 * calls carry the alive flag, which expires before the dialog goes.
 */
#include "profile/own_profile_dialog_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "base/clock.h"
#include "base/secure_wipe.h"
#include "base/text.h"
#include "base/text_win32.h"
#include "core/display_texts.h"
#include "core/error_texts.h"
#include "core/launch_state.h"
#include "core/net_client.h"
#include "core/net_request.h"
#include "core/settings.h"
#include "graphics/bitmap.h"
#include "login/login_protocol.h"
#include "profile/album_upload_win32.h"
#include "profile/editor_bridge.h"
#include "profile/json_text.h"
#include "profile/name_background_win32.h"
#include "profile/own_profile_rules.h"
#include "profile/profile_card.h"
#include "profile/profile_test_hooks.h"
#include "profile/profile_viewer_win32.h"
#include "resources/asset_pack.h"
#include "resources/language.h"
#include "room_dialogs/audio_levels.h"
#include "room_dialogs/desktop_theme.h"
#include "room_dialogs/option_boxes.h"
#include "room_state/room_test_log_win32.h"
#include "room_state/room_user.h"
#include "room_window/audio_panel_win32.h"
#include "room_window/font_panel_win32.h"
#include "room_window/me_window_win32.h"
#include "room_window/room_win32.h"
#include "shell/dialogs.h"
#include "shell/html_view.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/menu.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/tab_set.h"
#include "toolkit/track_bar.h"

namespace app {

namespace {

// The editor page's frame: the room theme's border colour (the room form's PT1) once captured.
vcl::Color editorFrameColour(const ThemePalette& palette) {
  return palette.taken ? vcl::Color(palette.colours[kThemePanels]) : vcl::rgb(32, 111, 105);
}
// The editor page's accent: the theme's frame colour (the audio bar's) once captured.
uint32_t editorAccentColour(const ThemePalette& palette) {
  return palette.taken ? palette.colours[kThemeAccent] : vcl::rgb(84, 84, 93);
}
std::string colourText(uint32_t c) {
  char text[8];
  // Red sits in the low byte, so the bytes are printed from the low end up: 0x696F20 gives
  // #206F69. Seven characters and the terminator fill the buffer exactly.
  std::snprintf(text, sizeof text, "#%02X%02X%02X", unsigned(c & 0xFF), unsigned((c >> 8) & 0xFF),
                unsigned((c >> 16) & 0xFF));
  return text;
}

// One cache per room, kept between dialog runs and keyed by the room's address. A new room at a
// reused address would find the old entry unless dropOwnProfileCache had erased it.
std::map<const RoomWin*, ProfileCache>& caches() {
  static std::map<const RoomWin*, ProfileCache> map;
  return map;
}

// chkd and nchk are hidden but still needed: selectStatus takes the ticked and unticked pictures
// from them.
const char* const kAlwaysHidden[] = {"o1",   "o2",   "o3",    "o4",       "o5",      "o6",      "chknpvt",
                                     "chkd", "nchk", "edtP8", "etNameBG", "Label13", "lblNoAVT"};
const char* const kStatusPictures[6] = {"op1", "op2", "op3", "op4", "op5", "op6"};
// The sixth label is Label7, so these names can't be built from the index.
const char* const kStatusLabels[6] = {"Label1", "Label2", "Label3", "Label4", "Label5", "Label7"};
const char* const kProfileEdits[] = {"edtP1", "edtP2", "edtP3", "edtP4", "edtP5", "edtP6", "edtP7",
                                     "EdtP9", "edtS1", "edtS2", "edtS3", "edtS4", "edtS5"};
const char* const kPasswordEdits[] = {"edtCPW", "edtACD", "edtNPW1", "edtNPW2"};

std::string environment(const wchar_t* name) {
  wchar_t buf[512];
  const DWORD n = GetEnvironmentVariableW(name, buf, 512);
  // For a value too long for the buffer Windows returns the size needed, so 512 or more means buf
  // holds nothing usable. Such a value reads as empty, just like an unset one.
  return n > 0 && n < 512 ? wideToUtf8(std::wstring(buf, n)) : std::string();
}

// Test runs only: one result line appended to tmp/profile_test.out of the working folder.
void appendTestLine(const std::string& line) {
  // The folder isn't created here; without it the open fails and the line is dropped.
  FILE* f = _wfopen(L"tmp\\profile_test.out", L"ab");
  if (!f) return;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fputc('\n', f);
  std::fclose(f);
}

uint64_t now() { return uint64_t(ivra::steadyMs()); }

class OwnProfileDialog {
 public:
  OwnProfileDialog(RoomWin& r, int askedPage) : room(r), asked(askedPage) {}
  // run already does both on its normal way out. This covers the case where build fails and run
  // returns early; doing them twice does no harm.
  ~OwnProfileDialog() {
    expireAliveFlag(alive);
    wipePasswords();
  }

  int run();

 private:
  // --- set-up
  bool build();
  void wireGeneral();
  void wireProfileEdits();
  void decorate(vcl::Edit* edit);
  void selectPage(int n);
  void layoutPage();
  void selectStatus(int s);
  void showAvatar();
  void refreshPreview();
  // --- requests (the card, the wallet, the save, the password, the capabilities)
  void loadProfile();
  void onProfileReply(std::shared_ptr<const net::Reply> reply);
  void fetchWallet();
  void saveProfile();
  void changePassword();
  void loadCapabilities();
  void request(const char* method, const std::string& path, const std::string& body,
               std::function<void(const net::Reply&)> done);
  ProfileForm readControls() const;
  void writeControls(const ProfileForm& f);
  void wipePasswords();
  void fail(const std::string& code, const char* testPrefix, int status, bool passwordRequest);
  void finish(int result) {
    if (form) form->endModal(result);
  }
  // --- the editor page
  void setupEditor();
  void hideNative();
  void onEditorReady(bool ok);
  void renderEditor();
  void onEditorMessage(const std::string& text);
  void openOwnViewer();
  // --- after the run
  void afterRun(int result);

 public:
  RoomWin& room;
  int asked;
  std::unique_ptr<vcl::Form> form;
  // Shared with requests and posted calls. Work posted by the dialog holds it weakly and checks
  // both that it still exists and that it is true before touching this object.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  int page = 0;
  bool registered = false, premium = false;
  int status = 0, avatar = 0;
  Settings before;  // the room copy when the dialog opened (Cancel gives back its levels)
  int inputDevice = 0, outputDevice = 0;
  // A colour of -1 means none was chosen; refreshPreview shows it as black.
  int fontSize = 10, colour = -1;
  bool bold = false, italic = false, underline = false;
  // loaded opens the way for saving and rendering, loading and busy hold off a second load or
  // request, and expired tells afterRun to reconnect.
  bool loaded = false, loading = false, busy = false, expired = false;
  // 1 after a saved card, 2 after a changed password, otherwise 0. afterRun chooses the toast from
  // it.
  int resultKind = 0;
  // Comes with the loaded card and is sent back with the save.
  std::string profileRevision;
  int style = 0;
  bool hideFromFriends = false;
  // JSON text ready to be placed in the editor's model, so the starting value is the word null,
  // not an empty string.
  std::string walletJson = "null";
  bool walletBusy = false;
  std::string expiryText = "-";
  bool pageReady = false;
  bool capsLoaded = false, capsLoading = false;
  // The number of permission rows layoutPage makes room for: 4 until the capabilities reply gives
  // the real count.
  int permissionsShown = 4;
  app::HtmlView* editorView = nullptr;
  ProfileTestMode testMode;
  bool photosScripted = false;
  std::u16string registeredOnly;
};

void OwnProfileDialog::request(const char* method, const std::string& path, const std::string& body,
                               std::function<void(const net::Reply&)> done) {
  net::RequestOptions o;
  o.extraHeaders = profileHeaders(room.session.sessionId, room.session.privateMediaAuthToken.view());
  net::httpRequest(method, path, body, o, std::move(done), alive);
  // The headers carry the session's media token, so this copy is wiped once the request has been
  // handed over. A secret in body is the caller's to wipe, as changePassword does.
  secureWipe(o.extraHeaders);
}

bool OwnProfileDialog::build() {
  if (!room.form) return false;
  form = std::make_unique<vcl::Form>();
  if (!form->loadFromPack("TFRMPROFILE", room.form->hwnd)) return false;
  bindDialogTitleBar(form.get(), "Image2", "Image1");
  for (const char* name : kAlwaysHidden)
    if (vcl::Ctl* c = form->findByName(name)) c->setVisible(false);
  const Session& s = room.session;
  // An empty identityKind marks a session without a registered account. Such a user is kept off
  // pages 1 and 2, both by the tab handler and by selectPage.
  registered = !s.identityKind.empty();
  premium = s.identityKind == "premium";
  registeredOnly = tr(u"This feature is available for registered accounts only.");
  // Read before the first selectPage, which can already start a load whose reply is handled
  // differently in a test run.
  testMode = readProfileTestMode(environment(L"IVRA_PROFILE_TEST"), net::baseIsLoopback());
  if (vcl::Label* name = form->findLabel("lblname")) name->setCaption(utf8ToUtf16Repaired(s.username));
  wireGeneral();
  wireProfileEdits();

  if (vcl::TabSet* tabs = form->findTabSet("PTab")) {
    tabs->setBounds(tabs->left(), tabs->top(), 310, tabs->height());
    // The tabs are placed by hand to fill the 310 pixels: 78 + 102 + 130 = 310, with each left
    // edge at the sum of the widths before it. The arrays hold three entries, hence the check on
    // the count.
    if (tabs->tabs.size() == 3) {
      const int widths[3] = {78, 102, 130}, lefts[3] = {0, 78, 180};
      for (size_t i = 0; i < 3; ++i) {
        tabs->tabs[i].left = lefts[i];
        tabs->tabs[i].width = widths[i];
      }
      tabs->invalidate();
    }
    tabs->onTabChange = [this, tabs](vcl::TabSet*, int index) {
      if (index > 0 && !registered) {
        room.showMessage(registeredOnly, {}, form->hwnd);
        // The page hasn't changed, so the tab strip is put back to the first tab to agree with it.
        tabs->setTabIndex(0, false);
        return;
      }
      selectPage(index);
    };
  }
  if (vcl::Ctl* perm = form->findByName("btnPerm")) perm->onClick = [this](vcl::Ctl*) { selectPage(3); };
  if (vcl::Ctl* back = form->findByName("Image4")) back->onClick = [this](vcl::Ctl*) { selectPage(0); };
  if (vcl::Ctl* ok = form->findByName("btnOK"))
    ok->onClick = [this](vcl::Ctl*) {
      // Pages 1 and 2 stay open until the server answers, and their reply handlers end the dialog.
      // Pages 0 and 3 end at once with 1, and the work is left to afterRun.
      if (busy) return;
      if (page == 1)
        saveProfile();
      else if (page == 2)
        changePassword();
      else
        finish(1);
    };
  if (vcl::Ctl* cancel = form->findByName("btnCancel")) cancel->onClick = [this](vcl::Ctl*) { finish(0); };

  int start = ownProfileStartPage(asked, registered, roleRank(s.role));
  selectPage(start);
  if (page == 0 && testMode.mode.empty()) hookPreviewPage(*form, true);
  size_t size = 0;
  // Decided once, after selectPage has settled the page. A dialog that opens on the general page
  // keeps the native controls even if the user moves to the card later.
  if (registered && (page == 1 || page == 2) && vcl::findAsset("H:PROFILE_EDITOR_MOBILE", &size) && size > 0)
    setupEditor();
  return true;
}

void OwnProfileDialog::wireGeneral() {
  const Session& s = room.session;
  room.loadSettings();
  before = room.settings;
  const RoomUser* own = room.model.findUser(s.sessionId);
  // A user missing from the model counts as status 0, and the clamp keeps the value inside the
  // six-entry picture and label tables.
  status = std::clamp(own ? int(own->status) : 0, 0, 5);
  for (int i = 0; i < 6; ++i)
    for (const char* n : {kStatusPictures[i], kStatusLabels[i]})
      if (vcl::Ctl* c = form->findByName(n))
        c->onClick = [this, i](vcl::Ctl*) {
          // A new status goes to the room at once, unlike the options and the font. Cancel doesn't
          // take it back.
          if (i == status) return;
          selectStatus(i);
          room.sendStatus(i);
        };
  selectStatus(status);

  avatar = std::clamp(settings.avatar, 0, kOwnAvatarCount - 1);
  if (vcl::Ctl* b = form->findByName("btnBK")) {
    b->setCaption(u"");
    b->onClick = [this](vcl::Ctl*) {
      // Only the dialog's copy changes here; afterRun stores it when the dialog ends with OK.
      avatar = ownAvatarBack(avatar);
      showAvatar();
    };
  }
  if (vcl::Ctl* b = form->findByName("btn2")) {
    b->setCaption(u"");
    b->onClick = [this](vcl::Ctl*) {
      avatar = ownAvatarForward(avatar);
      showAvatar();
    };
  }
  showAvatar();

  for (const OptionBox& box : kOptionBoxes)
    if (vcl::CheckBox* c = form->findCheckBox(box.name)) c->setChecked(optionBoxChecked(box, room.settings), false);
  vcl::CheckBox* alerts = form->findCheckBox("chkNOsndA");
  vcl::CheckBox* talking = form->findCheckBox("CheckBox3");
  // CheckBox3 can be changed only while chkNOsndA is unticked. The direct call below makes the
  // opening state agree before the first click.
  auto syncTalking = [alerts, talking] {
    if (alerts && talking) talking->setEnabled(!alerts->checked);
  };
  syncTalking();
  if (alerts) alerts->onCheckChanged = [syncTalking](vcl::Ctl*) { syncTalking(); };

  // Levels, live; Cancel gives them back. The speaker bar first, as in the Me window.
  clampAudioSettings(room.settings);
  // Taken again after the clamp, so Cancel gives back levels that are already within range.
  before = room.settings;
  // Connects one track bar to one level. The handler is attached after the first setPosition, so
  // placing the bar can't write a converted level back into the settings. It keeps its own copy of
  // set, because the parameter is gone once bar returns.
  auto bar = [this](const char* name, int position, std::function<void(int)> set) {
    vcl::TrackBar* t = form->findTrackBar(name);
    if (!t) return;
    t->setPosition(position, false);
    t->onChange = [this, t, set](vcl::Ctl*) {
      set(t->Position);
      room.features.applyAudioSettings();
    };
  };
  // WaveInBar works on outputVolume and WaveOutBar on inputVolume, so go by the setting and not by
  // the control's name.
  bar("WaveInBar", inputBarPosition(room.settings.outputVolume),
      [this](int p) { room.settings.outputVolume = inputVolumeOfBar(p); });
  bar("WaveOutBar", outputBarPosition(room.settings.inputVolume),
      [this](int p) { room.settings.inputVolume = outputVolumeOfBar(p); });
  bar("TrackBar1", boostBarPosition(room.settings.inputBoost),
      [this](int p) { room.settings.inputBoost = boostBarPosition(p); });

  // Devices: chosen here, applied by OK.
  inputDevice = room.settings.inputDevice;
  outputDevice = room.settings.outputDevice;
  for (bool input : {true, false}) {
    vcl::GlossyBtn* button = form->findGlossyBtn(input ? "btnInDev" : "btnOutDev");
    vcl::PopupMenu* menu = form->findPopupMenu(input ? "inDevices" : "outDevices");
    // A direction lacking its button or its menu is skipped whole; its device then stays as the
    // settings had it.
    if (!button || !menu) continue;
    button->dropDownMenu = menu;
    button->setCaption(audioDeviceName(input, input ? inputDevice : outputDevice));
    // The menu is rebuilt each time it opens, so it lists the devices reported at that moment and
    // ticks the choice made in this dialog, not the stored one.
    button->onBeforePopup = [this, input, menu, button](vcl::Ctl*) {
      menu->clear();
      for (const DeviceMenuItem& item : deviceMenu(listAudioDevices(input), input ? inputDevice : outputDevice)) {
        // Copied by value because the click comes after the loop's item and its list are gone.
        const int choice = item.choice;
        vcl::MenuItem* it = menu->addItem(item.caption, -1, [this, input, choice, button](vcl::MenuItem*) {
          (input ? inputDevice : outputDevice) = choice;
          button->setCaption(audioDeviceName(input, choice));
          button->invalidate();
        });
        it->Checked = item.checked;
      }
    };
  }

  // The message font.
  fontSize = room.settings.chatFontSize;
  colour = room.settings.msgColor;
  bold = room.settings.msgBold;
  italic = room.settings.msgItalic;
  underline = room.settings.msgUnderline;
  if (vcl::GlossyBtn* b = form->findGlossyBtn("btnBold")) {
    b->Down = bold;
    b->onClick = [this, b](vcl::Ctl*) {
      bold = !bold;
      b->Down = bold;
      b->invalidate();
      refreshPreview();
    };
  }
  wireFontSizeButtons([this] { refreshPreview(); }, form.get(), fontSize);
  if (vcl::Ctl* c = form->findByName("btnxFColor"))
    c->onClick = [this](vcl::Ctl*) {
      // -1 has no meaning as a colour for the chooser, so black is offered in its place.
      uint32_t chosen = colour < 0 ? 0 : uint32_t(colour);
      if (!chooseMessageColour(room, form->hwnd, chosen)) return;
      // The mask keeps the value within 24 bits, so a chosen colour can't turn negative and be
      // taken for none.
      colour = int(chosen & 0xFFFFFF);
      refreshPreview();
    };
  refreshPreview();
}

void OwnProfileDialog::wireProfileEdits() {
  for (const char* name : kProfileEdits)
    if (vcl::Edit* e = form->findEdit(name)) {
      decorate(e);
      // Enter calls the save directly and not through btnOK, so a disabled button doesn't stop it.
      // saveProfile therefore checks busy itself, and changePassword does the same for the
      // password edits.
      e->onKeyDown = [this](vcl::Ctl*, int key) {
        if (key == VK_RETURN) {
          saveProfile();
          return true;
        }
        if (key == VK_ESCAPE) {
          finish(0);
          return true;
        }
        return false;
      };
    }
  for (const char* name : kPasswordEdits)
    if (vcl::Edit* e = form->findEdit(name)) {
      e->PasswordChar = u'*';
      e->MaxLength = 64;
      decorate(e);
      e->onKeyDown = [this](vcl::Ctl*, int key) {
        if (key == VK_RETURN) {
          changePassword();
          return true;
        }
        if (key == VK_ESCAPE) {
          finish(0);
          return true;
        }
        return false;
      };
    }
  if (vcl::Ctl* exp = form->findByName("lblAExp")) exp->setCaption(u"-");
  if (vcl::Ctl* nameBg = form->findByName("btnNameBG")) {
    nameBg->setVisible(premium);
    nameBg->onClick = [this](vcl::Ctl*) {
      // Until the card has loaded, a picked style would be overwritten when writeControls fills in
      // the loaded one.
      if (!loaded) return;
      pickNameBackground(room, form->hwnd, style);
      // The picker runs a modal loop of its own, during which the room can end or start closing.
      // This dialog then has to close too.
      if (room.port().ended() || room.port().closing()) finish(0);
    };
  }
  if (vcl::Ctl* upload = form->findByName("btnUpload"))
    upload->onClick = [this](vcl::Ctl*) {
      showMyAlbum(room, form->hwnd);
      if (room.port().ended() || room.port().closing()) finish(0);
    };
  if (vcl::Ctl* photos = form->findByName("btnPhotos"))
    photos->onClick = [this](vcl::Ctl*) {
      showUserProfile(room,
                      room.model.findUser(room.session.sessionId)
                          ? *room.model.findUser(room.session.sessionId)
                          : RoomUser{room.session.sessionId, room.session.username},
                      1, form->hwnd);
      if (room.port().ended() || room.port().closing()) finish(0);
    };
}

// The edit fits its row and its icon strip lights while the mouse is over it.
void OwnProfileDialog::decorate(vcl::Edit* edit) {
  vcl::Ctl* parent = edit->parent;
  // An edit placed straight on the form has no row panel to fit into or to light up.
  if (!parent || parent == form.get()) return;
  // The room from the edit's left side to the panel's right, less 3 pixels: a 200-wide row with
  // the edit at 30 gives 167. The edit is only ever narrowed, and not to 20 pixels or less.
  const int fit = parent->width() - edit->left() - 3;
  if (fit > 20 && fit < edit->width()) edit->setBounds(edit->left(), edit->top(), fit, edit->height());
  vcl::Ctl* icon = nullptr;
  // The icon strip is found by its place, not its name: the first other child at left 0 that is at
  // most 26 wide. Moving or widening a strip in the form turns its highlight off.
  for (auto& c : parent->children)
    if (c.get() != edit && c->left() == 0 && c->width() <= 26) {
      icon = c.get();
      break;
    }
  if (!icon) return;
  // The same grey as in onMouseLeave; with different values the strip would change its resting
  // colour after the first hover.
  icon->Color = vcl::rgb(226, 226, 226);
  icon->ParentColor = false;
  edit->onMouseEnter = [icon](vcl::Ctl*) {
    icon->Color = vcl::rgb(55, 158, 255);
    icon->invalidate();
  };
  edit->onMouseLeave = [icon](vcl::Ctl*) {
    icon->Color = vcl::rgb(226, 226, 226);
    icon->invalidate();
  };
}

// Only marks the status and redraws the pictures. Sending is left to the click handler, so
// wireGeneral can show the opening status without reporting it to the room.
void OwnProfileDialog::selectStatus(int s) {
  status = s;
  vcl::Image* on = form->findImage("chkd");
  vcl::Image* off = form->findImage("nchk");
  for (int i = 0; i < 6; ++i)
    if (vcl::Image* img = form->findImage(kStatusPictures[i])) {
      img->picture = i == status ? (on ? on->picture : nullptr) : (off ? off->picture : nullptr);
      img->invalidate();
    }
}

void OwnProfileDialog::showAvatar() {
  if (vcl::Image* img = form->findImage("Image3")) {
    img->picture = vcl::getPackBitmap("U" + std::to_string(avatar));
    img->invalidate();
  }
}

void OwnProfileDialog::refreshPreview() {
  vcl::Edit* memo = form->findEdit("txtMessage");
  if (!memo) return;
  memo->ownFont = true;
  memo->Font.name = room.settings.chatFont;
  // Points become pixels at 96 per inch, negative as GDI expects for a character height: 10 points
  // gives MulDiv(10, 96, 72) = 13, so -13.
  memo->Font.height = -MulDiv(fontSize, 96, 72);
  memo->Font.color = colour >= 0 ? vcl::Color(colour) : vcl::Color(0);
  memo->Font.bold = bold;
  memo->Font.italic = italic;
  memo->Font.underline = underline;
  memo->applyFont();
  if (memo->hwnd) InvalidateRect(memo->hwnd, nullptr, TRUE);
}

// Shows one page and starts its load if it needs one. Page 1 or 2 without a registered account,
// and a number outside 0..3, become page 0. Calling it again for the same page is fine, since both
// loaders return when their data is there or on its way.
void OwnProfileDialog::selectPage(int n) {
  if ((n == 1 || n == 2) && !registered) n = 0;
  if (n < 0 || n > 3) n = 0;
  page = n;
  auto show = [this](const char* name, bool on) {
    if (vcl::Ctl* c = form->findByName(name)) c->setVisible(on);
  };
  show("P1", page == 0);
  show("P2", page == 1);
  show("pnlMod", page == 1 && premium);
  show("P3", page == 2);
  show("P4", page == 3);
  show("PTab", page != 3);
  show("TLine12", page != 3);
  show("btnPerm", page == 0 && roleRank(room.session.role) >= 2);
  // The comparison skips the call when the tab strip itself started the switch. Page 3 has no tab,
  // so the strip keeps its old index then.
  if (vcl::TabSet* tabs = form->findTabSet("PTab"); tabs && page < 3 && tabs->TabIndex != page)
    tabs->setTabIndex(page, false);
  layoutPage();
  if (page == 1) loadProfile();
  if (page == 3) loadCapabilities();
}

void OwnProfileDialog::layoutPage() {
  // While the editor shows, the form keeps the size setupEditor gave it; a native page's height
  // would cut the editor off or leave a gap.
  if (editorView && editorView->Visible) return;
  // The height for the general page, and the fallback when the panel of another page isn't found.
  int height = 619;
  // Moves a panel to the common left edge of 7. A width or height of -1 keeps the present one, and
  // a missing control gives null, which the callers test.
  auto place = [this](const char* name, int top, int w = -1, int h = -1) -> vcl::Ctl* {
    vcl::Ctl* c = form->findByName(name);
    if (c) c->setBounds(7, top, w < 0 ? c->width() : w, h < 0 ? c->height() : h);
    return c;
  };
  if (page == 0) {
    place("P1", 64);
  } else if (page == 1) {
    if (premium) place("pnlMod", 66);
    if (vcl::Ctl* p2 = place("P2", premium ? 96 : 66)) height = p2->height() + p2->top() + 46;
  } else if (page == 2) {
    if (place("P3", 61, 313, 151)) height = 258;
  } else if (vcl::Ctl* p4 = place("P4", 32, 301, permissionsShown * 16 + 66)) {
    (void)p4;
    // Both heights grow by 16 per permission: four rows give a panel of 130 and a form of 208.
    height = permissionsShown * 16 + 144;
  }
  form->setClientSize(322, height);
  vcl::syncFormNatives(form.get());
  form->invalidate();
}

// Gathers the card for saving, for the editor page and as the starting point for an editor
// message. A missing control reads as empty text or an unticked box. style and hideFromFriends
// aren't read from a control, so they come from the members.
ProfileForm OwnProfileDialog::readControls() const {
  ProfileForm f;
  auto text = [this](const char* name) {
    vcl::Edit* e = form->findEdit(name);
    return e ? e->text() : std::u16string();
  };
  for (int i = 0; i < kProfileTextCount; ++i) f.texts[size_t(i)] = text(("edtP" + std::to_string(i + 1)).c_str());
  f.aboutMe = text("mmoABT");
  f.mood = text("EdtP9");
  f.style = style;
  for (int i = 0; i < kSocialLinkCount; ++i) {
    f.socialText[size_t(i)] = text(("edtS" + std::to_string(i + 1)).c_str());
    vcl::CheckBox* cb = form->findCheckBox("CB" + std::to_string(i + 1));
    f.socialOn[size_t(i)] = cb && cb->checked;
  }
  f.hideFromFriends = hideFromFriends;
  return f;
}

// The reverse of readControls, and it has to cover the same fields: an editor save reads the form,
// changes it, writes it back and reads it again, so a field left out here would lose its change.
void OwnProfileDialog::writeControls(const ProfileForm& f) {
  auto set = [this](const std::string& name, const std::u16string& t) {
    if (vcl::Edit* e = form->findEdit(name)) e->setText(t);
  };
  for (int i = 0; i < kProfileTextCount; ++i) set("edtP" + std::to_string(i + 1), f.texts[size_t(i)]);
  set("mmoABT", f.aboutMe);
  set("EdtP9", f.mood);
  for (int i = 0; i < kSocialLinkCount; ++i) {
    set("edtS" + std::to_string(i + 1), f.socialText[size_t(i)]);
    if (vcl::CheckBox* cb = form->findCheckBox("CB" + std::to_string(i + 1)))
      cb->setChecked(f.socialOn[size_t(i)], false);
  }
  style = f.style;
  hideFromFriends = f.hideFromFriends;
}

void OwnProfileDialog::wipePasswords() {
  // The destructor also comes here when build stopped before a form was made.
  if (!form) return;
  for (const char* name : kPasswordEdits)
    if (vcl::Edit* e = form->findEdit(name)) {
      std::u16string t = e->text();
      secureWipe(t);
      // The edit's stored characters are overwritten before setText empties it, because clearing a
      // string alone can leave them in memory.
      secureWipe(e->storedText);
      e->setText(u"");
    }
}

// Reports a failed request. Normally a message is shown and the dialog stays open for another try;
// a test run writes a line and closes instead, as a message box would wait for an answer. status
// is the reply's status here and hides the member of that name; -1 leaves it out, so a load
// failure prints just its prefix and code.
void OwnProfileDialog::fail(const std::string& code, const char* testPrefix, int status, bool passwordRequest) {
  if (!testMode.mode.empty()) {
    appendTestLine(std::string(testPrefix) + (status >= 0 ? std::to_string(status) + " " : "") + code);
    finish(0);
    return;
  }
  std::u16string text = code == "registered-account-required"                 ? registeredOnly
                        : passwordRequest && code == "password-change-failed" ? resourceString("UnitChangePW_rsErrPW")
                                                                              : errorText(code);
  room.showMessage(text, {}, form->hwnd);
}

void OwnProfileDialog::loadProfile() {
  if (loaded || loading || !registered) return;
  loading = true;
  ProfileCache& cache = ownProfileCache(room);
  if (std::shared_ptr<const net::Reply> hit = cache.fresh(now())) {
    std::weak_ptr<bool> flag = alive;
    // A cached reply is posted, not handled on the spot, because selectPage can call this from
    // inside build, before the editor exists. Either way onProfileReply runs later, from the
    // message loop.
    net::postToUi([this, flag, hit] {
      auto still = flag.lock();
      if (still && *still) onProfileReply(hit);
    });
    return;
  }
  request("GET", ownProfilePath(room.session.sessionId), "",
          [this](const net::Reply& r) { onProfileReply(std::make_shared<const net::Reply>(r)); });
}

void OwnProfileDialog::onProfileReply(std::shared_ptr<const net::Reply> reply) {
  // Cleared before the checks, so after a failed load the next visit to page 1 asks again.
  loading = false;
  roomTestLog("own-profile loaded " + std::to_string(reply->status));
  if (reply->status == 401) {
    // An expired session shows no error here; the flag makes afterRun reconnect the room once the
    // dialog has closed.
    expired = true;
    finish(0);
    return;
  }
  LoadedProfile p;
  if (!reply->ok() || !reply->jsonOk || !readProfileReply(reply->json, p)) {
    const std::string code = reply->errorCode();
    fail(code, "load-fail ", -1, false);
    if (testMode.mode.empty()) runPendingPreviewPage(*form, true);
    return;
  }
  // Stored only after the reply has been read successfully, so a failed or unreadable one isn't
  // kept for the next opening.
  ownProfileCache(room).store(reply, now());
  profileRevision = p.revision;
  writeControls(p.form);
  if (p.wallet) walletJson = jsonStringify(*p.wallet);
  if (vcl::Ctl* exp = form->findByName("lblAExp")) exp->setCaption(p.expiry);
  expiryText = utf16ToUtf8(p.expiry);
  // Set only when the controls hold the card, because from here on saveProfile and renderEditor
  // will read them. A save from unfilled edits would send empty texts. It also has to precede
  // fetchWallet and renderEditor, which return at once without it.
  loaded = true;
  fetchWallet();
  renderEditor();
  if (testMode.mode == "profile") {
    // The fixture passes through the controls as typed text would, so the save that follows takes
    // the normal path. It is posted to let this reply's handler finish first.
    ProfileForm f = readControls();
    const std::string styleText = environment(L"IVRA_PROFILE_STYLE");
    applyProfileFixture(f, styleText.empty() ? std::nullopt : std::optional<int>(std::atoi(styleText.c_str())));
    writeControls(f);
    std::weak_ptr<bool> flag = alive;
    net::postToUi([this, flag] {
      auto still = flag.lock();
      if (still && *still) saveProfile();
    });
  } else if (!editorView) {
    runPendingPreviewPage(*form, true);
  }
}

void OwnProfileDialog::fetchWallet() {
  if (!registered || !loaded || walletBusy) return;
  walletBusy = true;
  request("GET", "/api/v1/room/gifts/wallet", "", [this](const net::Reply& r) {
    walletBusy = false;
    // A failure goes unreported: the wallet that came with the card, or null, stays in use.
    if (!r.ok() || !r.jsonOk) return;
    if (const JsonValue* w = r.json.find("wallet")) {
      walletJson = jsonStringify(*w);
      renderEditor();
    }
  });
}

void OwnProfileDialog::saveProfile() {
  if (!loaded || busy || !form->findByName("btnOK")) return;
  ProfileCache& cache = ownProfileCache(room);
  // The cache and the room model are both told before the save is sent, with true, and again after
  // it succeeds, with false. The cache counts in steadyMs and the model in GetTickCount64, so
  // their times must not be exchanged.
  cache.drop(now(), true);
  room.model.ownProfileDropped(GetTickCount64(), true);  // the room's state clock
  const ProfileSave save = collectProfileSave(readControls(), premium);
  // Checked before busy is set and the button disabled, so this return has nothing to restore.
  if (legacyProfileLength(save) > kLegacyProfileMax) {
    room.showMessage(errorText("profile-too-long"), {}, form->hwnd);
    return;
  }
  busy = true;
  vcl::Ctl* ok = form->findByName("btnOK");
  ok->setEnabled(false);
  request("POST", "/api/v1/room/profile", profileSaveBody(room.session.sessionId, profileRevision, save),
          [this, ok](const net::Reply& r) {
            // Restored ahead of the branches, so after an error the user can correct the card and
            // save again.
            busy = false;
            ok->setEnabled(true);
            if (r.ok()) {
              ownProfileCache(room).drop(now(), false);
              room.model.ownProfileDropped(GetTickCount64(), false);
              resultKind = 1;
              finish(1);
            } else if (r.status == 401) {
              expired = true;
              finish(0);
            } else {
              fail(r.errorCode(), "save-fail ", r.status, false);
            }
          });
}

// Checks and sends a new password. The texts are wiped on both paths, after a refusal by
// checkPasswordChange and after the body has been built. Nothing is sent unless btnOK and the four
// edits exist.
void OwnProfileDialog::changePassword() {
  vcl::Ctl* ok = form->findByName("btnOK");
  vcl::Edit* current = form->findEdit("edtCPW");
  vcl::Edit* code = form->findEdit("edtACD");
  vcl::Edit* fresh = form->findEdit("edtNPW1");
  vcl::Edit* confirm = form->findEdit("edtNPW2");
  if (busy || !ok || !current || !code || !fresh || !confirm) return;
  std::u16string c = current->text(), a = code->text(), n = fresh->text(), n2 = confirm->text();
  const std::string problem = checkPasswordChange(c, a, n, n2);
  if (!problem.empty()) {
    for (std::u16string* t : {&c, &a, &n, &n2}) secureWipe(*t);
    room.showMessage(errorText(problem), {}, form->hwnd);
    return;
  }
  busy = true;
  ok->setEnabled(false);
  std::string body = passwordChangeBody(room.session.sessionId, c, n, n2, a);
  // Keeps the password that was sent, because the edits can change before the reply comes. The
  // shared pointer lets copies of the callback use one string, so a single wipe reaches it.
  auto newSecret = std::make_shared<std::string>(utf16ToUtf8(n));
  for (std::u16string* t : {&c, &a, &n, &n2}) secureWipe(*t);
  request("POST", "/api/v1/room/profile/password", body, [this, ok, newSecret](const net::Reply& r) {
    busy = false;
    ok->setEnabled(true);
    if (r.ok()) {
      // Replaced only once the server has accepted the change; after a refusal the session keeps
      // the secret it had.
      room.session.nameSecret = ivra::SecretString(std::move(*newSecret));
      resultKind = 2;
      finish(1);
    } else if (r.status == 401) {
      expired = true;
      finish(0);
    } else {
      fail(r.errorCode(), "pw-fail ", r.status, true);
    }
    // Reached on success and failure alike: a refused password is still whole here, and after a
    // move some characters may remain.
    secureWipe(*newSecret);
  });
  // The body holds the old and the new password as text, so it is wiped as soon as the request has
  // been handed over.
  secureWipe(body);
}

void OwnProfileDialog::loadCapabilities() {
  if (capsLoaded || capsLoading) return;
  capsLoading = true;
  net::httpGet(
      "/api/v1/room/manage?sessionId=" + net::percentEncode(room.session.sessionId),
      [this](const net::Reply& r) {
        capsLoading = false;
        if (r.status == 401) {
          expired = true;
          finish(0);
          return;
        }
        // Set for failed replies as well, apart from a 401, so this dialog doesn't ask again.
        // Without a capabilities object readCapabilities is given null.
        capsLoaded = true;
        const JsonValue* caps = r.ok() && r.jsonOk ? r.json.find("capabilities") : nullptr;
        const auto flags = readCapabilities(caps && caps->isObject() ? caps : nullptr);
        int shown = 0;
        for (int i = 0; i < kPermissionCount; ++i)
          if (vcl::CheckBox* c = form->findCheckBox("c" + std::to_string(i + 1))) {
            c->setVisible(flags[size_t(i)]);
            // shown counts visible boxes only, which closes the gaps: if the first and third are
            // granted and the second isn't, they sit at 8 and 24.
            if (flags[size_t(i)]) c->setBounds(c->left(), 8 + 16 * shown++, c->width(), c->height());
          }
        if (vcl::Ctl* panel = form->findByName("Panel1"))
          panel->setBounds(panel->left(), panel->top(), panel->width(), shown * 16 + 16);
        permissionsShown = shown;
        // The user may have left the page before the reply came. The count is kept, and selectPage
        // lays the page out with it on the next visit.
        if (page == 3) layoutPage();
        runPendingPreviewPage(*form, true);
      },
      alive);
}

// ---- the editor page

void OwnProfileDialog::hideNative() {
  // The native controls are hidden and not removed, because readControls and writeControls go on
  // using them. A new child of the form that should stay visible beside the editor needs a name
  // beginning with EditorFrame.
  for (auto& c : form->children)
    if (c.get() != editorView && c->name.rfind("EditorFrame", 0) != 0) c->setVisible(false);
}

void OwnProfileDialog::setupEditor() {
  size_t size = 0;
  const uint8_t* bytes = vcl::findAsset("H:PROFILE_EDITOR_MOBILE", &size);
  if (!bytes || !size) return;
  // Used as the work area if the monitor can't be queried.
  RECT work{0, 0, 1024, 768};
  MONITORINFO mi{sizeof mi};
  if (GetMonitorInfoW(MonitorFromWindow(form->hwnd, MONITOR_DEFAULTTONEAREST), &mi)) work = mi.rcWork;
  const auto [w, h] = editorClientSize(work.right - work.left, work.bottom - work.top);
  form->setClientSize(w, h);
  // The view stands 5 pixels in from each edge, which leaves 2 pixels between it and the 3-pixel
  // frame strips.
  editorView = vcl::addHtmlView(form.get(), 5, 5, w - 10, h - 10);
  editorView->Anchors = vcl::Anchor::Left | vcl::Anchor::Top | vcl::Anchor::Right | vcl::Anchor::Bottom;
  editorView->setVisible(false);
  hideNative();
  form->Color = vcl::rgb(246, 247, 250);
  const vcl::Color frame = editorFrameColour(room.themePalette);
  // Four strips form the frame. The side strips run from 3 to h - 3, between the top and bottom
  // ones, so they don't overlap, and the anchors stretch them with the form.
  const struct {
    int l, t, r, b;
    vcl::AnchorSet anchors;
  } sides[4] = {{0, 0, w, 3, vcl::Anchor::Left | vcl::Anchor::Top | vcl::Anchor::Right},
                {0, h - 3, w, h, vcl::Anchor::Left | vcl::Anchor::Right | vcl::Anchor::Bottom},
                {0, 3, 3, h - 3, vcl::Anchor::Left | vcl::Anchor::Top | vcl::Anchor::Bottom},
                {w - 3, 3, w, h - 3, vcl::Anchor::Top | vcl::Anchor::Right | vcl::Anchor::Bottom}};
  for (int i = 0; i < 4; ++i) {
    vcl::Panel* p = vcl::addPanel(form.get(), sides[i].l, sides[i].t, sides[i].r - sides[i].l, sides[i].b - sides[i].t);
    p->name = "EditorFrame" + std::to_string(i);
    p->ShowCaption = false;
    p->BevelOuter = vcl::BevelCut::None;
    p->Color = frame;
    p->ParentColor = false;
    p->Anchors = sides[i].anchors;
  }
  // Both handlers are in place before the page is set and the window created, so an early ready
  // signal or message isn't missed.
  editorView->onReady = [this](bool ok) { onEditorReady(ok); };
  editorView->onWebMessage = [this](const std::string& m) { onEditorMessage(m); };
  if (roomTestLogActive())
    roomTestLog("own-profile editor-setup frame " + colourText(frame) + " accent " +
                colourText(editorAccentColour(room.themePalette)));
  editorView->setPage(std::string(reinterpret_cast<const char*>(bytes), size));
  editorView->createWindow();
  roomTestLog("own-profile editor-created");
  // selectPage has already started the load for page 1. The password page needs the card too,
  // because renderEditor draws nothing until it is loaded.
  if (page == 2) loadProfile();
}

void OwnProfileDialog::onEditorReady(bool ok) {
  roomTestLog(std::string("own-profile editor-ready ") + (ok ? "1" : "0"));
  if (ok) {
    // The page and the profile reply can arrive in either order. Both handlers call renderEditor,
    // which does nothing until pageReady and loaded are both set, so the later one draws.
    pageReady = true;
    hideNative();
    editorView->setVisible(true);
    renderEditor();
    return;
  }
  // The browser didn't start, so the native pages take over. The view must be hidden before
  // selectPage below, because layoutPage returns early while it is visible and the form would keep
  // the editor's size.
  editorView->setVisible(false);
  for (auto& c : form->children)
    if (c->name.rfind("EditorFrame", 0) == 0) c->setVisible(false);
  // hideNative switched these off as well, and selectPage doesn't show the title panel or the two
  // buttons again.
  for (const char* n : {"pnlTT", "PTab", "TLine12", "btnOK", "btnCancel"})
    if (vcl::Ctl* c = form->findByName(n)) c->setVisible(true);
  form->Color = vcl::rgb(255, 255, 255);
  selectPage(page);
  vcl::syncFormNatives(form.get());
}

void OwnProfileDialog::renderEditor() {
  if (!pageReady || !loaded || !editorView) return;
  // in.form points at this local, so it has to live until editorRenderModel has returned.
  const ProfileForm f = readControls();
  EditorModelInput in;
  in.form = &f;
  in.premium = premium;
  in.arabic = uiLanguage == 1;
  const uint32_t accent = editorAccentColour(room.themePalette);
  in.accentR = uint8_t(accent & 0xFF);
  in.accentG = uint8_t((accent >> 8) & 0xFF);
  in.accentB = uint8_t((accent >> 16) & 0xFF);
  in.expiry = expiryText;
  in.passwordMode = page == 2;
  in.walletJson = walletJson;
  // The model is placed in the script as it stands, so editorRenderModel has to return a valid
  // JavaScript expression.
  editorView->runScript("window.ivraEditorRender(" + editorRenderModel(in) + ");");
  hideNative();
  editorView->setVisible(true);
  vcl::syncFormNatives(form.get());
  // For a picture of the dialog, the page waits for its fonts and two animation frames, so the
  // model has been drawn. It then posts editorSnapshotReady, which onEditorMessage turns into the
  // capture.
  if (testMode.mode != "editor-photos" && !dialogSnapshotPath.empty())
    editorView->runScript(
        "document.fonts.ready.then(()=>requestAnimationFrame(()=>requestAnimationFrame(()=>chrome.webview.postMessage("
        "JSON.stringify({action:'editorSnapshotReady'})))));");
  const bool loopback = net::baseIsLoopback();
  // Rendering happens more than once, for instance again when the wallet arrives, so the flag
  // keeps the photos from being opened a second time.
  if (testMode.mode == "editor-photos" && loopback && !photosScripted) {
    photosScripted = true;
    editorView->runScript("chrome.webview.postMessage(JSON.stringify({action:'openPhotos'}));");
  } else if (testMode.mode == "editor-profile" && loopback) {
    // Fills the real name field, raises an input event so the page notices the change, and clicks
    // the last footer button.
    editorView->runScript(
        "(()=>{const f=document.querySelector('[name=realName],#realName');if(f){f.value='Browser bridge saved';"
        "f.dispatchEvent(new Event('input',{bubbles:true}));}const b=document.querySelectorAll('footer button');"
        "if(b.length)b[b.length-1].click();})();");
  }
}

void OwnProfileDialog::onEditorMessage(const std::string& text) {
  roomTestLog("own-profile message " + text.substr(0, 80));
  // Starts from the present controls. What the message changes in f reaches them only in the
  // SaveProfile case; the other actions drop it.
  ProfileForm f = readControls();
  PasswordFields pw;
  const EditorAction action = readEditorMessage(text, busy, premium, f, pw);
  switch (action) {
    case EditorAction::None: return;
    case EditorAction::SnapshotReady: {
      if (dialogSnapshotPath.empty()) return;
      // One capture: the pending name is taken and cleared.
      std::u16string path = std::move(dialogSnapshotPath);
      dialogSnapshotPath.clear();
      std::weak_ptr<bool> flag = alive;
      // The capture isn't given the alive flag as requests are, so the callback has to check it
      // before it uses the dialog.
      editorView->capturePng(path, [this, flag](bool) {
        auto still = flag.lock();
        if (!still || !*still) return;
        finish(0);
        // Captures nothing, so it can run after the dialog is gone; the hook is tested at that
        // moment.
        net::postToUi([] {
          if (dialogDoneHook) dialogDoneHook();
        });
      });
      return;
    }
    case EditorAction::PurchaseInfo: {
      HWND owner = form->hwnd;
      RoomWin* r = &room;
      // The deferred call may run after this dialog has closed, so it takes the room and the
      // window handle and not this object.
      room.deferCall([r, owner] {
        if (r->port().ended()) return;
        r->showMessage(resourceString("Me_rsPurchaseText"), resourceString("Me_rsPurchaseCaption"), owner);
      });
      return;
    }
    case EditorAction::Close: finish(0); return;
    case EditorAction::DragWindow: form->beginDragMove(); return;
    case EditorAction::SaveProfile:
      // saveProfile reads the native controls, so the page's values have to be there first.
      writeControls(f);
      saveProfile();
      return;
    case EditorAction::OpenGifts: {
      RoomWin* r = &room;
      room.deferCall([r] { r->features.openSocial("wallet", "", ""); });
      return;
    }
    case EditorAction::SavePassword: {
      // The page's values go through the native edits because changePassword reads them from
      // there. Each string is wiped as soon as its edit has been filled.
      const std::pair<const char*, std::u16string*> fields[] = {
          {"edtCPW", &pw.current}, {"edtNPW1", &pw.fresh}, {"edtNPW2", &pw.confirm}, {"edtACD", &pw.code}};
      for (const auto& [name, value] : fields) {
        if (vcl::Edit* e = form->findEdit(name)) e->setText(*value);
        secureWipe(*value);
      }
      changePassword();
      return;
    }
    case EditorAction::PickNameStyle: pickNameBackground(room, form->hwnd, style); return;
    case EditorAction::OpenPhotos: {
      std::weak_ptr<bool> flag = alive;
      // Posted so the browser's message callback has returned before the viewer opens and this
      // form is hidden.
      net::postToUi([this, flag] {
        auto still = flag.lock();
        if (still && *still) openOwnViewer();
      });
      return;
    }
  }
}

void OwnProfileDialog::openOwnViewer() {
  if (room.port().ended()) return;
  form->hide();
  const RoomUser* own = room.model.findUser(room.session.sessionId);
  RoomUser user = own ? *own : RoomUser{room.session.sessionId, room.session.username};
  if (!own) user.displayName = utf8ToUtf16Repaired(room.session.username);
  // Taken before the viewer opens, because the dialog may be gone when showUserProfile returns.
  // Until the flag has been checked, no member may be touched, not even room.
  std::weak_ptr<bool> flag = alive;
  showUserProfile(room, user, 1, room.form ? room.form->hwnd : nullptr);
  auto still = flag.lock();
  if (!still || !*still || room.port().ended()) return;
  form->show(SW_SHOW);
  SetForegroundWindow(form->hwnd);
}

// ---- the run

int OwnProfileDialog::run() {
  // The same result as a cancelled dialog, but afterRun is skipped, so no settings are touched.
  if (!build()) return 0;
  roomTestLog("own-profile run " + std::to_string(page));
  const int result = room.runDialogModal(*form);
  roomTestLog("own-profile ended " + std::to_string(result));
  if (editorView) {
    // The view lives until the form is destroyed, so its handlers are cut here to keep late page
    // events from starting a save or a render.
    editorView->onReady = nullptr;
    editorView->onWebMessage = nullptr;
  }
  // Expired before afterRun, so a reply still on its way can't change the state that is being
  // applied.
  expireAliveFlag(alive);
  afterRun(result);
  wipePasswords();
  return result;
}

// Acts on the way the dialog ended, and the order of the checks matters: an ended room is left
// alone, an expired session only reconnects, and a test run only writes its line, so none of the
// three applies settings.
void OwnProfileDialog::afterRun(int result) {
  if (room.port().ended()) return;
  if (expired) {
    room.reconnectNow();
    return;
  }
  if (!testMode.mode.empty()) {
    appendTestLine("profile-test done=" + std::to_string(resultKind) + " r=" + std::to_string(result));
    if (dialogDoneHook)
      net::postToUi([] {
        if (dialogDoneHook) dialogDoneHook();
      });
    return;
  }
  // The page asked for at opening decides, not the page the dialog was closed from.
  if (asked == 0 || asked == 3) {
    if (result != 1) {
      Settings& s = room.settings;
      // Only the levels went into the room's settings while the dialog was open, so only they are
      // given back. Devices, font, options and avatar were still held in the dialog.
      s.inputVolume = before.inputVolume;
      s.outputVolume = before.outputVolume;
      s.inputBoost = before.inputBoost;
      room.features.applyAudioSettings();
      room.updateAudioPanel();
      return;
    }
    GeneralSettings was, after;
    auto read = [](const Settings& s, GeneralSettings& g) {
      g.rejectPrivate = s.rejectPrivate;
      g.outputDevice = s.outputDevice;
    };
    // Must come before the option boxes are written, or was and after would agree and
    // applyGeneralPage couldn't see a change.
    read(room.settings, was);
    for (const OptionBox& box : kOptionBoxes)
      if (vcl::CheckBox* c = form->findCheckBox(box.name)) setOptionFromBox(box, room.settings, c->checked);
    // Stored in the program's settings as well as the room's copy, because wireGeneral reads the
    // avatar from the former.
    settings.avatar = avatar;
    room.settings.avatar = avatar;
    room.settings.inputDevice = inputDevice;
    room.settings.outputDevice = outputDevice;
    room.settings.msgColor = colour;
    room.settings.msgBold = bold;
    room.settings.msgItalic = italic;
    room.settings.msgUnderline = underline;
    room.settings.chatFontSize = fontSize;
    read(room.settings, after);
    room.saveSettings();
    room.applyComposerFont();
    room.updateAudioPanel();
    const GeneralApply a = applyGeneralPage(was, after, true);
    room.features.applyAudioSettings();
    if (a.switchDevices) room.features.switchAudioDevices();
    if (a.postPrivateState) {
      room.features.postPrivateState();
      vcl::showToast(resourceString(a.toast.c_str()));
    }
  } else if (result != 1) {
    return;
  }
  if (const std::string toast = resultToast(resultKind); !toast.empty()) vcl::showToast(resourceString(toast.c_str()));
}

}  // namespace

// Page 0 opens the Me window instead and returns 0, so the dialog is built only for other pages.
// The call lasts until the dialog has closed.
int showOwnProfile(RoomWin& room, int page) {
  if (room.port().ended() || room.port().closing()) return 0;
  if (page == 0) {
    room.openMeWindow();
    return 0;
  }
  OwnProfileDialog dialog(room, page);
  return dialog.run();
}

// The first use creates an empty cache. The reference stays valid when other rooms are added,
// since a map doesn't move its entries, and ends with dropOwnProfileCache.
ProfileCache& ownProfileCache(const RoomWin& room) { return caches()[&room]; }
void dropOwnProfileCache(const RoomWin& room) { caches().erase(&room); }

}  // namespace app
