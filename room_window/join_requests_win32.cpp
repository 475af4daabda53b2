// The join-requests window of a gated room: the waiting logins polled every second, answered from
// its bar; and the room's join-requests button that blinks while requests wait.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "base/text.h"
#include "core/display_texts.h"
#include "core/error_texts.h"
#include "core/net_client.h"
#include "core/settings.h"
#include "room_dialogs/join_requests.h"
#include "room_window/room_win32.h"
#include "shell/dialogs.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"
#include "toolkit/native_controls.h"

namespace app {

namespace {

// The blink tick alternates the room button between these two picture indices, and
// updateJoinButton puts the idle one back when blinking stops.
constexpr int kJoinIdleImage = 17, kJoinBlinkImage = 27;

// One open window: its form, list and model; lives on the stack of showJoinRequests.
struct JoinRequestsWindow {
  RoomWin& room;
  vcl::Form form;
  vcl::ListView* list = nullptr;
  // Passed along with the net calls and copied into the posted test answer, because their
  // callbacks hold a pointer to this stack object. showJoinRequests sets it to false as soon as
  // the modal loop returns.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  JoinRequestsModel model;
  // Set by a 401 reply. The reconnect itself waits until the modal loop has ended and the open
  // flags are cleared.
  bool reconnect = false;
  // Makes the automatic answer a one-time event, and switches the answer's callback to writing the
  // test report and ending the dialog.
  bool testArmed = false;

  explicit JoinRequestsWindow(RoomWin& r) : room(r) {}

  bool mayAct() const { return *alive && !room.loop.closing && !room.loop.ended; }
  int selected() const { return list ? list->selectedIndex() : -1; }

  // Reject shares the accept permission, while the two bans have their own. A control is repainted
  // just when its state flips, since this also runs after each applied poll.
  void updateButtons() {
    const JoinRequestButtons b = model.buttons(selected(), mayAct(), room.session.role);
    auto set = [this](const char* name, bool on) {
      if (vcl::Ctl* c = form.findByName(name); c && c->Enabled != on) {
        c->Enabled = on;
        c->invalidate();
      }
    };
    set("btnAccept", b.accept);
    set("btnReject", b.accept);
    set("btnBanID", b.banDevice);
    set("btnBanIP", b.banIp);
  }

  void fill() {
    const JoinRequest* kept = model.at(selected());
    const std::string keptId = kept ? kept->id : std::string();
    list->clear();
    int reselect = -1;
    for (const JoinRequest& r : model.requests()) {
      const int row = list->addItem(utf8ToUtf16Repaired(r.username), r.avatar);
      // The country column falls back in three steps: a two-letter code is looked up as a name,
      // then the location text is used, then the raw code. A code of another length skips the
      // lookup, so it appears only when the location is empty too.
      std::u16string country = r.country.size() == 2 ? countryNameByCode(r.country) : std::u16string();
      if (country.empty()) country = utf8ToUtf16Repaired(r.location);
      if (country.empty()) country = utf8ToUtf16(r.country);
      list->setSubItemText(row, 2, country);
      list->setSubItemText(row, 3, utf8ToUtf16(r.ipDisplay));
      list->setSubItemText(row, 4, utf8ToUtf16(r.displayId));
      if (!keptId.empty() && r.id == keptId) reselect = row;
    }
    if (reselect >= 0) list->selectItem(reselect);
  }

  // Runs when the form is shown, on each timer tick and after an answer. It also serves as the
  // watchdog that ends the dialog once the room is closing or the role may no longer answer
  // requests.
  void poll() {
    if (!mayAct() || !canAnswerJoinRequests(room.session.role)) {
      form.endModal(0);
      return;
    }
    std::optional<uint64_t> generation = model.beginPoll();
    // No generation means the model refuses a poll now, so this tick sends nothing and a later one
    // tries again.
    if (!generation) return;
    const std::string path = std::string(kRoomStatePath) + "?sessionId=" + net::percentEncode(room.session.sessionId) +
                             "&after=" + std::to_string(room.model.cursor);
    net::httpGet(
        path,
        [this, g = *generation](const net::Reply& reply) {
          // Told to the model before the early returns below, so that a reply that ends the dialog
          // or is discarded still finishes its poll.
          const bool current = model.endPoll(g);
          if (!mayAct()) {
            form.endModal(0);
            return;
          }
          // Checked ahead of the generation test: even an outdated reply with 401 ends the dialog
          // and asks for a reconnect.
          if (reply.status == 401) {
            reconnect = true;
            form.endModal(0);
            return;
          }
          if (!current || !reply.ok()) return;
          // The rows are rebuilt only when the model reports a change, but the buttons are
          // recomputed after each accepted reply.
          if (model.applyReply(reply.json)) fill();
          updateButtons();
          armTestHook();
        },
        alive);
  }

