// The room window itself: construction, building from TFRMMAIN, the wiring of its controls, the
// timer hook, deferred calls and the window-wide services.
#include "room_window/room_win32.h"

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/text.h"
#include "base/text_win32.h"
#include "core/display_texts_win32.h"
#include "core/error_texts.h"
#include "core/launch_state.h"
#include "core/net_client.h"
#include "core/settings_win32.h"
#include "graphics/bitmap.h"
#include "login/login_protocol_win32.h"
#include "resources/asset_pack.h"
#include "resources/language.h"
#include "room_dialogs/dialog_runner.h"
#include "room_state/room_talk_texts.h"
#include "room_state/room_test_log_win32.h"
#include "room_window/caption_bar_win32.h"
#include "room_window/chat_picture_send_win32.h"
#include "room_window/chat_pictures_win32.h"
#include "room_window/emoticon_picker_win32.h"
#include "room_window/font_panel_win32.h"
#include "room_window/private_tabs_win32.h"
#include "room_window/room_chat_win32.h"
#include "room_window/room_menus_win32.h"
#include "room_window/room_talk_win32.h"
#include "shell/dialogs.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"
#include "toolkit/modal.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/progress_marquee.h"
#include "toolkit/scroll_ctl.h"
#include "toolkit/tab_set.h"

namespace app {

namespace {

// The windows listed here are not owned: the constructor appends a window and the destructor takes
// it out. The static sits inside the function, so the list is built on its first use.
std::vector<RoomWin*>& live() {
  static std::vector<RoomWin*> windows;
  return windows;
}

// Being local to the function, the list exists as soon as the first factory registers, whatever
// order static objects are initialised in. buildFromForm walks it in the order of registration.
std::vector<RoomFeatureFactory>& featureFactories() {
  static std::vector<RoomFeatureFactory> factories;
  return factories;
}

// A missing image is skipped, so callers can pass the result of findImage unchecked.
void showPackPicture(vcl::Image* image, const char* picture) {
  if (!image) return;
  image->picture = vcl::getPackBitmap(picture);
  image->Center = true;
  image->invalidate();
}

// A dialog test run's record of whether the room stayed usable under its dialog: one line
// appended to the file IVRA_TEST_LEAVE_LOG names (local test servers only).
void appendTestLeaveLog(bool enabled) {
  const char* path = std::getenv("IVRA_TEST_LEAVE_LOG");
  // Both conditions must hold: a non-empty path and a local test server. In an ordinary run
  // nothing is opened or written.
  if (!path || !*path || !isLocalTestServer(app::settings.apiBaseUrl)) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "room-enabled-while-dialog=%d\n", enabled ? 1 : 0);
    std::fclose(f);
  }
}

// The test log's automatic answer to a message box.
void CALLBACK closeTestMessage(HWND, UINT, UINT_PTR id, DWORD) {
  // A Win32 timer repeats until it is killed, so it is stopped first and closes at most one
  // dialog. It was set without a window, so the id passed in is the only handle to it.
  KillTimer(nullptr, id);
  if (!vcl::modalStack().empty()) vcl::modalStack().back()->endModal(0);
}

}  // namespace

void registerRoomFeature(RoomFeatureFactory factory) {
  // An empty std::function is dropped here, because calling it later in buildFromForm would throw.
  if (factory) featureFactories().push_back(std::move(factory));
}

// The session reference and the loop are both bound to this window's own model, so model must stay
// declared before them in the class: members are built in declaration order, not in the order of
// this list.
RoomWin::RoomWin()
    : settings(app::settings),
      loop(model, loginMachineFacts()),
      session(model.session),
      alive(std::make_shared<bool>(true)) {
  // Row times in the user's own clock; an empty or unreadable stamp is "now".
  model.timeText = [](std::string_view isoUtc) { return fromWide(isoUtcToLocalTime(isoUtc)); };
  // The model gets the address of the set while it is still empty. buildFromForm fills it later,
  // and the destructor takes the pointer back before it empties the set.
  model.setFeatures(&features);
  live().push_back(this);
}

