// Program entry of Ivra.exe: prepares the process, reads the command line in two passes, runs
// exactly one run mode and shuts down what it started, in order.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "base/secure_wipe.h"
#include "base/text.h"
#include "base/text_win32.h"
#include "core/app_instance_win32.h"
#include "core/command_line.h"
#include "core/command_line_win32.h"
#include "core/launch_state.h"
#include "core/settings.h"
#include "core/settings_win32.h"
#include "program/program_entry.h"
#include "program/program_services_win32.h"
#include "resources/asset_pack.h"
#include "resources/language.h"

namespace {

// Start-up diagnostics: off unless IVRA_STARTUP_LOG names a file; one time-stamped line a step.
class StartupLog {
 public:
  // GetEnvironmentVariableW returns 0 for an unset variable and the needed size, not the length,
  // when the buffer is too small, so a path that does not fit leaves the log off. Append access
  // with shared writing lets several running instances add to one file.
  StartupLog() {
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableW(L"IVRA_STARTUP_LOG", path, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
      file_ = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~StartupLog() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  StartupLog(const StartupLog&) = delete;
  StartupLog& operator=(const StartupLog&) = delete;

  // Each line goes out in a single unbuffered WriteFile, so the steps already logged survive when
  // the process ends abruptly.
  void step(const std::string& text) {
    if (file_ == INVALID_HANDLE_VALUE) return;
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d ", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    std::string line = stamp + text + "\n";
    DWORD put = 0;
    WriteFile(file_, line.data(), DWORD(line.size()), &put, nullptr);
  }
  void step(const std::string& text, bool available) { step(available ? text : text + " (not in this build)"); }

 private:
  // This value means "log off"; a failed CreateFileW returns the same one, so step and the
  // destructor need only one test.
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

// A GUI program has a standard error only when its starter handed one over.
void printError(const std::string& text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  // GetStdHandle gives null when the process has no such handle and INVALID_HANDLE_VALUE when the
  // call fails.
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  std::string line = "Ivra: " + text + "\n";
  DWORD put = 0;
  WriteFile(err, line.data(), DWORD(line.size()), &put, nullptr);
}

// Text mode turns each "\n" into "\r\n" on disk; binary mode writes the bytes as they are.
bool writeTextFile(const std::wstring& path, const std::string& text, bool binary) {
  FILE* f = _wfopen(path.c_str(), binary ? L"wb" : L"w");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose stands first so that the file is closed even after a short write; its own result counts
  // too, because buffered bytes may reach the disk only then.
  return fclose(f) == 0 && ok;
}

// The end of a run mode or self-test whose part is not in this build: said on standard error and,
// for a self-test, in its report; never a success.
int notAvailable(const std::string& what, const std::wstring* reportPath = nullptr) {
  std::string message = app::notAvailableMessage(what);
  printError(message);
  if (reportPath) writeTextFile(*reportPath, "FAIL " + message + "\nSUMMARY passed=0 failed=1\n", false);
  return app::kExitNotAvailable;
}

// An API address the HTTP client refused (the built-in one would stay in its place): said on
// standard error; the lobby says it in its list, and the login modes end without a request.
void reportInvalidServer(const std::string& url) {
  printError("the server address \"" + url + "\" is not valid: give it as http://host:port or https://host");
}

// Passwords on the command line belong to a member (--mode 1) or registered (--mode 2) login; a
// guest login would send them and get a misleading refusal.
bool passwordsWithoutMode(const app::LaunchOptions& options) {
  if (options.mode != 0 || (options.pass.empty() && options.namePass.empty())) return false;
  printError(
      "--pass and --name-pass need a login mode: --mode 1 for a member (room password in --pass) or --mode 2 for "
      "a registered name (room password in --pass, name password in --name-pass)");
  return true;
}

// For login modes that give up before any request: runProgram has already started the HTTP client
// by then, so it is stopped here.
int endWithoutServer() {
  app::services::stopHttpClient();
  return app::kExitLoginFailed;
}

// Tells two failures apart: no value from caBundlePath means the part is unavailable, while an
// empty path means no bundle. The latter still writes a report, with bytes=0 and certs=0, and ends
// with 1. Any other path ends with 0, whatever the report says about the extra certificates.
int runCaBundleReport(const std::wstring& reportPath) {
  size_t extraSize = 0;
  const uint8_t* extra = vcl::findAsset("L:CAROOTS", &extraSize);
  std::string extraPem = extra ? std::string(reinterpret_cast<const char*>(extra), extraSize) : std::string();
  auto path = app::services::caBundlePath(extraPem);
  if (!path) return notAvailable("--ca-bundle-test (the HTTP client's certificate bundle)", &reportPath);
  std::string bundle = path->empty() ? std::string() : app::readFile(app::utf8ToWide(*path));
  writeTextFile(reportPath, app::caBundleReport(*path, bundle, extraPem), false);
  return path->empty() ? 1 : 0;
}

// The report is opened before the test runs, so a path that cannot be written ends with 2 and no
// test. An unavailable test writes its FAIL lines through this open file, which is why
// notAvailable is called without a path nowhere here.
int runManageDesignSelfTestMain(const std::wstring& reportPath) {
  FILE* f = _wfopen(reportPath.c_str(), L"wb");
  if (!f) return 2;
  std::string text;
  auto passed = app::services::manageDesignSelfTest(text);
  if (!passed) {
    std::string message = app::notAvailableMessage("--manage-design-selftest");
    fputs(("FAIL " + message + "\nSUMMARY passed=0 failed=1\n").c_str(), f);
    fclose(f);
    printError(message);
    return app::kExitNotAvailable;
  }
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  return *passed ? 0 : 1;
}

// Turns a test's answer into an exit code: true is 0, false is 1, and no value goes to
// notAvailable, which also fills the report. The tests under default come back from the services
// with an exit code of their own, passed on unchanged.
int runSelfTest(const app::SelfTestCall& call) {
  const std::wstring report = app::toWide(call.reportPath());
  const std::string name = app::utf16ToUtf8(call.name);
  switch (call.test) {
    case app::SelfTest::CaBundle: return runCaBundleReport(report);
    case app::SelfTest::ManageDesign: return runManageDesignSelfTestMain(report);
    case app::SelfTest::Menu: {
      std::string text;
      // This test only fills text, so the report is written here; the camera tests below receive
      // the report path themselves.
      auto passed = app::services::ownerDrawMenuSelfTest(text);
      if (!passed) return notAvailable(name, &report);
      writeTextFile(report, text + "\n", false);
      return *passed ? 0 : 1;
    }
    case app::SelfTest::Vid: {
      auto passed = app::services::vidSelfTest(call.reportPath());
      if (!passed) return notAvailable(name, &report);
      return *passed ? 0 : 1;
    }
    case app::SelfTest::CameraProbe: {
      auto passed = app::services::cameraProbe(call.reportPath(), call.grab);
      if (!passed) return notAvailable(name, &report);
      return *passed ? 0 : 1;
    }
    default: {
      auto code = app::services::runSelfTest(call);
      return code ? *code : notAvailable(name, &report);
    }
  }
}

const char* runModeName(app::RunMode mode) {
  switch (mode) {
    case app::RunMode::PictureSheet: return "picture-sheet";
    case app::RunMode::FormSnapshot: return "form-snapshot";
    case app::RunMode::DirectLogin: return "direct-login";
    case app::RunMode::LoginDialog: return "login-dialog";
    case app::RunMode::Normal: return "lobby";
  }
  return "?";
}

// Returns the exit code on every path instead of ending the process, so that wWinMain can log it
// and end the process in one place. The order matters: the pack is loaded before the image lists
// that draw on it, and the room features are registered before a run mode can open a room.
int runProgram(HINSTANCE instance, StartupLog& log) {
  // The search path affects only later library loads, so it is set before the other start-up
  // steps.
  SetDllDirectoryW(L"");
  app::instance = instance;
  log.step("dll-directory");

  INITCOMMONCONTROLSEX controls{sizeof controls, 0x4FF};
  InitCommonControlsEx(&controls);
  log.step("common-controls");

  if (!vcl::loadAssetPack()) {
    log.step("asset-pack missing");
    MessageBoxW(nullptr, L"Resources missing.", L"Ivra", MB_OK | MB_ICONERROR);
    return app::kExitPackMissing;
  }
  log.step("asset-pack");

  log.step("graphics", app::services::startGraphics());
  bool lists = true;
  // The call stands left of "&& lists", so the second list is still built when the first one
  // fails; the other way round it would be skipped.
  for (const app::ImageListPlan& plan : app::sharedImageLists())
    lists = app::services::buildImageList(plan.registeredNames, plan.width, plan.height, plan.pictures) && lists;
  log.step("image-lists", lists);
  app::services::wireRooms();
  // The private-media part first: the private chat's part completes the facade it makes.
  app::services::wirePrivateMedia();
  app::services::wirePrivateChatRooms();
  app::services::wireTalkFloor();
  app::services::wireRoomDialogs();
  app::services::wireRoomAdmin();
  app::services::wireProfiles();
  app::services::wireGames();
  app::services::wireSocial();
  app::services::wireCameras();
  app::services::wireModeration();

  app::ArgVector argv = app::processArguments();
  // Must come before the wipe on the next line. findSelfTest and chooseRunMode later receive the
  // wiped argv, so password values have to be taken from the options.
  app::FirstPass first = app::parseFirstPass(argv);
  app::wipePasswordArguments(argv);  // kept in the first pass's secret strings only
  app::applyLaunchSwitches(first);
  // The hook captures nothing and reads automationRoom when it is called, so the room may be
  // opened after this point; with none open it does nothing.
  if (first.dialogAutomation)
    app::dialogDoneHook = [] {
      if (app::automationRoom) app::services::closeRoomForm(app::automationRoom);
    };
  app::LaunchOptions& options = first.options;
  log.step("command-line");

  // A self-test ends the run here, before the settings are loaded and the HTTP client is started,
  // so it cannot count on runProgram for either.
  if (auto selfTest = app::findSelfTest(argv)) {
    log.step("self-test " + app::utf16ToUtf8(selfTest->name));
    return runSelfTest(*selfTest);
  }

  app::loadSettings();
  // A negative value means no language was given. The override follows loadSettings, which could
  // otherwise replace it, and precedes the copy into uiLanguage.
  if (options.language >= 0) {
    app::settings.language = options.language;
    app::settings.languageChosen = true;
  }
  app::uiLanguage = app::settings.language;
  if (!options.server.empty()) app::settings.apiBaseUrl = app::utf16ToUtf8(options.server);
  log.step("settings language=" + std::to_string(app::uiLanguage));
  bool http = app::services::startHttpClient();
  log.step("http-client", http);
  const bool baseOk = app::services::setHttpBaseUrl(app::settings.apiBaseUrl);
  log.step("base-address " + app::settings.apiBaseUrl + (baseOk ? "" : " (not valid)"));
  // A refused address does not end the run yet. The two login modes test baseOk and stop, while
  // the sheet, the snapshot and the lobby carry on.
  if (!baseOk) reportInvalidServer(app::settings.apiBaseUrl);

  if (!options.loginCaseFile.empty()) {
    std::string caseText = app::readFile(app::toWide(options.loginCaseFile));
    int code = app::applyLoginCase(caseText, app::settings.apiBaseUrl, app::loginPreset, options.loginRoomKey);
    // Wiped before the result is examined, so that the early return below does not leave the text
    // in memory either.
    app::secureWipe(caseText);
    if (code == app::kExitNotLocalServer)
      printError(
          "a login case file is only honoured against a local test server (http://127.0.0.1:<port> or "
          "http://localhost:<port>)");
    else if (code != 0)
      printError("the login case file is missing or not valid JSON");
    log.step("login-case " + std::to_string(code));
    if (code != 0) return code;
  }

  const app::RunMode mode = app::chooseRunMode(argv, options);
  log.step(std::string("run-mode ") + runModeName(mode));
  // No value means that the mode's part is unavailable; otherwise it holds the mode's exit code.
  std::optional<int> result;
  switch (mode) {
    case app::RunMode::PictureSheet:
      result = app::services::runPictureSheet(argv);
      return result ? *result : notAvailable("the picture sheet (--sheet)");
    case app::RunMode::FormSnapshot:
      result = app::services::runFormSnapshot(options);
      return result ? *result : notAvailable("the form snapshot (--snapshot)");
    case app::RunMode::DirectLogin:
      // The refusals run from general to specific. An invalid address or a password with mode 0
      // ends with kExitLoginFailed; a password with a login mode but a remote server ends with
      // kExitNotLocalServer. Without passwords a remote server is accepted.
      if (!baseOk) return endWithoutServer();
      if (passwordsWithoutMode(options)) return endWithoutServer();
      // Passwords from the command line go only to a test server on this machine.
      if ((!options.pass.empty() || !options.namePass.empty()) && !app::isLocalTestServer(app::settings.apiBaseUrl)) {
        printError(
            "--pass and --name-pass are only accepted for a local test server (http://127.0.0.1:<port> or "
            "http://localhost:<port>)");
        app::services::stopHttpClient();
        return app::kExitNotLocalServer;
      }
      result = app::services::runDirectLogin(options);
      // As at the lobby's end, media teardowns are drained while the HTTP client is still running.
      app::services::drainMediaTeardowns();
      app::services::stopHttpClient();
      return result ? *result : notAvailable("the direct login (--room, --user)");
    case app::RunMode::LoginDialog:
      if (!baseOk) return endWithoutServer();
      result = app::services::runLoginDialog(options);
      app::services::stopHttpClient();
      return result ? *result : notAvailable("the login dialog (--login, --login-case)");
    case app::RunMode::Normal: break;
  }
  // Only the presence of a value counts here: once the lobby has run, the exit code is kExitOk
  // whatever number it returned.
  result = app::services::runLobby();
  log.step("lobby", result.has_value());
  if (!result) notAvailable("the lobby");
  app::services::drainMediaTeardowns();
  log.step("media-teardowns");
  // The stops mirror the start: graphics came up before the HTTP client and goes down after it.
  app::services::stopHttpClient();
  log.step("http-client-stop");
  app::services::stopGraphics();
  log.step("graphics-stop");
  return result ? app::kExitOk : app::kExitNotAvailable;
}

}  // namespace

// The log lives in this frame so that it outlasts runProgram and can take the final exit line,
// which has to be written before endProcess.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  StartupLog log;
  int code = runProgram(instance, log);
  log.step("exit " + std::to_string(code));
  app::services::endProcess(code);
}