  // Accept and reject pass 0 minutes, the ban menu items pass their own duration. The model
  // decides whether the answer may go out: without a body nothing is sent and the buttons stay as
  // they are.
  void answer(const std::string& decision, int minutes) {
    std::optional<std::string> body =
        model.beginAnswer(selected(), mayAct(), room.session.role, room.session.sessionId, decision, minutes);
    if (!body) return;
    updateButtons();
    net::postJson(
        kGateRespondPath, *body,
        [this](const net::Reply& reply) {
          if (testArmed) {
            if (const char* report = std::getenv("IVRA_GATE_TEST_REPORT"); report && *report) {
              if (FILE* f = std::fopen(report, "w")) {
                std::fprintf(f, "status=%d ok=%d\n", reply.status, reply.ok() ? 1 : 0);
                std::fclose(f);
              }
            }
            form.endModal(reply.ok() ? 1 : 0);
            return;
          }
          // Ends the pending answer before the buttons are recomputed and before the next poll,
          // whether the server accepted it or not.
          model.endAnswer();
          if (!mayAct()) {
            form.endModal(0);
            return;
          }
          if (reply.status == 401) {
            reconnect = true;
            form.endModal(0);
            return;
          }
          // A request that is already gone is not reported as an error; the poll below refreshes
          // the list instead. Other failures show their text over this dialog.
          if (!reply.ok() && reply.errorCode() != "gate-request-not-found")
            room.showMessage(errorText(reply.errorCode()), {}, form.hwnd);
          updateButtons();
          poll();
        },
        alive);
  }

