// The login dialog: a modal window built from the pack form TFRMLOGIN that asks for the name, the
// login mode, the passwords and the avatar for one room, sends the login, waits on a gate request
// and fills the caller's session when the server accepts. Also the saved-logins list, the room's
// login draft and the avatar chooser it shows. UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret_string.h"
#include "core/net_reply.h"
#include "core/saved_logins.h"
#include "login/login_rules.h"
#include "login/room_info.h"
#include "login/session.h"
#include "toolkit/form.h"

namespace vcl {
class Edit;
class GlossyBtn;
class GradPanel;
class Image;
class Label;
class ListView;
class Panel;
class ProgressMarquee;
}  // namespace vcl

namespace app {

// Logs in to the room over the owner window. True when the server accepted a login; out is then
// filled. False at once when the form cannot be loaded, and on cancel or failure (out untouched).
bool runLoginDialog(const RoomInfo& room, HWND owner, Session& out);

// Stores the language (0 English, 1 Arabic) as chosen. A language other than the one in use takes
// effect through a restart of the program that continues to the login of loginRoomKey (it does
// not return); the language in use needs no restart, and false is returned.
bool chooseLanguage(int language, std::string_view loginRoomKey);

// Timers of the dialog's form.
inline constexpr unsigned kLoginSnapshotTimer = 9901;
inline constexpr unsigned kLoginGatePollTimer = 9902;
inline constexpr unsigned kLoginCaseTimer = 9903;
inline constexpr unsigned kLoginTestHookTimer = 9910;
inline constexpr unsigned kLoginFadeTimer = 9911;
// The shake of a failed login: one move a tick, so the dialog paints and takes input meanwhile.
inline constexpr unsigned kLoginShakeTimer = 9912;
inline constexpr unsigned kLoginShakeStepMs = 15;
inline constexpr int kLoginShakeSteps = 24;
// IVRA_TEST_LOGIN_LANGUAGE: the test hook's step after the dialog showed.
inline constexpr unsigned kLoginLanguageTestTimer = 9913;

// Accent strip colours of the credential rows.
inline constexpr vcl::Color kStripFocused = 16751415;     // RGB 55, 155, 255
inline constexpr vcl::Color kStripUnfocused = 14869218;   // RGB 226, 226, 226
inline constexpr vcl::Color kStatusErrorColor = 1973960;  // RGB 200, 30, 30
inline constexpr vcl::Color kErrorHeadingColor = 193;     // RGB 193, 0, 0

// One credential row: its label, the input panel, the edit inside it and the panel's accent strip.
struct CredentialRow {
  vcl::Label* label = nullptr;
  vcl::Panel* panel = nullptr;
  vcl::Edit* edit = nullptr;
  vcl::Panel* strip = nullptr;
};

// The dialog object: lives on the stack of runLoginDialog (or of a self-test) and is destroyed
// when it returns.
class LoginCtx {
 public:
  vcl::Form form;
  RoomInfo room;
  Session* session = nullptr;
  LoginMode mode = LoginMode::Guest;
  int avatar = 0;
  bool busy = false, pickerShown = false, accepted = false, closing = false;
  LoginPanel panel = LoginPanel::None;
  std::string gateRequestId;
  bool gatePending = false;
  std::string lastError;
  std::shared_ptr<bool> loginAlive, infoAlive;

  vcl::Panel* titleBar = nullptr;
  vcl::Label* titleLabel = nullptr;
  vcl::Image* logoImage = nullptr;
  vcl::Image* closeImage = nullptr;
  vcl::Panel* modePanel = nullptr;
  vcl::Image* guestRadio = nullptr;
  vcl::Image* memberRadio = nullptr;
  vcl::Image* registeredRadio = nullptr;
  vcl::Label* guestLabel = nullptr;
  vcl::Label* memberLabel = nullptr;
  vcl::Label* registeredLabel = nullptr;
  vcl::Image* radioOnImage = nullptr;
  vcl::Image* radioOffImage = nullptr;
  CredentialRow nameRow, roomPasswordRow, namePasswordRow;  // name, room password, name password
  vcl::Panel* avatarPanel = nullptr;
  vcl::Image* avatarImage = nullptr;
  vcl::GlossyBtn* previousAvatarButton = nullptr;
  vcl::GlossyBtn* nextAvatarButton = nullptr;
  vcl::ListView* avatarChooser = nullptr;
  vcl::Panel* avatarChooserLine = nullptr;
  vcl::ListView* savedLoginsList = nullptr;
  vcl::GlossyBtn* savedLoginsButton = nullptr;
  vcl::GradPanel* buttonBar = nullptr;
  vcl::GlossyBtn* cancelButton = nullptr;
  vcl::GlossyBtn* loginButton = nullptr;
  vcl::GlossyBtn* saveLoginButton = nullptr;
  vcl::GlossyBtn* deleteLoginButton = nullptr;
  vcl::GlossyBtn* buyNameButton = nullptr;
  vcl::Label* statusLabel = nullptr;
  vcl::ProgressMarquee* busyMarquee = nullptr;
  vcl::Panel* languagePanel = nullptr;
  vcl::GlossyBtn* arabicButton = nullptr;
  vcl::GlossyBtn* englishButton = nullptr;
  vcl::Image* errorPicture = nullptr;
  vcl::Label* errorHeading = nullptr;
  vcl::Label* errorMessage = nullptr;
  vcl::GlossyBtn* errorOkButton = nullptr;
  vcl::Panel* errorOverlay = nullptr;  // made on first use
  bool languagePanelShown = false;
  int alpha = 15;