// The order matters: the window first becomes unreachable (list, alive flag), then the features go
// while the controls still exist, then the helpers that hold a reference to this room, and the
// form last.
RoomWin::~RoomWin() {
  auto& windows = live();
  windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
  expireAliveFlag(alive);
  closeMeWindow();
  model.setFeatures(nullptr);
  features.clear();
  // These hooks capture this. Destroying a window sends it further messages, which must not enter
  // a room that is half taken down.
  if (form) {
    form->onMessage = nullptr;
    form->onClose = nullptr;
    form->onCloseQuery = nullptr;
    form->onFormResize = nullptr;
  }
  pictures.reset();
  chat.reset();
  // The map holds raw pointers that the room owns, so clearing it alone would leak the bitmaps.
  for (auto& [key, bitmap] : portraitCache) vcl::deleteBitmap(bitmap);
  portraitCache.clear();
  noticeForm.reset();  // an owned window of the room form: gone before its owner
  picker.reset();
  tabStrip.reset();
  if (form) form->onFormKeyDown = nullptr;  // the menus' and font tools' key hook
  form.reset();
}

const std::vector<RoomWin*>& RoomWin::liveWindows() { return live(); }

void RoomWin::deferCall(std::function<void()> fn) {
  // The queued call holds only a weak reference, so a waiting call does not prolong the flag's
  // life. It is dropped when the flag is gone or already reads false, and fn may therefore use the
  // window freely.
  std::weak_ptr<bool> flag = alive;
  net::postToUi([flag, fn = std::move(fn)] {
    auto f = flag.lock();
    if (f && *f) fn();
  });
}

// Only the first call copies. After that the window keeps its own settings, and a later call
// cannot overwrite what the user changed in this room.
void RoomWin::loadSettings() {
  if (settingsLoaded) return;
  settings = app::settings;
  settingsLoaded = true;
}

// Copies field by field instead of assigning the whole struct, so values in the global settings
// that are not listed here keep their current state. A new setting that the room changes must be
// added to this list, or it is not stored.
void RoomWin::saveSettings() {
  Settings& g = app::settings;
  g.soundAlerts = settings.soundAlerts;
  g.roomNotices = settings.roomNotices;
  g.rejectPrivate = settings.rejectPrivate;
  g.noSoundWhileTalking = settings.noSoundWhileTalking;
  g.noAdminNotices = settings.noAdminNotices;
  g.noAutoPause = settings.noAutoPause;
  g.inputDevice = settings.inputDevice;
  g.outputDevice = settings.outputDevice;
  g.inputVolume = settings.inputVolume;
  g.outputVolume = settings.outputVolume;
  g.inputBoost = settings.inputBoost;
  g.musicMode = settings.musicMode;
  g.msgColor = settings.msgColor;
  g.msgBold = settings.msgBold;
  g.msgItalic = settings.msgItalic;
  g.msgUnderline = settings.msgUnderline;
  g.chatFont = settings.chatFont;
  g.chatFontSize = settings.chatFontSize;
  g.recentEmoji = settings.recentEmoji;
  g.emojiUseCounts = settings.emojiUseCounts;
  app::saveSettings();
}

