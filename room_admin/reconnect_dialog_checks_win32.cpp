/*
 * Drives the room window's dialogs and session handling with fixtures and reports each expectation
 * as a check. A modal dialog blocks its caller, so a thread timer armed before the call runs
 * inside the dialog's message loop, finds the form, tries it out, takes its picture and ends it.
 * Results travel back through a probe struct on the caller's stack, which a global slot points to
 * while the timers run. The later phases open no dialog: they hand made-up server replies and
 * snapshots to separate RoomWin objects and read the resulting state.
 */
#include "room_admin/reconnect_dialog_checks_win32.h"

#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <string>

#include "base/json.h"
#include "core/error_texts.h"
#include "core/net_client.h"
#include "core/settings.h"
#include "graphics/color.h"
#include "graphics/font.h"
#include "resources/language.h"
#include "room_admin/manage_room_part_win32.h"
#include "room_admin/moderation_win32.h"
#include "room_window/report_dialog_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/modal.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace app {

namespace {

// `seen` tells an alert that never appeared from one that appeared without its memo, where only
// `text` stays empty.
struct AlertProbe {
  bool seen = false;
  std::u16string text;
  std::u16string png;
};

struct ReportProbe {
  bool seen = false, shortTextBlocked = false, fiveLettersAccepted = false, blackText = false;
  std::u16string png;
};

// `result` stays false until the timer has found the form and its checks passed, so a dialog that
// never opens fails the check.
struct DialogProbe {
  RoomWin* room = nullptr;
  std::string formName;
  std::u16string png;
  bool result = false;
};

// The probes' slots: set while a probe's timer is armed (the timer procedures get no context).
AlertProbe* alertSlot = nullptr;
ReportProbe* reportSlot = nullptr;
DialogProbe* dialogSlot = nullptr;
// Cleared by each ArmedProbe and read after the dialog returns, so it speaks only for the latest
// probe.
bool watchdogFired = false;

// A probe's dialog that has not been dealt with in this time is ended by the watchdog.
constexpr UINT kWatchdogMs = 10000;

// Returning TRUE lets the enumeration go on to the next window, FALSE stops it once the alert is
// handled. The `seen` test keeps later ticks from overwriting the captured text with that of
// another alert.
BOOL CALLBACK testCaptureAlert(HWND hwnd, LPARAM) {
  vcl::Form* f = vcl::Form::fromWindow(hwnd);
  if (!f || !alertSlot || alertSlot->seen || f->resourceName != "TFRMALERT") return TRUE;
  if (vcl::Edit* memo = f->findEdit("mmoMsg")) alertSlot->text = memo->text();
  alertSlot->seen = true;
  // The picture is taken while the form is still up, before endModal lets the blocked caller go
  // on.
  f->snapshot(alertSlot->png);
  f->endModal(1);
  return FALSE;
}

void CALLBACK testAlertProbeTimer(HWND, UINT, UINT_PTR, DWORD) {
  EnumThreadWindows(GetCurrentThreadId(), testCaptureAlert, 0);
}

// Recognises the dialog by its description edit and send button instead of a resource name, so
// other forms of the thread are passed over until both controls are found on one.
BOOL CALLBACK testProbeReportDialog(HWND hwnd, LPARAM) {
  if (!reportSlot || reportSlot->seen) return TRUE;
  vcl::Form* f = vcl::Form::fromWindow(hwnd);
  if (!f) return TRUE;
  vcl::Edit* text = f->findEdit("IvraReportDescription");
  vcl::GlossyBtn* send = f->findGlossyBtn("IvraReportSend");
  if (!text || !send) return TRUE;
  reportSlot->seen = true;
  auto type = [&](const std::u16string& s) {
    text->setText(s);
    // The change handler is called by hand, so the Enabled state read below does not depend on
    // setText raising it.
    if (text->onChange) text->onChange(text);
  };
  // Three letters must leave Send disabled and the five letters typed next must enable it. The
  // count is in characters: in UTF-8 these three Arabic letters would already take six bytes.
  type(u"أحم");
  reportSlot->shortTextBlocked = !send->Enabled;
  type(u"بلاغي");
  reportSlot->fiveLettersAccepted = send->Enabled;
  reportSlot->blackText = send->effectiveFont().color == 0;
  f->snapshot(reportSlot->png);
  f->endModal(0);
  return FALSE;
}

void CALLBACK testReportProbeTimer(HWND, UINT, UINT_PTR, DWORD) {
  EnumThreadWindows(GetCurrentThreadId(), testProbeReportDialog, 0);
}

// Handles one dialog per arming: after its checks it clears dialogSlot, so further ticks return at
// once. The ban dialog is tested for leaving the room usable, any other form for its title layout.
void CALLBACK testModalDialogProbeTimer(HWND, UINT, UINT_PTR, DWORD) {
  DialogProbe* probe = dialogSlot;
  if (!probe || !probe->room || !probe->room->form) return;
  vcl::Form* f = vcl::findModalForm(probe->formName, probe->room->form->hwnd);
  if (!f) return;  // not up yet: the next tick looks again
  RoomWin& room = *probe->room;
  if (probe->formName == "TFRMBANUSER") {
    HWND composer = room.composer ? room.composer->hwnd : nullptr;
    if (composer) {
      // Windows gives no focus to a disabled window, so this fails if the dialog has disabled the
      // room as an ordinary modal form would.
      SetFocus(composer);
      const bool focused = GetFocus() == composer;
      // SendMessageW returns after the composer has handled the character, so its text can be
      // compared right away. The composer was emptied before the dialog opened, so it must now
      // hold exactly this one letter.
      SendMessageW(composer, WM_CHAR, 0x0633, 0);
      probe->result =
          focused && IsWindowEnabled(room.form->hwnd) && room.composer->text() == u"س" && IsWindowVisible(f->hwnd);
    }
  } else {
    // Any other dialog: its title must still fit before the picture once the window is narrow.
    f->setClientSize(300, 440);
    vcl::Label* title = f->findLabel("lblTitle");
    vcl::Ctl* picture = f->findByName("Image2");
    // The label must be as wide as its measured text and also end before the picture starts. With
    // left 10, width 200 and a picture at 220 it passes, as 210 is below 220, provided the text
    // measures 200 or less.
    probe->result = title && picture && vcl::hasRtlText(title->Caption) &&
                    title->width() >= vcl::measureText(title->Caption, title->effectiveFont().handle()).width &&
                    title->left() + title->width() < picture->left();
  }
  f->snapshot(probe->png);
  f->endModal(0);
  dialogSlot = nullptr;
}

// Ends whatever modal form still runs: a dialog the probe never saw must not hang the test.
void CALLBACK watchdogTimer(HWND, UINT, UINT_PTR, DWORD) {
  // Set before the forms are ended, so the caller can tell a timeout from a dialog that the probe
  // closed.
  watchdogFired = true;
  for (vcl::Form* f : vcl::modalStack()) f->endModal(0);
}

// A probe's timer and its watchdog, from the dialog call to its return.
class ArmedProbe {
 public:
  // Without a window, SetTimer makes up its own ids, which must be kept for KillTimer. The
  // callbacks run only when this thread dispatches messages, which the dialog's modal loop does.
  // The probe ticks every 50 ms, about 200 times before the watchdog's 10000 ms are over.
  explicit ArmedProbe(TIMERPROC probe)
      : probe_(SetTimer(nullptr, 0, 50, probe)), watchdog_(SetTimer(nullptr, 0, kWatchdogMs, watchdogTimer)) {
    // Resetting after the timers are set is in time, because no callback can run until messages
    // are dispatched.
    watchdogFired = false;
  }
  // Both timers must stop before the probe struct goes out of scope. A copy would kill the same
  // ids a second time, hence the deleted copy operations.
  ~ArmedProbe() {
    KillTimer(nullptr, probe_);
    KillTimer(nullptr, watchdog_);
  }
  ArmedProbe(const ArmedProbe&) = delete;
  ArmedProbe& operator=(const ArmedProbe&) = delete;

