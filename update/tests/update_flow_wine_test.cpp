// The self-update end to end under Wine against the stand-in server over HTTPS: the releases list
// offers a newer version, the prompt is answered, the installer is downloaded, checked by size and
// digest, and then started (signed like this program) or refused (another signer, a redirect).
// Clicks are posted by a thread timer, which runs inside the update's own modal loops.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "base/text_win32.h"
#include "core/net_client.h"
#include "core/tests/devserver_client.h"
#include "toolkit/form.h"
#include "toolkit/panels.h"
#include "update/update_digest.h"
#include "update/update_texts.h"
#include "update/update_win32.h"

namespace fs = std::filesystem;

namespace {

std::wstring env(const wchar_t* name) {
  wchar_t value[4096] = {};
  DWORD n = GetEnvironmentVariableW(name, value, 4096);
  return n > 0 && n < 4096 ? std::wstring(value, n) : std::wstring();
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the automation saw and does.
struct Automation {
  std::u16string promptText;  // the prompt's message when it appeared
  std::u16string lastStatus;  // the download window's status label, last seen
  bool promptClicked = false;
  bool closeWhenRefused = false;  // click "Close Ivra" once the status shows a failure
  bool closeClicked = false;
  DWORD started = 0;  // the update windows are closed when still open 45 s after this
} automation;

constexpr DWORD kGiveUpMs = 45000;

std::u16string firstLabelText(HWND window) {
  vcl::Form* form = vcl::Form::fromWindow(window);
  if (!form) return {};
  for (auto& child : form->children)
    if (auto* label = dynamic_cast<vcl::Label*>(child.get())) return label->Caption;
  return {};
}

// Sent back to back, so that nothing comes between press and release.
void clickAt(HWND window, int x, int y) {
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// A window of this thread by its caption (other test programs on the same display show windows
// of the same names).
struct WindowSearch {
  const wchar_t* caption;
  HWND found;
};

BOOL CALLBACK matchCaption(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<WindowSearch*>(p);
  wchar_t text[128] = {};
  GetWindowTextW(w, text, 128);
  if (lstrcmpW(text, s->caption) != 0 || !vcl::Form::fromWindow(w)) return TRUE;
  s->found = w;
  return FALSE;
}

HWND ownWindow(const wchar_t* caption) {
  WindowSearch search{caption, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), &matchCaption, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void CALLBACK automate(HWND, UINT, UINT_PTR, DWORD) {
  HWND prompt = ownWindow(L"Ivra update required");
  HWND download = ownWindow(L"Ivra update");
  // A window that stays open would keep its modal loop, and with it the test, running forever.
  if (GetTickCount() - automation.started > kGiveUpMs) {
    if (prompt) PostMessageW(prompt, WM_CLOSE, 0, 0);
    if (download) PostMessageW(download, WM_CLOSE, 0, 0);
    return;
  }
  if (prompt && IsWindowVisible(prompt) && !automation.promptClicked) {
    automation.promptText = firstLabelText(prompt);
    automation.promptClicked = true;
    clickAt(prompt, 310, 170);  // "Click to update"
  }
  if (download && IsWindowVisible(download)) {
    automation.lastStatus = firstLabelText(download);
    const bool failed = automation.lastStatus == app::updateText(app::UpdateText::NotInstalled, 0) ||
                        automation.lastStatus == app::updateText(app::UpdateText::NotVerified, 0) ||
                        automation.lastStatus == app::updateText(app::UpdateText::FileUnavailable, 0);
    if (failed && automation.closeWhenRefused && !automation.closeClicked) {
      automation.closeClicked = true;
      clickAt(download, 100, 156);
    }
  }
}

// Pumps this thread's messages until the update posts the quit message.
bool runUntilQuit(DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return true;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(20, timeoutMs - elapsed), QS_ALLINPUT);
  }
}

class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    SetEnvironmentVariableW(L"IVRA_TEST_CA_FILE", app::utf8ToWide(devserver::caFile()).c_str());
    ASSERT_TRUE(net::init());
    ASSERT_TRUE(net::setBaseUrl(devserver::httpsBase()));
    SetTimer(nullptr, 0, 100, &automate);
  }
};
const auto* env_ = ::testing::AddGlobalTestEnvironment(new Env);

struct UpdateFlow : ::testing::Test {
  fs::path dir;
  vcl::Form lobby;
  std::wstring marker;
  std::string offeredSha;

