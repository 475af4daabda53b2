// The checker: process-wide state on the UI thread, the releases request, the prompt and the
// download that follows it.
#include "update/update_win32.h"

#include <shellapi.h>

#include <atomic>
#include <memory>
#include <vector>

#include "base/text.h"
#include "base/text_win32.h"
#include "core/display_texts_win32.h"
#include "core/net_client.h"
#include "core/settings_win32.h"
#include "shell/message_box_win32.h"
#include "toolkit/buttons.h"
#include "update/update_digest.h"
#include "update/update_install_win32.h"
#include "update/update_owner.h"
#include "update/update_signer_win32.h"
#include "update/update_staging.h"
#include "update/update_windows_win32.h"

namespace app {

namespace {

constexpr UINT_PTR kCheckTimer = 7402;
constexpr UINT kCheckPeriodMs = 60000;

// Read and changed on the UI thread, hence no lock. checkerAlive is null until startUpdateChecks
// runs, and checkForUpdate does nothing while it is.
struct CheckerState {
  HWND lobbyWindow = nullptr;
  std::vector<UpdateWindowId> roomWindows;
  net::AliveFlag checkerAlive;
  bool inFlight = false;  // a releases request or the prompt runs; stays set once prompted
};

CheckerState& checker() {
  static CheckerState state;
  return state;
}

void CALLBACK checkTimerProc(HWND, UINT, UINT_PTR, DWORD) { checkForUpdate(); }

// Adapts the window manager to the portable owner search, which knows windows just as integers.
UpdateWindowFacts windowFacts() {
  return {[](UpdateWindowId w) { return UpdateWindowId(GetWindow(HWND(w), GW_OWNER)); },
          [](UpdateWindowId w) { return IsWindowVisible(HWND(w)) != 0; },
          [](UpdateWindowId w) { return IsWindow(HWND(w)) != 0; }};
}

// Ends the program when an update window cannot be built. The message box has no owner because the
// failed window cannot serve as one.
void windowFailed() {
  MessageBoxW(nullptr, toWide(updateText(UpdateText::WindowFailed, 0)).c_str(), L"Ivra",
              MB_OK | MB_ICONERROR | vcl::messageBoxLanguageFlags());
  PostQuitMessage(0);
}

}  // namespace

// Makes the lobby available to findUpdateOwner without starting the timer or a request.
void setUpdateLobbyWindow(HWND lobbyWindow) { checker().lobbyWindow = lobbyWindow; }

// The first check runs at once; later ones follow every 60000 ms. The alive flag must exist before
// checkForUpdate is called, or that call returns without a request.
void startUpdateChecks(HWND lobbyWindow) {
  CheckerState& s = checker();
  s.lobbyWindow = lobbyWindow;
  s.checkerAlive = std::make_shared<bool>(true);
  SetTimer(lobbyWindow, kCheckTimer, kCheckPeriodMs, &checkTimerProc);
  checkForUpdate();
}

// The timer is killed before lobbyWindow is cleared, since it is identified by window and id
// together. Expiring the flag keeps a reply still under way from reaching onReleases after the
// stop.
void stopUpdateChecks() {
  CheckerState& s = checker();
  if (s.lobbyWindow) KillTimer(s.lobbyWindow, kCheckTimer);
  expireAliveFlag(s.checkerAlive);
  s.lobbyWindow = nullptr;
  s.roomWindows.clear();
  s.inFlight = false;
}

void registerUpdateWindow(HWND window, bool add) {
  registerRoomWindow(checker().roomWindows, UpdateWindowId(window), add);
}

HWND findUpdateOwner(HWND start) {
  const CheckerState& s = checker();
  return HWND(chooseUpdateOwner(UpdateWindowId(start), UpdateWindowId(s.lobbyWindow), s.roomWindows, windowFacts()));
}

void checkForUpdate() {
  CheckerState& s = checker();
  // Timer ticks continue while a request runs or the prompt's modal loop pumps messages; inFlight
  // turns those ticks into no-ops.
  if (s.inFlight || !s.checkerAlive) return;
  // rfind with position 0 matches at the start alone, so a base URL without the https scheme sends
  // no request.
  if (net::baseUrl().rfind("https://", 0) != 0) return;
  s.inFlight = true;
  net::httpGet(
      kReleasesPath, [](const net::Reply& reply) { onReleases(reply); }, s.checkerAlive);
}

void onReleases(const net::Reply& reply) {
  CheckerState& s = checker();
  // Cleared before the early returns below, so a failed reply, no newer release or no usable owner
  // window leaves the next tick free to ask again.
  s.inFlight = false;
  const std::optional<ReleaseOffer> offer = offeredRelease(reply, wideToUtf8(appVersion()));
  if (!offer) return;
  // The foreground window may belong to another program. The search then falls back to a visible
  // room window or the lobby.
  HWND owner = findUpdateOwner(GetForegroundWindow());
  if (!owner) return;

  s.inFlight = true;  // for the rest of this process
  if (IsIconic(owner)) ShowWindow(owner, SW_RESTORE);
  MessageBeep(MB_ICONINFORMATION);
  // An empty hash means the running program has no verified signature to compare an installer
  // with. The prompt is told so, and accepting it opens the download page instead of downloading.
  const std::string signer = ownSignerCertificateHash();
  const bool installable = !signer.empty();

  int decision = 0;
  {
    // The inner scope destroys the prompt before the download window is built.
    UpdatePrompt prompt;
    if (!showUpdatePrompt(prompt, owner, utf8ToUtf16(offer->version), installable)) {
      windowFailed();
      return;
    }
    decision = prompt.form.showModal(owner);
  }
  // Any result other than 1 declines the update and ends the program.
  if (decision != 1) {
    PostQuitMessage(0);
  } else if (installable) {
    downloadUpdate(*offer, owner, signer);
  } else {
    ShellExecuteW(nullptr, L"open", utf8ToWide(kDownloadPageUrl).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    PostQuitMessage(0);
  }
}

void downloadUpdate(const ReleaseOffer& offer, HWND owner, const std::string& signer) {
  if (!isLowerHexSha256(signer)) return;
  const std::string expectedSha = offer.sha256;
  const uint32_t expectedBytes = offer.bytes;

  DownloadWindow window;
  if (!buildDownloadWindow(window, owner, expectedBytes)) {
    windowFailed();
    return;
  }
  net::AliveFlag alive = std::make_shared<bool>(true);
  // The record and the byte counter are shared with the request's callbacks, which can outlive
  // this function when the window is closed during a download.
  auto record = std::make_shared<Download>();
  auto received = std::make_shared<std::atomic<uint32_t>>(0);
  uint32_t shown = 0;

  vcl::Form* form = &window.form;
  // The flag expires before the loop ends, so the completion callback cannot run against a window
  // that is being torn down.
  window.closeButton->onClick = [form, &alive](vcl::Ctl*) {
    expireAliveFlag(alive);
    form->endModal(0);
  };
  form->onCloseQuery = [&alive] {
    expireAliveFlag(alive);
    return true;
  };
  // Progress is polled: the request stores the byte count in the atomic, and this 100 ms timer
  // repaints when the count has changed. Other messages return false for normal handling.
  form->onMessage = [&window, received, &shown](unsigned msg, vcl::WParam wParam, vcl::LParam, vcl::LResult& result) {
    if (msg != WM_TIMER || wParam != kDownloadTimer) return false;
    const uint32_t now = received->load();
    if (now != shown) {
      shown = now;
      showDownloadProgress(window, now);
    }
    result = 0;
    return true;
  };
  form->setTimer(kDownloadTimer, 100);

  net::RequestOptions options;
  options.rawBody = true;
  options.maxResponseBytes = int(expectedBytes);
  options.onProgress = [received](unsigned bytes) { received->store(bytes); };
  const std::u16string dataDirectory = fromWide(dataDir());
  // Captures copies and the shared record, with no reference to the window or this stack frame, so
  // staging can finish after the window has closed.
  options.onWorkerDone = [record, expectedBytes, expectedSha, dataDirectory](const net::Reply& reply) {
    stageUpdateFile(reply, expectedBytes, expectedSha, *record, dataDirectory);
  };
  // Runs on the UI thread while the window is open (alive); the window and its state live on
  // this function's stack until the modal loop below ends.
  auto verifyAndInstallUpdate = [&window, form, record, received, expectedBytes, expectedSha,
                                 signer](const net::Reply&) {
    // The polling stops, and the final count is shown once by hand because the last bytes may have
    // arrived after the last tick.
    KillTimer(form->hwnd, kDownloadTimer);
    showDownloadProgress(window, received->load());
    // A successful start closes the window. The other outcomes leave it open with a status text
    // until the user closes it.
    switch (verifyAndStartInstaller(*record, expectedBytes, expectedSha, signer, form->hwnd)) {
      case InstallOutcome::Started: form->endModal(1); break;
      case InstallOutcome::NotStaged: setDownloadStatus(window, UpdateText::NotVerified); break;
      case InstallOutcome::FileUnavailable: setDownloadStatus(window, UpdateText::FileUnavailable); break;
      case InstallOutcome::Refused: setDownloadStatus(window, UpdateText::NotInstalled); break;
    }
  };
  // The installer is requested by its digest, so the path names the very content that staging and
  // the final check expect.
  net::httpRequest("GET", kInstallerDownloadPath + expectedSha, "", options, verifyAndInstallUpdate, alive);

  form->showModal(owner);
  expireAliveFlag(alive);
  // Reached after a started installer as well as after a closed window; both end the program.
  PostQuitMessage(0);
}

}  // namespace app
