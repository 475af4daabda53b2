// The two passes over the program's argument vector (element 0 is the program path) and the
// choice of the run mode. Pure functions over the vector; the entry function applies the results.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret_string.h"

namespace app {

using ArgVector = std::vector<std::u16string>;

// Values of the first pass for the run modes.
struct LaunchOptions {
  std::u16string snapshotForm;  // --snapshot
  std::u16string snapshotPath;
  int language = -1;               // --lang: 1 for "ar", else 0; -1 when not given
  std::u16string server;           // --server
  std::u16string loginRoomKey;     // --login, or the login case file's roomKey
  std::u16string roomKey;          // --room
  std::u16string user;             // --user
  ivra::SecretU16String pass;      // --pass
  ivra::SecretU16String namePass;  // --name-pass
  std::u16string loginCaseFile;    // --login-case
  std::u16string resumeLoginKey;   // --resume-login: the lobby opens that room's login once its list loaded
  int mode = 0;                    // --mode
  int snapDelayMs = 1500;          // --snap-delay
  int autoCamMs = -1;              // --auto-cam
  int autoViewMs = -1;             // --auto-view
  int autoAudioMs = -1;            // --auto-audio
  int autoDialogMs = -1;           // --auto-dlg
};

// Everything the first pass collects: the launch options, the login-dialog presets and the
// values of the process-wide automation variables.
struct FirstPass {
  LaunchOptions options;
  std::u16string loginSnapshotPath;   // --login-snap
  int loginMode = -1;                 // --login-mode
  bool loginPicker = false;           // --login-picker
  std::u16string roomSnapshotPath;    // --room-snapshot
  std::u16string camSnapshotBase;     // --cam-snap
  std::u16string lobbySnapshotPath;   // --lobby-snap
  std::u16string autoViewUser;        // --auto-view
  std::string dialogPage;             // --auto-dlg, UTF-8
  std::u16string dialogSnapshotPath;  // --auto-dlg
  bool dialogAutomation = false;      // --auto-dlg was given: install the done hook
};

FirstPass parseFirstPass(const ArgVector& argv);

// Wipes the values of --pass and --name-pass in the vector (each is then empty), once the first
// pass has taken them into secret strings: nothing else reads them there.
void wipePasswordArguments(ArgVector& argv);

enum class SelfTest {
  PrivateMls,
  WindowsUpdate,
  CaptureProtection,
  Games,
  SocialNetwork,
  Social,
  Protocol,
  Design,
  LobbyLogin,
  ManageDesign,
  FontTools,
  RoomPresentation,
  RoomReconnect,
  Html,
  ProfilePage,
  PhotoPage,
  ChatPage,
  MobileProfile,
  GeneralProfile,
  MobileRowDecoration,
  PickerFlow,
  MicEntryTone,
  LoginFlow,
  ImageEditor,
  PrivateNotes,
  PrivateGroups,
  PrivateGroupNetwork,
  Vid,
  Menu,
  CaBundle,
  CameraProbe,
};

struct SelfTestSwitch {
  std::u16string_view name;
  SelfTest test;
  int arguments;  // arguments that must follow the switch
};

// The self-test switches in the order they are tried.
const std::vector<SelfTestSwitch>& selfTestSwitches();

struct SelfTestCall {
  SelfTest test;
  std::u16string_view name;
  std::vector<std::u16string> arguments;  // the report path last
  bool grab = false;                      // --camera-probe: "--grab" anywhere in the vector
  const std::u16string& reportPath() const { return arguments.back(); }
};

// The second pass: the first self-test switch (by position) that has its arguments.
std::optional<SelfTestCall> findSelfTest(const ArgVector& argv);

enum class RunMode { PictureSheet, FormSnapshot, DirectLogin, LoginDialog, Normal };

// The switches a restart after a language change passes on: the API server of this run
// (--server), so the restarted program talks to the same server, and, when the language was chosen
// on the way into a room (loginRoomKey), the login the restarted program continues to: the login
// dialog alone again (--login) when that was the run mode, else the lobby, which opens that room's
// login once its list has loaded (--resume-login). The language is the one just saved; other run
// modes and test switches are not repeated. The data directory comes with the environment, which
// the restarted program inherits.
ArgVector restartArguments(const ArgVector& argv, std::u16string_view loginRoomKey = {});
// One argument as a Windows command line writes it, so that CommandLineToArgvW reads it back
// unchanged (quotes and the backslashes before them escaped; quoted when it holds blanks or is
// empty).
std::u16string quoteCommandLineArgument(std::u16string_view arg);
// The program path and the arguments, each quoted, separated by spaces.
std::u16string buildCommandLine(std::u16string_view programPath, const ArgVector& arguments);

RunMode chooseRunMode(const ArgVector& argv, const LaunchOptions& options);

}  // namespace app