// The order is fixed by what each step needs: controls are found by name, the native window is
// created, then the handlers and helpers that use both are set up. After a false return the object
// may be partly bound and is fit only for destruction.
bool RoomWin::buildFromForm(bool withFeatures) {
  loadSettings();
  form = std::make_unique<vcl::Form>();
  if (!form->loadFromPack("TFRMMAIN", nullptr)) return false;
  // Every toolkit dialog opened over the room (messages, questions) wears the room's theme.
  form->onDialogOpened = [this](vcl::Form* dialog) {
    if (dialog) applyThemeColours(*dialog);
  };
  pnlTT = form->findPanel("pnlTT");
  pnlUsers = form->findPanel("pnlUsers");
  pnlTextChat = form->findPanel("pnlTextChat");
  tabs = form->findTabSet("PTab");
  composer = form->findEdit("txtMessage");
  btnRoomName = form->findGlossyBtn("btnRoomName");
  // These six are used without a null test further on. The controls bound after this point may be
  // missing, so code that touches them has to check.
  if (!pnlTT || !pnlUsers || !pnlTextChat || !tabs || !composer || !btnRoomName) return false;
  if (vcl::ImageList* avatars = form->findImageList("Avatars")) tabs->images = avatars;

  pnlNewMessages = form->findPanel("pnlNewMSGs");
  pnlNoFlood = form->findPanel("pnlNoFlood");
  pnlTPC = form->findPanel("pnlTPC");
  pnlReconnect = form->findPanel("PnlReconnect");
  pnlMute = form->findPanel("pnlMute");
  imgNoMic = form->findImage("imgxMic");
  imgNoCam = form->findImage("imgxCam");
  imgNoText = form->findImage("ImgxTxt");
  imgNoPrivate = form->findImage("ImgxPVT");
  showPackPicture(imgNoMic, "XMIC");
  showPackPicture(imgNoCam, "XCAM");
  showPackPicture(imgNoText, "XTEXT");
  showPackPicture(imgNoPrivate, "XPVT");
  btnCount = form->findGlossyBtn("btnCount");
  btnStatus = form->findGlossyBtn("btnStatus");
  // The own avatar can be any of the room's 55 (the server may give one the login picker lacks).
  if (btnStatus)
    if (vcl::ImageList* avatars = form->findImageList("Avatars")) btnStatus->images = avatars;
  btnMute = form->findGlossyBtn("btnMute");
  btnCam = form->findGlossyBtn("btnCam");
  btnUserName = form->findGlossyBtn("btnUserName");
  btnTalking = form->findGlossyBtn("btnTalking");
  lblTitle = form->findLabel("lblTitle");
  lblTalkTime = form->findLabel("lblTTimeF");
  lblAttempts = form->findLabel("lblAttemps");
  lblReconnect = form->findLabel("lblReconnect");
  lblMuteTime = form->findLabel("lblMuteTF");
  label3 = form->findLabel("Label3");
  label7 = form->findLabel("Label7");
  label8 = form->findLabel("Label8");
  reconnectMarquee = form->findProgressMarquee("vstprbr1");
  voiceMarquee = form->findProgressMarquee("vstprbrVoice");

  form->resizableBorderless = true;
  form->gripWidth = 6;
  if (vcl::Ctl* sel = form->findByName("edtSel")) sel->setVisible(false);

  // The user list takes the place of the hidden placeholder.
  int listLeft = 2, listTop = 54, listWidth = 346, listHeight = 518;
  vcl::AnchorSet listAnchors = vcl::Anchor::Left | vcl::Anchor::Top | vcl::Anchor::Right | vcl::Anchor::Bottom;
  // The placeholder's place, size and anchors carry over, so the list follows the form's layout.
  // Without one the defaults above apply: 346 by 518 at (2, 54), anchored on all four sides.
  if (vcl::Ctl* placeholder = form->findByName("SBZ")) {
    listLeft = placeholder->left();
    listTop = placeholder->top();
    listWidth = placeholder->width();
    listHeight = placeholder->height();
    listAnchors = placeholder->Anchors;
    placeholder->setVisible(false);
  }
  userList = vcl::addVList(pnlUsers, listLeft, listTop, listWidth, listHeight);
  userList->name = "UL";
  userList->Anchors = listAnchors;
  userList->rowHeight = 40;
  userList->separatorColor = 0xEFEFEF;
  userList->onRowHeight = [this](int index) { return userRowHeight(index); };
  // The list is made in code and not loaded with the form, so its name is entered in the form's
  // map by hand.
  form->nameMap["UL"] = userList;

  for (vcl::Panel* p : {pnlNewMessages, pnlNoFlood, pnlReconnect})
    if (p) p->bringToFront();
  composer->MaxLength = 300;
  form->Position = vcl::FormPosition::ScreenCenter;

  // Everything below that needs a window handle, such as the edit limit and the native sync, has
  // to stay after this call.
  if (!form->createWindow(nullptr)) return false;
  form->relayout();
  pnlUsers->resize(414, pnlUsers->height());
  if (pnlUsers->parent) pnlUsers->parent->realign();

  form->onFormResize = [this](int w, int h) { onFormResize(w, h); };
  // The hook was set only after the first layout, so it is run once by hand. The chat does not
  // exist yet, which is why onFormResize tests it.
  onFormResize(form->width(), form->height());
  RECT work{};
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
    const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
    // Each side shrinks on its own. With a work area of 1024 by 728, a client area of 1100 by 700
    // becomes 1024 by 700.
    if (workWidth < form->ClientWidth || workHeight < form->ClientHeight)
      form->setClientSize(std::min(workWidth, form->ClientWidth), std::min(workHeight, form->ClientHeight));
  }
  // EM_LIMITTEXT needs the native edit, so it cannot move above createWindow. It limits what the
  // user can enter, not text set by the program.
  if (composer->hwnd) SendMessageW(composer->hwnd, EM_LIMITTEXT, 700, 0);
  // The handlers wired here refer to menus, tabStrip and talk, which are still null at this point,
  // so they test those pointers when they run.
  wireControls();
  wireRoomDialogs();
  wireAudioPanel();
  chat = std::make_unique<RoomChat>(*this);
  chat->build();
  pictures = std::make_unique<ChatPictures>(*this);
  pictures->wire();

  // Tabs that came with the form are dropped, so the public conversation is the tab at index 0. It
  // cannot be closed, and the private tab strip is made only once it is in place.
  tabs->tabs.clear();
  tabs->addTab(resourceString("UnitMain_rsAll").empty() ? tr(u"All") : resourceString("UnitMain_rsAll"), 66);
  if (!tabs->tabs.empty()) tabs->tabs[0].closable = false;
  tabs->setTabIndex(0, false);
  tabs->layoutTabs();
  tabStrip = std::make_unique<PrivateTabStrip>(*this);
  tabStrip->wire();
  picker = std::make_unique<EmoticonPicker>(*this);
  menus = std::make_unique<RoomMenus>(*this);
  menus->wire();
  fontPanel = std::make_unique<FontPanel>(*this);
  fontPanel->wire();

  // The session already knows the room's name, so the title can show it before any state reply
  // arrives. The calls below paint the rest from the model's initial state.
  model.room.name = session.roomName;
  updateTitle();
  updateStatusButton();
  updatePermissionGlyphs();
  updateTalkPanel();
  updateSendPictureIcon();
  refreshUserList();
  // Runs last, so a factory receives a room whose chat, pictures, tabs, picker, menus and font
  // panel already exist.
  if (withFeatures)
    for (const RoomFeatureFactory& make : featureFactories()) features.add(make(*this));
  return true;
}

