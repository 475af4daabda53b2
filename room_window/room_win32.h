// The window of one entered room: the form TFRMMAIN with its user list, status strip, caption bar
// and reconnect strip, and the window-wide services (messages, questions, sounds, deferred calls).
// The room's state and its session protocol live in the portable model and session loop; this
// class sends the loop's requests over the HTTP client, runs its timers, shows what changed and
// owns the controls. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/net_reply.h"
#include "core/settings.h"
#include "login/session.h"
#include "room_dialogs/desktop_theme.h"
#include "room_dialogs/notice_queue.h"
#include "room_state/portrait_schedule.h"
#include "room_state/room_feature_set.h"
#include "room_state/room_model.h"
#include "room_state/room_port.h"
#include "room_state/room_session_loop.h"
#include "webcam/video_route.h"

namespace vcl {
class Form;
class Panel;
class Label;
class Image;
class GlossyBtn;
class Edit;
class TabSet;
class VList;
class ProgressMarquee;
struct Bitmap;
}  // namespace vcl

namespace app {

class RoomTalk;
class HtmlView;

// Window timers of the room form.
inline constexpr unsigned kPollTimer = 7002;
inline constexpr unsigned kHousekeepingTimer = 7003;
inline constexpr unsigned kReconnectTimer = 7008;
// While a state poll is out: its bound (kPollBoundMs) passed without an answer.
inline constexpr unsigned kPollBoundTimer = 7009;
inline constexpr unsigned kJoinBlinkTimer = 7104;

class RoomWin;

// Makes one subsystem's part of a room window's features (null: nothing for this room).
using RoomFeatureFactory = std::function<std::unique_ptr<RoomFeatures>(RoomWin& room)>;
// Adds a factory that every room window built afterwards runs once, after its form is built.
// program/ registers them at start-up, on the UI thread.
void registerRoomFeature(RoomFeatureFactory factory);

class RoomChat;
class ChatPictures;
class PrivateTabStrip;
class EmoticonPicker;
class RoomMenus;
class FontPanel;

class RoomWin {
 public:
  RoomWin();
  ~RoomWin();
  RoomWin(const RoomWin&) = delete;
  RoomWin& operator=(const RoomWin&) = delete;

  // Every constructed window until its destructor runs, in creation order.
  static const std::vector<RoomWin*>& liveWindows();

  // Loads TFRMMAIN and wires it; false when the form, a required control or the window is missing.
  // withFeatures false leaves out the subsystems' parts (the room's own self-tests run the window
  // alone, without a server those parts would talk to).
  bool buildFromForm(bool withFeatures = true);
  // False before buildFromForm: the chat view stays native (offline self-tests start no browser).
  bool chatBrowserAllowed = true;
  // Runs fn later on the UI thread while the window is still alive. Any thread.
  void deferCall(std::function<void()> fn);

  // Leaves the room once (after the last modal dialog when one runs).
  void leave();

