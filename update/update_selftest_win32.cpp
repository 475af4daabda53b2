// --windows-update-selftest: the self-update without a server and without installing. Version and
// digest rules, staging of fixture downloads, the owner choice, and the real prompt and download
// windows in both languages, whose modal loops are driven by posted messages and clicks.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/text.h"
#include "base/text_win32.h"
#include "core/settings.h"
#include "core/settings_win32.h"
#include "core/test_report.h"
#include "graphics/bitmap.h"
#include "resources/language.h"
#include "toolkit/buttons.h"
#include "toolkit/panels.h"
#include "toolkit/progress_marquee.h"
#include "update/update_digest.h"
#include "update/update_signer_win32.h"
#include "update/update_staging.h"
#include "update/update_version.h"
#include "update/update_win32.h"
#include "update/update_windows_win32.h"

namespace app {

namespace {

// Both check messages lie in the WM_APP range, which Windows leaves to applications, so no system
// message can be mistaken for one. Each form posts its own from onShow and runs its checks when
// the modal loop delivers it.
constexpr UINT kPromptCheck = WM_APP + 211;
constexpr UINT kDownloadCheck = WM_APP + 212;
// Ends a modal loop that its posted checks never reached, so a broken window fails the test
// instead of hanging it.
constexpr UINT_PTR kWatchdogTimer = 7419;
// Twenty seconds for a whole dialog, screenshots included; the timer starts in onShow.
constexpr UINT kWatchdogMs = 20000;
// Differs from 0 and 1, the results the buttons give, so the check on showModal's result fails
// when the watchdog ended the loop.
constexpr int kWatchdogResult = -1;

// Presses and releases the left button at a client point. Sent, not posted: nothing may come
// between the two (a window of another program taking the foreground would end the capture).
void clickAt(HWND window, int x, int y) {
  // The position goes into lParam as client coordinates, x in the low word and y in the high word,
  // so the real mouse pointer does not matter.
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

bool centredOver(HWND inner, HWND outer) {
  RECT a{}, b{};
  if (!GetWindowRect(inner, &a) || !GetWindowRect(outer, &b)) return false;
  // The sum of two opposite edges is twice the centre, which avoids halving odd sizes. A
  // difference of 2 therefore allows the centres to be one pixel apart on each axis.
  return std::abs((a.left + a.right) - (b.left + b.right)) <= 2 &&
         std::abs((a.top + a.bottom) - (b.top + b.bottom)) <= 2;
}

// Called first in each form's onMessage; true means the message was the watchdog's and is dealt
// with. The timer is killed first because a SetTimer timer keeps firing until then.
bool watchdog(unsigned msg, vcl::WParam wParam, vcl::Form& form) {
  if (msg != WM_TIMER || wParam != kWatchdogTimer) return false;
  KillTimer(form.hwnd, kWatchdogTimer);
  form.endModal(kWatchdogResult);
  return true;
}

// A reply whose nine-byte body starts with "MZ", so it meets the size and file-start checks of
// stageUpdateFile. Callers vary the status, the expected size or the digest to reach one refusal
// at a time.
net::Reply fixtureReply(int status) {
  net::Reply r;
  r.transportOk = true;
  r.status = status;
  r.body = "MZfixture";
  return r;
}

}  // namespace

int windowsUpdateSelfTest(const std::wstring& reportPath) {
  FILE* file = _wfopen(reportPath.c_str(), L"w");
  if (!file) return 2;
  int passed = 0, failed = 0;
  const TestReport report{file, passed, failed};
  vcl::startGraphics();  // the screenshots are written through GDI+; idempotent
  auto check = [&](bool ok, const char* caption) { testCheckNoFlush(report, ok, caption); };
  const std::u16string shotBase = fromWide(reportPath);

  ReleaseVersion newer, older, ignored;
  check(parseReleaseVersion("1.0.100", newer) && parseReleaseVersion("1.0.99", older) && isNewerVersion(newer, older) &&
            !isNewerVersion(older, newer),
        "Numeric release ordering supports three-digit patches");
  // Three different refusals: a letter in a fourth part, an empty part between two dots, and a
  // part one above the limit of 65535.
  check(!parseReleaseVersion("1.2.3.exe", ignored) && !parseReleaseVersion("1..2.3", ignored) &&
            !parseReleaseVersion("1.2.65536", ignored),
        "Malformed or overflowing versions are rejected");
  // The second text has the right length of 64, so only its characters can make it fail.
  check(!isLowerHexSha256("../payload.exe") && !isLowerHexSha256(std::string(64, 'G')),
        "Only lowercase SHA-256 hashes form download paths");
  check(sha256Hex("abc") == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
        "SHA-256 verifier matches a standard test vector");

  // Staging of fixture downloads into the data directory's updates folder.
  const std::u16string dataDirectory = fromWide(dataDir());
  // Digest of the same nine bytes fixtureReply carries; the two literals must stay equal or the
  // accepted download below fails.
  const std::string fixtureSha = sha256Hex("MZfixture");
  // Each call gets a fresh record, and the record must still be empty afterwards: a refusal before
  // the file is created may leave neither a path nor the staged flag.
  auto refused = [&](const net::Reply& reply, uint32_t bytes, const std::string& sha) {
    Download record;
    return stageUpdateFile(reply, bytes, sha, record, dataDirectory) != StageOutcome::Staged && !record.staged &&
           record.stagedPath.empty();
  };
  // Ten bytes expected against a body of nine ends in WrongSize, although the digest is right.
  check(refused(fixtureReply(200), 10, fixtureSha), "Truncated downloads are never staged");
  // Size and digest form are right here, so the refusal comes from comparing the digests.
  check(refused(fixtureReply(200), 9, std::string(64, '0')), "Tampered downloads are never staged");
  // Size and digest both match; the status 302 alone causes the refusal.
  check(refused(fixtureReply(302), 9, fixtureSha), "Redirect responses are never installed");
  // Held by pointer so that the end of the test can destroy the record, and with it the file, at a
  // chosen moment.
  auto staged = std::make_unique<Download>();
  const bool accepted =
      stageUpdateFile(fixtureReply(200), 9, fixtureSha, *staged, dataDirectory) == StageOutcome::Staged;
  const std::wstring stagedPath = toWide(staged->stagedPath);
  check(accepted && staged->staged && GetFileAttributesW(stagedPath.c_str()) != INVALID_FILE_ATTRIBUTES,
        "A complete matching download stages a new file without launching it");
  // The fixture is only nine bytes and carries no signature, so the trust check has no signer to
  // report even though the digest matched.
  check(accepted && signerCertificateHash(stagedPath).empty(),
        "A matching digest cannot authorize an unsigned installer");

  // The owner the prompts go over, standing in for the lobby.
  vcl::Form owner;
  owner.initBlank(u"Ivra update verification", 640, 400, vcl::FormBorderStyle::Dialog, {});
  const bool ownerCreated = owner.createWindow(nullptr);
  check(ownerCreated, "Update test owner has a real HWND");
  if (ownerCreated) {
    owner.show(SW_SHOW);
    setUpdateLobbyWindow(owner.hwnd);
  }
  {
    vcl::Form room;
    room.initBlank(u"Active room", 580, 380, vcl::FormBorderStyle::Sizeable, vcl::kAllBorderIcons);
    const bool roomCreated = room.createWindow(nullptr);
    check(roomCreated, "Test room has a real HWND");
    if (roomCreated) {
      room.show(SW_SHOW);
      registerUpdateWindow(room.hwnd, true);
      // Asked twice: from the room itself, and from null, where only the registration can lead to
      // the room.
      check(findUpdateOwner(room.hwnd) == room.hwnd && findUpdateOwner(nullptr) == room.hwnd,
            "In-room checks target the active room or fall back to the open room");
      registerUpdateWindow(room.hwnd, false);
      // With the room unregistered but its window still open, the answer must be the lobby window
      // set above.
      check(ownerCreated && findUpdateOwner(nullptr) == owner.hwnd,
            "Closing the room restores the lobby as the update owner");
    }
    room.destroy();
  }
  // Clears the lobby window again; the dialogs below are given owner.hwnd directly and do not need
  // it.
  setUpdateLobbyWindow(nullptr);
  {
    vcl::Form absent;
    absent.initBlank(u"Absent dialog", 200, 100, vcl::FormBorderStyle::Dialog, {});
    // createWindow is deliberately not called, so showModal has no window to run. It must return 0
    // and leave the owner enabled, as a disabled owner would stay unusable without a dialog to
    // close.
    const int result = absent.showModal(owner.hwnd);
    check(result == 0 && ownerCreated && IsWindowEnabled(owner.hwnd),
          "Uncreated modal returns without disabling or blocking its owner");
  }

  // The loop overwrites both values, and the dialogs read settings.language for their texts. They
  // are put back after the last dialog.
  const int savedLanguage = settings.language, savedUiLanguage = uiLanguage;
  for (int language : {0, 1}) {
    settings.language = uiLanguage = language;
    const std::u16string suffix = language == 1 ? u"-ar.png" : u"-en.png";
    // Action 0 clicks the close button, 1 clicks the update button and 2 sends WM_CLOSE; each gets
    // a newly built prompt.
    for (int action : {0, 1, 2}) {
      UpdatePrompt prompt;
      const bool built = showUpdatePrompt(prompt, owner.hwnd, u"1.0.44", true);
      check(built, "Production update prompt creates its HWND before modality");
      if (!built) continue;
      vcl::Form& form = prompt.form;
      form.onShow = [&form] {
        // Posted, so that it is handled from the message loop once onShow has returned, when the
        // dialog is already modal.
        PostMessageW(form.hwnd, kPromptCheck, 0, 0);
        SetTimer(form.hwnd, kWatchdogTimer, kWatchdogMs, nullptr);
      };
      // The references captured here stay valid because showModal returns before prompt goes out
      // of scope.
      form.onMessage = [&, action](unsigned msg, vcl::WParam wParam, vcl::LParam, vcl::LResult& result) {
        if (watchdog(msg, wParam, form)) return true;
        if (msg != kPromptCheck) return false;
        check(
            IsWindowVisible(form.hwnd) && !IsWindowEnabled(owner.hwnd) && GetWindow(form.hwnd, GW_OWNER) == owner.hwnd,
            "Required update is visible and owned while the lobby is blocked");
        check(centredOver(form.hwnd, owner.hwnd), "Update prompt is centered over the lobby");
        if (action == 1) check(form.snapshot(shotBase + u".prompt" + suffix), "Update prompt renders a screenshot");
        if (action == 2) {
          SendMessageW(form.hwnd, WM_CLOSE, 0, 0);
        } else if (action == 1) {
          // The update button covers x 230 to 420 and y 155 to 193 in showUpdatePrompt, so this
          // point is inside it. The point (100, 170) below falls in the close button, x 20 to 210.
          // Moving the buttons means changing both points.
          clickAt(form.hwnd, 310, 170);
        } else {
          clickAt(form.hwnd, 100, 170);
        }
        result = 0;
        return true;
      };
      const int decision = form.showModal(owner.hwnd);
      // Only the update button gives 1. The close button and WM_CLOSE must both give 0, and the
      // watchdog's -1 matches neither.
      check(decision == (action == 1 ? 1 : 0),
            "Update, exit and window-close actions return the correct decision without installing");
      check(IsWindowEnabled(owner.hwnd) && !IsWindowVisible(form.hwnd),
            "Closing the prompt restores the owner and ends the modal loop");
    }

    DownloadWindow window;
    const uint32_t mib = 1048576;
    // A total of 20 MiB gives round figures: 5 MiB received is 25 percent.
    const bool built = buildDownloadWindow(window, owner.hwnd, 20 * mib);
    check(built, "Production download window creates its HWND before starting a request");
    if (!built) continue;
    vcl::Form& form = window.form;
    // buildDownloadWindow leaves this button without a handler, so the test supplies one; without
    // it the click below would not end the loop.
    window.closeButton->onClick = [&form](vcl::Ctl*) { form.endModal(0); };
    form.onShow = [&form] {
      PostMessageW(form.hwnd, kDownloadCheck, 0, 0);
      SetTimer(form.hwnd, kWatchdogTimer, kWatchdogMs, nullptr);
    };
    form.onMessage = [&, language](unsigned msg, vcl::WParam wParam, vcl::LParam, vcl::LResult& result) {
      if (watchdog(msg, wParam, form)) return true;
      if (msg != kDownloadCheck) return false;
      check(IsWindowVisible(form.hwnd) && !IsWindowEnabled(owner.hwnd),
            "Download progress is visible while the owner is blocked");
      check(window.progressBar->Position == 0, "Progress starts at zero");
      showDownloadProgress(window, 5 * mib);
      check(window.progressBar->Position == 25 && window.progressText->Caption == u"25%   \u00B7   5.0 / 20.0 MiB",
            "Progress shows real byte counts and percentage");
      check(form.snapshot(shotBase + u".progress" + suffix), "Active download progress renders a screenshot");
      // Received equals total, which makes showDownloadProgress switch the status to Verifying by
      // itself.
      showDownloadProgress(window, 20 * mib);
      check(
          window.progressBar->Position == 100 && window.status->Caption == updateText(UpdateText::Verifying, language),
          "Full download enters verification");
      // Sets the failure text directly, since no request runs in this test.
      setDownloadStatus(window, UpdateText::NotVerified);
      check(window.status->Caption == updateText(UpdateText::NotVerified, language) &&
                form.snapshot(shotBase + u".download" + suffix),
            "Download failure remains visible and renders a screenshot");
      // The close button changes sides with the language: x 256 to 436 in Arabic, 24 to 204 in
      // English, y 141 to 175 in both. Each point lies inside its button.
      clickAt(form.hwnd, language == 1 ? 345 : 100, 156);
      result = 0;
      return true;
    };
    const int closed = form.showModal(owner.hwnd);
    check(closed == 0 && IsWindowEnabled(owner.hwnd), "Failed download can close without trapping the owner");
  }
  settings.language = savedLanguage;
  uiLanguage = savedUiLanguage;

  owner.hide();
  writeTestSummary(report);
  fclose(file);
  owner.destroy();
  staged.reset();  // deletes the staged fixture
  // Any failed check turns the exit code to 1; 2 was already returned above if the report could
  // not be opened.
  return failed > 0 ? 1 : 0;
}

}  // namespace app