// The size passed in is ignored; widths are read from the panels themselves. With a users panel
// 414 wide and the list at left 2, the list becomes 414 - 2 - 2 = 410 wide, and never less than
// 80.
void RoomWin::onFormResize(int, int) {
  if (userList && pnlUsers)
    userList->resize(std::max(80, pnlUsers->width() - userList->left() - 2), userList->height());
  if (chat) chat->layoutComposer();
  if (noticeForm && !notices.empty()) showNotices();
  if (pnlReconnect && pnlReconnect->Visible) layoutReconnectStrip();
  vcl::syncFormNatives(form.get());
}

void RoomWin::wireControls() {
  vcl::Ctl* maxButton = form->findByName("TBMax");
  if (maxButton) maxButton->setCaption(u"1");
  // The close button sends WM_CLOSE instead of calling leave directly, so it takes the same route
  // as a close request from the system.
  bindCaptionBar(form.get(), pnlTT, form->findByName("TBClose"), maxButton, form->findByName("TBMin"), [this] {
    if (form && form->hwnd) SendMessageW(form->hwnd, WM_CLOSE, 0, 0);
  });
  btnRoomName->onMouseDown = [this](vcl::Ctl*, int, int, vcl::MouseButton button) {
    if (button == vcl::MouseButton::Left) form->beginDragMove();
  };
  if (vcl::Image* logo = form->findImage("Image9")) {
    logo->place(4, 4, 31, 31);
    logo->picture = vcl::getPackBitmap("IVRA_LOGO");
    logo->Stretch = true;
    logo->Proportional = true;
    logo->popupMenu = nullptr;
    logo->invalidate();
  }
  // Closing the form leaves the room; the window itself goes with the posted deletion.
  form->onClose = [this] { leave(); };
  // Translates between the toolkit's message types and the Win32 ones. The result is written only
  // for a handled message; otherwise the form's own value stands.
  form->onMessage = [this](unsigned msg, vcl::WParam w, vcl::LParam l, vcl::LResult& result) {
    LRESULT r = 0;
    const bool handled = onWindowMessage(msg, WPARAM(w), LPARAM(l), r);
    if (handled) result = vcl::LResult(r);
    return handled;
  };

  userList->onDrawItem = [this](vcl::VList*, HDC dc, const RECT& row, int index, bool selected, bool) {
    paintUserRow(dc, row, index, selected);
  };
  // The selection is kept as a user id, because row numbers shift when users join or leave;
  // refreshUserList turns it back into a row. An index outside the list clears it.
  userList->onSelect = [this](vcl::VList*, int index) {
    model.selectedUserId =
        index >= 0 && size_t(index) < model.users.size() ? model.users[size_t(index)].id : std::string();
    if (menus) menus->updateModeratorButtons();
  };
  // A right click also selects the row, so the menu acts on the user under the pointer. On empty
  // space the selection is cleared and the menu removed.
  userList->onContext = [this](vcl::VList* list, int index) {
    const bool row = index >= 0 && size_t(index) < model.users.size();
    model.selectedUserId = row ? model.users[size_t(index)].id : std::string();
    list->popupMenu = row ? form->findPopupMenu("ULMenu") : nullptr;
    if (menus) menus->updateModeratorButtons();
  };
  // The own avatar opens the own profile, after the button's mouse handling.
  if (btnStatus)
    btnStatus->onClick = [this](vcl::Ctl*) {
      deferCall([this] {
        // Tested when the deferred call runs, not at the click, since a leave can begin in
        // between.
        if (!loop.closing) features.openOwnProfile(0);
      });
    };
  if (btnMute)
    btnMute->onClick = [this](vcl::Ctl*) {
      // When the talk part exists and takes the press, the room leaves its own flag alone.
      // Otherwise the room toggles speakerMuted and mirrors it in the button. The mute state is
      // posted either way.
      if (!talk || !talk->pressSpeaker()) {
        speakerMuted = !speakerMuted;
        btnMute->Down = speakerMuted;
      }
      btnMute->invalidate();
      postPlaybackMuted();
      // paintUserRow feeds speakerMuted into the row's glyphs, so the visible rows must be drawn
      // again.
      if (userList) userList->invalidate();
    };

  // The picture-send image beside the camera button.
  if (btnCam && btnCam->parent) {
    // An image 36 wide placed 40 to the left leaves a gap of 4: with the camera button at 300 it
    // covers 260 to 296.
    imgSendPicture = vcl::addControl<vcl::Image>(btnCam->parent, btnCam->left() - 40, 7, 36, 36);
    imgSendPicture->name = "imgSendPicture";
    imgSendPicture->Anchors = vcl::Anchor::Top | vcl::Anchor::Right;
    imgSendPicture->picture = vcl::getPackBitmap("SIMG");
    imgSendPicture->Center = true;
    imgSendPicture->drawSize = 30;
    imgSendPicture->Hint = tr(u"Send Picture");
    imgSendPicture->ShowHint = true;
    form->nameMap["imgSendPicture"] = imgSendPicture;
    imgSendPicture->onClick = [this](vcl::Ctl*) {
      if (session.identityKind.empty()) {
        showMessage(tr(u"This feature is available for registered accounts only."));
        return;
      }
      sendChatPicture(*this);
    };
    if (voiceMarquee) {
      // The marquee fills the space between the mute button and the new image. If the button ends
      // at 100 and the image starts at 260, left is 102 and the width 260 - 8 - 102 = 150. The
      // talk time label gets the same span.
      const int left = btnMute ? btnMute->left() + btnMute->width() + 2 : voiceMarquee->left();
      const int width = std::max(20, imgSendPicture->left() - 8 - left);
      voiceMarquee->place(left, voiceMarquee->top(), width, voiceMarquee->height());
      if (lblTalkTime) lblTalkTime->place(left, lblTalkTime->top(), width, lblTalkTime->height());
    }
  }
}