 private:
  UINT_PTR probe_, watchdog_;
};

// Builds a reply as if the server had answered: the transport counts as successful even for a 401
// or 403, so the handlers judge the status and the JSON, not a connection failure.
net::Reply fixtureReply(int status, const std::string& body) {
  net::Reply r;
  r.transportOk = true;
  r.status = status;
  r.body = body;
  r.jsonOk = parseJson(body, r.json);
  return r;
}

// A loopback listener that never answers, as the server while a dialog is probed: the dialog's
// requests stay pending instead of failing at once (no server runs beside this test). The program's
// server address is restored at the end.
class SilentServer {
 public:
  // If any step fails, the constructor returns before changing the base address, and requests keep
  // going to the previous one.
  SilentServer() : savedBase_(net::baseUrl()) {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    if (!started_) return;
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The zeroed port asks the system for a free one, and getsockname below reads which it chose.
    // Connections complete through the listen backlog without an accept call, so requests wait for
    // an answer.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof a;
    if (socket_ == INVALID_SOCKET || ::bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(socket_, 8) != 0 || getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      return;
    net::setBaseUrl("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
  }
  ~SilentServer() {
    net::setBaseUrl(savedBase_);
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    // WSACleanup must match a successful WSAStartup, and comes after closesocket, which still
    // needs Winsock.
    if (started_) WSACleanup();
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

 private:
  std::string savedBase_;
  bool started_ = false;
  SOCKET socket_ = INVALID_SOCKET;
};

// A missing label or a caption without right-to-left text fails too, so an untranslated caption
// cannot pass just because it is short.
bool labelHoldsCaption(vcl::Label* label) {
  if (!label || !vcl::hasRtlText(label->Caption)) return false;
  return label->width() >= vcl::measureText(label->Caption, label->effectiveFont().handle()).width;
}

}  // namespace

void reconnectDialogChecks(RoomWin& r1, const TestReport& report, const std::wstring& reportPath,
                           const ProfileViewerOpener& openProfileViewer) {
  auto check = [&](bool pass, const char* caption) { testCheck(report, pass, caption); };
  const std::u16string base(reportPath.begin(), reportPath.end());
  // Adds a failed check only after a timeout and is silent otherwise. It must run before the next
  // ArmedProbe clears the flag.
  auto timedOut = [&](const char* what) {
    if (watchdogFired) check(false, what);
  };

  // The reconnect caption in Arabic.
  const int keptLanguage = settings.language;
  // Both language variables are switched for the dialog phases and put back together after the
  // report dialog.
  settings.language = 1;
  uiLanguage = 1;
  const bool wasReconnecting = r1.loop.reconnecting;
  // The flag is forced only for the caption and its picture. showReconnect runs again after it is
  // restored, so the window follows the real state.
  r1.loop.reconnecting = true;
  r1.showReconnect();
  check(labelHoldsCaption(r1.lblReconnect), "Arabic reconnect caption has room for its full text");
  if (r1.form) r1.form->snapshot(base + u".reconnecting-ar.png");
  r1.loop.reconnecting = wasReconnecting;
  r1.showReconnect();
  if (r1.form) r1.form->show(SW_SHOWNOACTIVATE);

  // The ban dialog is modal, yet the room stays usable.
  RoomUser fixture;
  fixture.id = "dialog-fixture";
  fixture.username = "dialog-fixture";
  fixture.displayName = u"اسم تجريبي";
  if (r1.composer) r1.composer->setText(u"");
  {
    RoomModeration moderation(r1);
    DialogProbe probe{&r1, "TFRMBANUSER", base + u".ban-ar.png", false};
    dialogSlot = &probe;
    {
      // The inner scope ends the timers as soon as the dialog returns, while the probe and its
      // slot are still valid.
      ArmedProbe armed(testModalDialogProbeTimer);
      moderation.openBanDialog(fixture);
    }
    dialogSlot = nullptr;
    timedOut("The ban dialog was found before the watchdog ended it");
    check(probe.result, "Native ban dialog stays open while the room composer receives keyboard input");
  }

  // The profile viewer's title in Arabic, the window narrowed.
  {
    // Declared outside the timer scope so that it outlives the dialog and its pending requests.
    SilentServer server;
    DialogProbe probe{&r1, "TFRMUSERPROFILE", base + u".profile-title-ar.png", false};
    dialogSlot = &probe;
    {
      ArmedProbe armed(testModalDialogProbeTimer);
      if (openProfileViewer) openProfileViewer(r1, fixture);
    }
    dialogSlot = nullptr;
    timedOut("The profile viewer was found before the watchdog ended it");
    check(probe.result, "Native profile title fits in Arabic after the window is narrowed");
  }

  // A private message the peer refuses: a real popup with the Arabic text, no chat notice.
  const size_t publicRows = r1.model.publicRows.size();
  {
    AlertProbe probe{false, u"", base + u".private-rejected.png"};
    alertSlot = &probe;
    {
      ArmedProbe armed(testAlertProbeTimer);
      r1.showSendError("private-message-rejected");
    }
    alertSlot = nullptr;
    timedOut("The rejection popup was found before the watchdog ended it");
    check(probe.seen && probe.text == u"هذا المستخدم لا يستقبل الرسائل الخاصة",
          "Private rejection opens a real popup with the Arabic text");
    check(r1.model.publicRows.size() == publicRows, "Rejected private message never adds a yellow chat notice");
  }

  // The report dialog: the five-character minimum, black button text, a cancel returning nothing.
  {
    ReportProbe probe;
    probe.png = base + u".report.png";
    reportSlot = &probe;
    std::u16string description;
    std::string image;
    // Starts as true so that the false expected below can only come from the dialog's return
    // value.
    bool sent = true;
    {
      ArmedProbe armed(testReportProbeTimer);
      sent = showReportDialog(r1, r1.form ? r1.form->hwnd : nullptr, u"Ivra report fixture", description, image);
    }
    reportSlot = nullptr;
    timedOut("The report dialog was found before the watchdog ended it");
    check(probe.seen && probe.shortTextBlocked && probe.fiveLettersAccepted,
          "Report composer validates the same five-character minimum for Arabic and English text");
    check(probe.blackText && !sent && description.empty() && image.empty(),
          "Report buttons use black text and cancellation sends no description or image");
  }
  settings.language = keptLanguage;
  uiLanguage = keptLanguage;

  // Moderation that ends a session, and structured rejections, are final.
  for (const char* action : {"kick", "ban"}) {
    // The error code alone names an expired session; the `ended` block adds that a kick or ban
    // caused it. The case passes only if the loop is ended and no new login is pending.
    auto w = std::make_unique<RoomWin>();
    w->session.sessionId = "moderation-end-fixture";
    w->onStateReply(fixtureReply(401, std::string(R"({"ok":false,"error":"room-session-expired","ended":{"action":")") +
                                          action + R"(","by":"SERVER","origin":"server"}})"));
    check(w->loop.ended && !w->loop.reloginPending, "Explicit moderation ends the session without automatic login");
  }
  for (const char* code : {"invalid-password", "room-banned"}) {
    auto w = std::make_unique<RoomWin>();
    w->session.sessionId = "rejection-fixture";
    // Set beforehand, so the check proves that the rejection itself withdraws the pending login.
    w->loop.reloginPending = true;
    w->onReloginReply(fixtureReply(403, std::string(R"({"ok":false,"error":")") + code + "\"}"));
    check(w->loop.ended && !w->loop.reloginPending, "Structured authentication and ban rejections remain terminal");
  }

  // A fresh window restores the mute countdown from the server's snapshots.
  auto m = std::make_unique<RoomWin>();
  const std::string own = "mute-fixture-session";
  m->session.sessionId = own;
  m->session.username = "Rejoined mute fixture";
  if (!m->buildFromForm(false)) {
    check(false, "A fresh room window for the mute countdown fixture opens");
    return;
  }
  auto part = std::make_unique<ManageRoomPart>(*m);
  // Keeps access to the part after its ownership moves to the window's features. The pointer is
  // good only until `m` is reset.
  ManageRoomPart* restrictions = part.get();
  m->features.add(std::move(part));
  // Applies a snapshot, carries the changes to the window and runs one housekeeping tick, so the
  // label is current when the next check reads it. `first` marks the snapshot that starts the
  // session.
  auto replay = [&](const std::string& text, bool first) {
    JsonValue state;
    parseJson(text, state);
    m->model.applySnapshot(state, first, GetTickCount64());
    m->applyChanges();
    m->onHousekeepingTick();
  };
  const std::string user = R"({"id":")" + own + R"(","username":"Rejoined mute fixture"})";
  auto countdown = [&](const char16_t* text) {
    return m->lblMuteTime && m->lblMuteTime->Visible && m->lblMuteTime->Caption == text;
  };
  replay(R"({"ok":true,"serverTime":"2026-12-06T12:17:00.000Z","session":{"role":"guest","permissions":)"
         R"({"sendPrivate":false},"muteUntil":{"sendPrivate":"2026-12-06T13:00:00.000Z"}},"users":[],"cursor":1})",
         true);
  // The deadline 13:00 less the snapshot's server time 12:17 leaves 43:00. The fixture's times are
  // fixed, so the machine's own clock must not enter into it.
  check(m->mutePanelShown && countdown(u"43:00"),
        "A new room session keeps a private-only mute visible with 43 minutes left on the original deadline");
  // A null deadline means a stop without an end. Voice is stopped that way while the private stop
  // keeps its 13:00 deadline, and both must count at once.
  replay(R"({"ok":true,"serverTime":"2026-12-06T12:20:00.000Z","session":{"role":"guest","permissions":)"
         R"({"sendPrivate":false,"sendVoice":false},"muteUntil":{"sendPrivate":"2026-12-06T13:00:00.000Z",)"
         R"("sendVoice":null}},"users":[],"cursor":2})",
         false);
  check(m->mutePanelShown && restrictions->restrictions().forever && m->lblMuteTime && m->lblMuteTime->Visible,
        "An explicitly indefinite stop is restored alongside a timed stop");
  // The voice stop is gone from the snapshot, but the private one remains, so the unmute event
  // must not clear the countdown: 13:00 less 12:21 is 39:00.
  replay(R"({"ok":true,"serverTime":"2026-12-06T12:21:00.000Z","session":{"role":"guest","permissions":)"
         R"({"sendPrivate":false},"muteUntil":{"sendPrivate":"2026-12-06T13:00:00.000Z"}},"users":[],"cursor":3,)"
         R"("events":[{"type":"moderation","action":"unmute","user":)" +
             user + R"(,"actor":{"id":"mod","username":"Moderator"}}]})",
         false);
  check(!restrictions->restrictions().forever && countdown(u"39:00"),
        "Lifting one stop leaves the remaining countdown authoritative over event history");
  // The event describes an endless mute while the snapshot lists no stop at all, so obeying the
  // event would bring the panel back.
  replay(R"({"ok":true,"serverTime":"2026-12-06T13:00:00.000Z","session":{"role":"guest","permissions":{},)"
         R"("muteUntil":{}},"users":[],"cursor":4,"events":[{"type":"moderation","action":"mute","kinds":"P",)"
         R"("until":null,"user":)" +
             user + R"(,"actor":{"id":"mod","username":"Moderator"}}]})",
         false);
  check(!m->mutePanelShown && !restrictions->restrictions().active && !restrictions->restrictions().forever,
        "An empty current snapshot clears the stop despite an older moderation event");
  // Destroys the window first, then handles the messages still queued, so that none are left for
  // the code that runs after these checks.
  m.reset();
  vcl::pumpPendingMessages();
}

}  // namespace app