  std::vector<SavedLogin> savedEntries;
  bool refilling = false;
  bool nameWasTooLong = false;  // the live name check alerts once per crossing of the limit
  bool roomLocked = false;      // the login-info answer said the room is locked
  int shakeStepsLeft = 0;       // moves left of the shake; 0 when the window stands still
  uint32_t shakeState = 0;
  POINT shakeOrigin{};

  LoginCtx() = default;
  LoginCtx(const LoginCtx&) = delete;
  LoginCtx& operator=(const LoginCtx&) = delete;

  // Loads the form over owner and sets it up (opening steps up to, not including, the login-info
  // request); false when the form cannot be loaded.
  bool prepare(const RoomInfo& chosen, HWND owner, Session* out);
  // Asks the room's lock state, runs the dialog modally and stores the draft; the modal result.
  int run(HWND owner);

  void relayout();
  void selectMode(LoginMode m);
  void setPanel(LoginPanel p);
  void setBusy(bool b);
  void setStatus(const std::u16string& text, bool isError);
  void submitLogin(bool poll);
  void failLogin(const std::string& code, const net::Reply* reply);
  void showLoginError(const std::u16string& text);
  void hideOverlay();
  void onNameChanged();
  // Sets the name edit's text and its reading order (right to left when the first strong
  // character is Arabic or Hebrew).
  void setNameText(const std::u16string& text);
  void onLoginInfo(const net::Reply& reply);
  void cancelGateRequest();
  void showLanguagePanel();
  // A language button: the choice is stored; the dialog goes on at once when no restart is needed.
  void pickLanguage(int language);
  void handleShow();
  bool handleMessage(unsigned msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  // Styles the three edits: geometry inside their panels, white, no margins.
  void styleEdits();
  // The accent strip of an input panel: its first child panel at left 0 that is 5 wide.
  static vcl::Panel* findAccentStrip(vcl::Panel* inputPanel);

  // Saved logins, drafts and avatars.
  SavedLogin currentInput() const;
  void applySavedLogin(const SavedLogin& entry);
  void fillSavedList();
  std::u16string saveCurrentLogin();
  std::u16string deleteCurrentLogin();
  void showAvatar();
  void pickSavedRow(int row);

  bool overlayVisible() const { return panel == LoginPanel::Error; }
  bool guestAndRegisteredAllowed() const { return room.loginMode != kRoomMembersOnly; }

 private:
  struct Submission {
    std::string name;
    ivra::SecretString roomSecret, nameSecret;
    std::string clientId;
    LoginMode mode = LoginMode::Guest;
    int avatar = 0;
  };
  void findControls();
  void wireEvents();
  void fillAvatarChooser();
  void layoutAvatarChooser();
  void onLoginReply(const net::Reply& reply, const Submission& sent);
  void enterGate(const net::Reply& reply);
  void showFeedback(const std::u16string& text);
  void shakeWindow();
  void shakeStep();
  void playErrorSound();
  bool inputAllowed() const { return !busy && !gatePending; }
};

// The installed test context of the login self-tests (null normally): while set, the dialog
// starts timer 9910 on show and hands itself to step on each tick; the save and delete feedback
// goes to feedback instead of a message box, and the error sound is not played.
struct LoginTestHook {
  std::function<void(LoginCtx&)> step;
  std::u16string feedback;
};
extern LoginTestHook* loginTestHook;

}  // namespace app