// False hands the message on to the form. WM_ACTIVATE is only observed, so it returns false even
// though the model was updated.
bool RoomWin::onWindowMessage(unsigned msg, WPARAM wParam, LPARAM, LRESULT& result) {
  if (msg == WM_ACTIVATE) {
    // Rows for the conversation on screen while the window is in front are read at once.
    model.foreground = LOWORD(wParam) != WA_INACTIVE;
    if (model.foreground && tabStrip) tabStrip->onForeground();
    return false;
  }
  if (msg != WM_TIMER) return false;
  switch (wParam) {
    case kPollTimer:
    case kPollBoundTimer:
      // A tick can still arrive while the room is closing. It then counts as handled but starts no
      // new work.
      if (!loop.closing) pollState();
      break;
    case kHousekeepingTimer:
      if (!loop.closing) onHousekeepingTick();
      break;
    case kPrivateBlinkTimer:
      if (!loop.closing && tabStrip) tabStrip->onBlinkTimer();
      break;
    case kLevelTimer:
      if (!loop.closing && talk) talk->onLevelTimer();
      break;
    case kJoinBlinkTimer: onJoinBlinkTick(); break;
    case kTestLeaveTimer:
      // One shot: the timer is stopped, the enabled state is recorded before anything closes, and
      // WM_CLOSE is posted so that this handler returns first.
      KillTimer(form->hwnd, kTestLeaveTimer);
      appendTestLeaveLog(IsWindowEnabled(form->hwnd) != FALSE);
      PostMessageW(form->hwnd, WM_CLOSE, 0, 0);
      break;
    case kReconnectTimer:
      if (loop.reconnecting && !loop.closing && reconnectMarquee) {
        reconnectMarquee->step();
        reconnectMarquee->invalidate();
      }
      break;
    // Other timer ids are offered to the chat. If it does not take one, the message goes on to the
    // form.
    default: return chat && chat->onTimer(wParam);
  }
  result = 0;
  return true;
}