  // The test run's automatic answer (only against a local test server).
  void armTestHook() {
    // Called after each accepted poll, so it waits here until a first request is listed and then
    // fires once.
    if (testArmed || model.requests().empty()) return;
    const char* decision = std::getenv("IVRA_GATE_TEST");
    if (!joinRequestsTestHookActive(decision ? decision : "", app::settings.apiBaseUrl)) return;
    testArmed = true;
    list->selectItem(0);
    if (const char* snap = std::getenv("IVRA_GATE_TEST_SNAPSHOT"); snap && *snap) form.snapshot(utf8ToUtf16(snap));
    auto flag = alive;
    std::string d = decision;
    // Posted so that the poll's reply callback returns before the answer starts. The flag is
    // copied because the dialog may have ended by then.
    net::postToUi([this, flag, d] {
      if (*flag) answer(d, 15);
    });
  }
};

}  // namespace

void RoomWin::updateJoinButton() {
  vcl::GlossyBtn* button = form ? form->findGlossyBtn("btnQ6") : nullptr;
  if (!button) return;
  const JoinButtonState s =
      joinButtonState(session.role, model.room.lockMode, model.gateRequestCount, joinRequestsOpen);
  button->Enabled = s.enabled;
  // The timer is touched only when the blinking state changes. Calling SetTimer again on each
  // update would restart the 600 ms wait, and frequent updates could hold the blink back.
  if (s.blinking != joinBlinking_ && form->hwnd) {
    if (s.blinking)
      SetTimer(form->hwnd, kJoinBlinkTimer, 600, nullptr);
    else
      KillTimer(form->hwnd, kJoinBlinkTimer);
  }
  joinBlinking_ = s.blinking;
  if (!s.blinking) button->ImageIdx = kJoinIdleImage;
  button->invalidate();
}

void RoomWin::onJoinBlinkTick() {
  vcl::GlossyBtn* button = form ? form->findGlossyBtn("btnQ6") : nullptr;
  // A WM_TIMER message already queued when KillTimer runs still arrives, so the state is tested
  // here to keep the idle picture from being swapped again.
  if (!button || !joinBlinking_) return;
  button->ImageIdx = button->ImageIdx == kJoinBlinkImage ? kJoinIdleImage : kJoinBlinkImage;
  button->invalidate();
}

// Blocks in the modal loop until the dialog ends. The handlers below capture the local window by
// reference, which holds because they are used while this call is on the stack.
void RoomWin::showJoinRequests() {
  if (loop.closing || loop.ended || joinRequestsOpen || !canAnswerJoinRequests(session.role) || !form) return;
  JoinRequestsWindow w(*this);
  if (!w.form.loadFromPack("TFRMJOINREQUESTS", form->hwnd)) return;
  w.list = w.form.findListView("UL");
  if (!w.list) return;
  if (vcl::ImageList* avatars = form->findImageList("Avatars")) w.list->setImageLists(avatars, avatars);
  bindDialogTitleBar(&w.form, "Image2", "Image3");
  vcl::Form& f = w.form;
  if (vcl::Ctl* c = f.findByName("btnCancel")) c->onClick = [&f](vcl::Ctl*) { f.endModal(0); };
  if (vcl::Ctl* c = f.findByName("btnAccept")) c->onClick = [&w](vcl::Ctl*) { w.answer("accept", 0); };
  if (vcl::Ctl* c = f.findByName("btnReject")) c->onClick = [&w](vcl::Ctl*) { w.answer("reject", 0); };
  w.list->onSelectionChanged = [&w](vcl::ListView*) { w.updateButtons(); };
  vcl::PopupMenu* banId = f.findPopupMenu("mnuBanID");
  vcl::PopupMenu* banIp = f.findPopupMenu("mnuBanIP");
  for (const BanDuration& d : kBanDurations) {
    const int minutes = d.minutes;
    if (vcl::MenuItem* it = banId ? vcl::findMenuItem(banId->items, d.deviceItem) : nullptr)
      it->onClick = [&w, minutes](vcl::MenuItem*) { w.answer("ban-device", minutes); };
    if (vcl::MenuItem* it = banIp ? vcl::findMenuItem(banIp->items, d.ipItem) : nullptr)
      it->onClick = [&w, minutes](vcl::MenuItem*) { w.answer("ban-ip", minutes); };
  }
  f.onFormKeyDown = [&f](int key) {
    if (key != VK_ESCAPE) return false;
    f.endModal(0);
    return true;
  };
  f.onMessage = [&w](unsigned msg, vcl::WParam wParam, vcl::LParam, vcl::LResult& result) {
    // Other messages return false and are left to the form's normal handling.
    if (msg != WM_TIMER || wParam != kJoinRequestsPollTimer) return false;
    w.poll();
    result = 0;
    return true;
  };
  // The handler already on the form is kept and called first. Polling starts on show, with one
  // poll at once so the list does not wait for the first tick.
  auto shown = f.onShow;
  f.onShow = [shown, &w] {
    if (shown) shown();
    w.form.setTimer(kJoinRequestsPollTimer, kJoinRequestsPollMs);
    w.poll();
  };
  w.updateButtons();
  // Set before updateJoinButton, which feeds the flag into the button's state, and before the
  // modal loop, so that new requests arriving meanwhile do not open a second dialog.
  joinRequestsOpen = model.joinRequestsOpen = true;
  // What is shown now counts as seen: the snapshot does not open the window again for it.
  for (const std::string& id : gateRequestIds_) model.gateAcknowledged.insert(id);
  updateJoinButton();
  hookPreviewPage(f, true);
  runDialogModal(f);
  *w.alive = false;
  joinRequestsOpen = model.joinRequestsOpen = false;
  updateJoinButton();
  // Runs after the flags are reset, and is skipped when the room is already closing.
  if (!loop.closing && w.reconnect) reconnectNow();
  if (f.hwnd) KillTimer(f.hwnd, kJoinRequestsPollTimer);
  f.onMessage = nullptr;
  f.onShow = nullptr;
}

// The ids are stored even when no dialog may open, because showJoinRequests later marks the stored
// ones as acknowledged.
void RoomWin::onGateRequests(const std::vector<std::string>& ids, bool newOnes) {
  gateRequestIds_ = ids;
  updateJoinButton();
  // Not over a dialog the user is in, and one opening at a time.
  if (!newOnes || joinRequestsOpen || loop.closing || loop.modalDepth > 0 || gateNoticePending_) return;
  gateNoticePending_ = true;
  // Opened from a posted call: the snapshot that brought the requests finishes first.
  auto flag = alive;
  net::postToUi([this, flag] {
    if (!flag || !*flag) return;
    gateNoticePending_ = false;
    // Tested again because another dialog may have opened, or the room may have ended, between
    // posting and running. The pending mark is cleared first, so a refusal here does not block
    // later notices.
    if (loop.closing || loop.ended || loop.modalDepth > 0 || joinRequestsOpen) return;
    showJoinRequests();
  });
}

}  // namespace app