  void SetUp() override {
    automation = Automation{};
    automation.started = GetTickCount();
    devserver::reset();
    dir = fs::temp_directory_path() / ("ivra-update-flow-" + app::randomHexId());
    fs::create_directories(dir / "install");
    SetEnvironmentVariableW(L"IVRA_DATA_DIR", (dir / "data").wstring().c_str());
    marker = (dir / "relaunched.txt").wstring();
    SetEnvironmentVariableW(L"IVRA_RELAUNCH_MARKER", marker.c_str());
    const std::wstring install = (dir / "install").wstring();
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\IvraUpdateFlowTest", L"InstallDir", REG_SZ, install.c_str(),
                    DWORD((install.size() + 1) * sizeof(wchar_t)));
    lobby.initBlank(u"Update flow lobby", 640, 400, vcl::FormBorderStyle::Sizeable, vcl::kAllBorderIcons);
    ASSERT_TRUE(lobby.createWindow(nullptr));
    lobby.show(SW_SHOW);
  }
  void TearDown() override {
    app::stopUpdateChecks();
    lobby.destroy();
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\IvraUpdateFlowTest");
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  // Offers the fixture installer as release version on the stand-in.
  void offer(const char* fixture, const std::string& version) {
    const std::string bytes = readAll(fs::path(env(L"IVRA_UPDATE_FIXTURES")) / fixture);
    ASSERT_FALSE(bytes.empty()) << fixture;
    devserver::Answer a =
        devserver::call("POST", "/__control/release",
                        "{\"version\":\"" + version + "\",\"contentBase64\":\"" + app::base64Encode(bytes) + "\"}");
    ASSERT_EQ(a.status, 200);
    offeredSha = a.json.getString("sha256");
    ASSERT_EQ(offeredSha, app::sha256Hex(bytes));
  }
  size_t downloads() { return devserver::requestsFor("/api/v1/app/download/windows/" + offeredSha).items().size(); }
  size_t stagedFiles() {
    if (!fs::exists(dir / "data" / "updates")) return 0;
    return size_t(std::distance(fs::directory_iterator(dir / "data" / "updates"), fs::directory_iterator()));
  }
};

TEST_F(UpdateFlow, NewerSignedReleaseIsDownloadedVerifiedAndHandedOver) {
  offer("probe-installer-flow-signer.exe", "1.0.1");
  app::startUpdateChecks(lobby.hwnd);
  ASSERT_TRUE(runUntilQuit(60000));
  EXPECT_TRUE(automation.promptClicked);
  EXPECT_NE(automation.promptText.find(u"Ivra 1.0.1 is required"), std::u16string::npos);
  EXPECT_EQ(downloads(), 1u);
  // The started installer keeps its file, installs silently and starts the installed program.
  EXPECT_EQ(stagedFiles(), 1u);
  const DWORD start = GetTickCount();
  while (!fs::exists(fs::path(marker)) && GetTickCount() - start < 60000) Sleep(100);
  Sleep(200);
  const std::string line = readAll(fs::path(marker));
  EXPECT_EQ(line.substr(0, line.find('|')), app::wideToUtf8((dir / "install" / "Ivra.exe").wstring())) << line;
}

TEST_F(UpdateFlow, InstallerOfAnotherSignerIsRefusedAfterItsDigestMatched) {
  offer("probe-installer-flow-other.exe", "1.0.1");
  automation.closeWhenRefused = true;
  app::startUpdateChecks(lobby.hwnd);
  ASSERT_TRUE(runUntilQuit(60000));
  EXPECT_EQ(downloads(), 1u);
  EXPECT_EQ(automation.lastStatus, app::updateText(app::UpdateText::NotInstalled, 0));
  EXPECT_EQ(stagedFiles(), 0u);  // the refused installer is deleted
  Sleep(1000);
  EXPECT_FALSE(fs::exists(fs::path(marker)));
}

TEST_F(UpdateFlow, RedirectedDownloadIsNeverStaged) {
  offer("probe-installer-flow-signer.exe", "1.0.1");
  devserver::fault("{\"path\":\"/api/v1/app/download/windows/" + offeredSha +
                   "\",\"action\":\"redirect\",\"location\":\"https://127.0.0.1/elsewhere.exe\"}");
  automation.closeWhenRefused = true;
  app::startUpdateChecks(lobby.hwnd);
  ASSERT_TRUE(runUntilQuit(60000));
  EXPECT_EQ(automation.lastStatus, app::updateText(app::UpdateText::NotVerified, 0));
  EXPECT_EQ(stagedFiles(), 0u);
  EXPECT_FALSE(fs::exists(fs::path(marker)));
}

TEST_F(UpdateFlow, SameVersionOrPlainHttpGivesNoPrompt) {
  offer("probe-installer-flow-signer.exe", "1.0.0");  // this program's own version
  app::startUpdateChecks(lobby.hwnd);
  EXPECT_FALSE(runUntilQuit(3000));
  EXPECT_EQ(devserver::requestsFor("/api/v1/app/releases").items().size(), 1u);
  EXPECT_FALSE(automation.promptClicked);
  app::stopUpdateChecks();

  offer("probe-installer-flow-signer.exe", "1.0.1");
  devserver::reset();
  ASSERT_TRUE(net::setBaseUrl(devserver::httpBase()));
  app::startUpdateChecks(lobby.hwnd);
  EXPECT_FALSE(runUntilQuit(2000));
  EXPECT_EQ(devserver::requestsFor("/api/v1/app/releases").items().size(), 0u);  // never asked over http
  app::stopUpdateChecks();
  ASSERT_TRUE(net::setBaseUrl(devserver::httpsBase()));
}

}  // namespace