  // Window-wide services.
  bool showMessage(const std::u16string& text, const std::u16string& caption = {}, HWND owner = nullptr,
                   const std::string& messageId = {});
  bool askYesNo(const std::u16string& text, const std::u16string& caption = {});
  // A refused send or room command: "private-message-rejected" with its own caption, any other
  // code as its error text with the error sound. Nothing while closing.
  void showSendError(const std::string& code);
  void playSound(const std::string& name);
  void loadSettings();
  void saveSettings();
  bool onWindowMessage(unsigned msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

  // The session protocol: the loop decides, the window sends and shows.
  void pollState();
  // serial: the poll's number (0: the poll in flight, as the self-tests replay replies).
  void onPollReply(const net::Reply& reply, const std::string& sentSessionId, uint64_t serial = 0);
  void onStateReply(const net::Reply& reply);
  void onReloginReply(const net::Reply& reply);
  void reconnectNow();
  void send(RoomRequest request);
  // The room POST: ok runs the callback, 401 reconnects, anything else shows the error.
  void postJson(const std::string& path, const std::string& body, std::function<void(const net::Reply&)> callback = {});
  void sendStatus(int code);
  void postPlaybackMuted();
  void onHousekeepingTick();
  // Shows what the model and the loop changed since the last call.
  void applyChanges();
  // Keeps the royal members' portraits in step with the list (downloads and frees them).
  void syncPortraits();
  // What the later room subsystems use of this window.
  RoomPort& port();

  // What the window shows of the state.
  void refreshUserList();
  void paintUserRow(HDC dc, const RECT& row, int index, bool selected);
  int userRowHeight(int index) const;
  void updateTitle();
  void updateStatusButton();
  void updatePermissionGlyphs();
  void updateTalkPanel();
  void updateSendPictureIcon();
  void showReconnect();
  void layoutReconnectStrip();

  // Owned state.
  Settings settings;
  bool settingsLoaded = false;
  std::unique_ptr<vcl::Form> form;
  std::unique_ptr<vcl::Form> noticeForm;  // owned by the room form's window: destroyed before it
  RoomModel model;
  RoomSessionLoop loop;
  Session& session;  // the model's
  std::function<void()> onClosed;
  std::shared_ptr<bool> alive;
  bool leaveRequested() const { return loop.leavePending; }
  bool mutePanelShown = false;
  bool speakerMuted = false;
  int muteKinds = 0;  // the moderation's mute: bit 1 public text, bit 2 private
  bool muteTimed = false;
  bool paintedLogged = false;
  std::map<std::string, vcl::Bitmap*> portraitCache;  // owned: deleted with vcl::deleteBitmap
  PortraitSchedule portraits;
  Session nextSession;
  bool hasNextSession = false;
  // Other users' cameras: the room's media connection feeds it, the camera viewers read it.
  std::shared_ptr<VideoRoute> videoRoute = std::make_shared<VideoRoute>();
  // The public chat: view, composer, sending and typing.
  std::unique_ptr<RoomChat> chat;
  // The chat pictures of every conversation (fetched, cached, released, sent).
  std::unique_ptr<ChatPictures> pictures;
  // The open viewers of private pictures and their conversations (picture_viewer_win32.cpp).
  struct PictureViewer {
    vcl::Form* form = nullptr;
    vcl::Image* image = nullptr;
    std::string conversation;
  };
  std::vector<PictureViewer> pictureViewers;
  // The subsystems' parts (the model's features); destroyed before the controls.
  RoomFeatureSet features;
  // The talk floor and its controls, when the program gave the room that part of its features
  // (owned there; it sets and clears this itself).
  RoomTalk* talk = nullptr;
  // The room's dialogs (room_dialogs_win32.cpp, join_requests_win32.cpp) and its desktop theme
  // (desktop_theme_room_win32.cpp).
  // The one modal scope: every nested modal loop over this window or one of its windows (message
  // boxes, questions, file and colour dialogs, forms shown modally) runs inside it. It keeps the
  // room usable under the loop and counts it in the modal depth; a leave asked for meanwhile
  // closes the loops and runs once the last has returned, before this returns (callers check
  // loop.closing afterwards). Returns run's result; 0 without running it while closing.
  int runModal(const std::function<int()>& run);
  // A dialog form in the modal scope, themed, never twice over one owner (then raised, 0).
  int runDialogModal(vcl::Form& dialog, HWND owner = nullptr);
  void wireRoomDialogs();
  // Opens the dialog a test run's preview names (local test servers only).
  void previewDialogPage(const std::string& page);
  void showSettingsDialog();
  int showChangePasswordDialog();
  void showAboutDialog();
  void showSavedMessages();
  void showFavouritesManager();
  void showJoinRequests();
  void updateJoinButton();
  void onJoinBlinkTick();
  void onGateRequests(const std::vector<std::string>& ids, bool newOnes);
  void applyDesktopTheme(const JsonValue& room);
  // The picture editor (image_editor_win32.cpp): true when Send produced a JPEG, which then
  // replaces the bytes (type "image/jpeg"). The flags serve the self-tests only: cropTest runs
  // the editor's own crop, rotate and draw check before the export; autoExport exports the
  // picture as soon as it is loaded (and then wins over cropTest).
  bool showImageEditor(std::vector<uint8_t>& bytes, std::string& type, bool cropTest = false, bool autoExport = false);
  void applyThemeColours(vcl::Form& form);
  // A hidden browser view once the room is up (browser_ahead_win32.cpp): the first browser page
  // opened in the room joins a running browser.
  void startBrowserAhead();
  HtmlView* browserAhead = nullptr;  // owned by the form
  // Notices that ask the user to act, one at a time in the notice window (notice_window_win32.cpp).
  bool pushNotice(std::u16string text, std::u16string openCaption = {}, std::u16string closeCaption = {},
                  std::function<void()> onOpen = {}, std::function<void()> onClose = {});
  void showNotices();
  void closeNotice(bool open);
  NoticeQueue notices;
  // The floating audio panel (audio_panel_win32.cpp).
  void wireAudioPanel();
  void updateAudioPanel();
  void showAudioPanel(bool show);
  void selectAudioDevice(bool input, int n);
  ThemePalette themePalette;
  std::string themeKeyApplied;
  // The modeless Me window (me_window_win32.cpp) and the message font of the composer (through
  // the font panel).
  void openMeWindow();
  void closeMeWindow();
  void applyComposerFont();
  bool joinRequestsOpen = false;
  // Called after every applied change set (tests and benchmarks observe it).
  std::function<void()> onChangesApplied;

  // Controls bound by name (the form owns them).
  vcl::Panel *pnlTT = nullptr, *pnlUsers = nullptr, *pnlTextChat = nullptr, *pnlMute = nullptr, *pnlReconnect = nullptr,
             *pnlNewMessages = nullptr, *pnlNoFlood = nullptr, *pnlTPC = nullptr;
  vcl::TabSet* tabs = nullptr;
  vcl::Edit* composer = nullptr;
  vcl::GlossyBtn *btnRoomName = nullptr, *btnCount = nullptr, *btnStatus = nullptr, *btnMute = nullptr,
                 *btnUserName = nullptr, *btnTalking = nullptr, *btnCam = nullptr;
  vcl::Label *lblTitle = nullptr, *lblReconnect = nullptr, *lblAttempts = nullptr, *label3 = nullptr, *label7 = nullptr,
             *label8 = nullptr, *lblMuteTime = nullptr, *lblTalkTime = nullptr;
  vcl::Image *imgNoMic = nullptr, *imgNoCam = nullptr, *imgNoText = nullptr, *imgNoPrivate = nullptr,
             *imgSendPicture = nullptr;
  vcl::ProgressMarquee *reconnectMarquee = nullptr, *voiceMarquee = nullptr;
  vcl::VList* userList = nullptr;
  // The conversation strip (private tabs); made with the form.
  std::unique_ptr<PrivateTabStrip> tabStrip;
  // The emoticons window and button (emoticon_picker_win32.cpp); made with the form.
  std::unique_ptr<EmoticonPicker> picker;
  void showEmoticons();
  void closeEmoticons();
  // The popup menus, moderator buttons and keys (room_menus_win32.h) and the composer's font
  // tools (font_panel_win32.h); made with the form.
  std::unique_ptr<RoomMenus> menus;
  std::unique_ptr<FontPanel> fontPanel;

 private:
  void wireControls();
  void onFormResize(int width, int height);
  bool reconnectShown_ = false;
  bool joinBlinking_ = false;
  vcl::Panel* noticePanel_ = nullptr;
  vcl::Panel* audioPanel_ = nullptr;
  vcl::Label* noticeLabel_ = nullptr;
  vcl::GlossyBtn *noticeOpen_ = nullptr, *noticeClose_ = nullptr;
  std::vector<std::string> gateRequestIds_;
  bool gateNoticePending_ = false;  // the join-requests window is about to open (posted)
  std::vector<std::string> shownUserIds_;  // the user list's rows as last shown, by user id
  std::unique_ptr<RoomPort> port_;
};

// The dialog preview of a test run: the first dialog shown is pictured and closed.
void hookPreviewPage(vcl::Form& dialog, bool endModal);
void runPendingPreviewPage(vcl::Form& dialog, bool endModal);

// Opens a room window for a logged-in session (moved in) and starts its poll; null when the
// window cannot be built. onClosed runs once the window is gone (unless a next session opened).
RoomWin* enterRoom(Session&& session, std::function<void()> onClosed);

}  // namespace app