bool RoomWin::showMessage(const std::u16string& text, const std::u16string& caption, HWND owner,
                          const std::string& messageId) {
  if (loop.closing || !form) return false;
  // The box runs a nested message loop, during which the room may log in again under a new session
  // id. The id from before is kept so that a report is not sent for a different session.
  const std::string keptSession = session.sessionId;
  const std::u16string second = messageId.empty() ? std::u16string() : (uiLanguage == 1 ? u"تبليغ" : u"Report");
  if (roomTestLogActive()) {
    roomTestLog("message " + utf16ToUtf8(text));
    // A test run has nobody to close the box.
    SetTimer(nullptr, 0, 300, closeTestMessage);
  }
  HWND over = owner ? owner : form->hwnd;
  const bool report =
      runModal([&] { return vcl::showMessageDialog(over, text, caption, second) ? 1 : 0; }) == 1;
  if (loop.closing) return false;  // a leave asked for while the box was open ran: nothing else happens
  if (report && !messageId.empty() && !loop.closing && !loop.ended && session.sessionId == keptSession) {
    postJson("/api/v1/room/warning/report",
             "{\"sessionId\":" + jsonQuote(session.sessionId) + ",\"messageId\":" + jsonQuote(messageId) + "}",
             [this, keptSession](const net::Reply& reply) {
               // The reply arrives later still, so the session is compared again; the toast is
               // shown only in the session that sent the report.
               if (session.sessionId != keptSession) return;
               const bool sent = reply.json.getString("delivery") == "sent";
               if (uiLanguage == 1)
                 vcl::showToast(sent ? u"تم إرسال البلاغ" : u"تم حفظ البلاغ للإرسال");
               else
                 vcl::showToast(sent ? u"Report sent" : u"Report queued");
             });
  }
  return report;
}

bool RoomWin::askYesNo(const std::u16string& text, const std::u16string& caption) {
  if (loop.closing || !form) return false;
  const bool yes = runModal([&] { return vcl::confirmYesNo(form->hwnd, text, caption) ? 1 : 0; }) == 1;
  // A leave requested while the question was open turns a yes into false, so callers do not act in
  // a closing room.
  return yes && !loop.closing;
}

void RoomWin::showSendError(const std::string& code) {
  if (loop.closing) return;
  if (code == "private-message-rejected") {
    const std::u16string text = uiLanguage == 1 ? u"هذا المستخدم لا يستقبل الرسائل الخاصة"
                                                 : resourceString("UnitMain_rsNOPVT");
    showMessage(text, resourceString("UnitMain_rsUTSP"));
    return;
  }
  showMessage(errorText(code));
  // showMessage waits for the box to close, and the room may have begun to leave meanwhile, hence
  // the second test.
  if (!loop.closing) playSound("ERROR");
}

void RoomWin::playSound(const std::string& name) {
  if (!settings.soundAlerts) return;
  // True only when the name begins with the prefix. These sounds obey the speaker mute below;
  // other sounds ignore it.
  const bool wheel = name.rfind("WHEEL_", 0) == 0;
  if (wheel && (speakerMuted || (btnMute && btnMute->Down))) return;
  if (settings.noSoundWhileTalking && talk && talk->talking() && silencedWhileTalking(name)) return;
  size_t size = 0;
  // The name is looked up with a prefix, so "ERROR" becomes "W:ERROR". A missing or empty asset is
  // silently skipped.
  const uint8_t* wave = vcl::findAsset("W:" + name, &size);
  if (!wave || !size) return;
  // With SND_MEMORY and SND_ASYNC, Windows goes on reading the bytes after the call returns, so
  // wave must point to memory that outlives the playback, never to a local buffer. SND_NODEFAULT
  // suppresses the system's default sound.
  DWORD flags = SND_MEMORY | SND_NODEFAULT | SND_ASYNC;
  // With SND_NOSTOP a wheel sound is dropped when another sound is already playing, whereas other
  // sounds cut off the current one.
  if (wheel) flags |= SND_NOSTOP;
  PlaySoundW(reinterpret_cast<LPCWSTR>(wave), nullptr, flags);
  roomTestLog("sound " + name);
}

}  // namespace app
