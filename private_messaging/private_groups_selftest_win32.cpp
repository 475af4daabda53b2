// The program's --private-groups-selftest: a room window built without a login gets a private
// groups state and room events fed straight in, and must keep group conversations in their own
// tab with the private bar and its leave control, keep a queued group text's destination, and
// use the notice window for in-room notices.
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/json.h"
#include "base/secure_wipe.h"
#include "base/text.h"
#include "base/text_win32.h"
#include "core/test_report.h"
#include "private_messaging/private_bar_win32.h"
#include "private_messaging/private_group_selftest_win32.h"
#include "private_messaging/private_media_room_win32.h"
#include "resources/language.h"
#include "room_chat/chat_send_queue.h"
#include "room_window/private_tabs_win32.h"
#include "room_window/room_chat_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/panels.h"

namespace app {
namespace {

// Is "group:" followed by the id used in groupSnapshot. The two must change together, because the
// checks find the group's tab by this key.
constexpr const char* kGroupKey = "group:7dcf44b4-283a-4f7b-a9a3-acfc263aeccc";
constexpr const char16_t* kArabicName = u"ليلى";
constexpr const char16_t* kLatinName = u"Maya";

// One group in which "desktop" is the own session id set on the test rooms. It holds one message
// and one join notice, which is where the expected count of two rows comes from. The names are
// spliced into the JSON without escaping, so they must not contain quotes or backslashes.
std::string groupSnapshot() {
  return R"({"groups":[{"id":"7dcf44b4-283a-4f7b-a9a3-acfc263aeccc",)"
         R"("members":[{"id":"desktop","username":"Desktop"},{"id":"phone-a","username":")" +
         utf16ToUtf8(kArabicName) + R"("},{"id":"phone-b","username":")" + utf16ToUtf8(kLatinName) +
         R"("}],"owner":"phone-a","revision":1,"keys":{},"notes":[],"messages":[)"
         R"({"id":"message-one","type":"message","fromUserId":"phone-a","from":{"id":"phone-a","username":")" +
         utf16ToUtf8(kArabicName) +
         R"(","role":"member","avatar":0},"text":"Hello from group","createdAt":1794340000000,"textColor":"#000000"},)"
         R"({"id":"notice-one","type":"notice","action":"joined","username":")" +
         utf16ToUtf8(kLatinName) + R"(","fromUserId":"phone-b","createdAt":1794340000001}]}],"groupInvitations":[]})";
}

// The result of parseJson is not looked at, so this suits only fixed texts. The test parses the
// group snapshot itself, with a check on the result.
JsonValue parsed(const std::string& text) {
  JsonValue v;
  parseJson(text, v);
  return v;
}

// Takes the first feature of the matching type, or null when the room has none. The pointer is
// borrowed, and callers must not delete it.
PrivateMediaRoomPart* privatePart(RoomWin& room) {
  for (size_t i = 0; i < room.features.size(); ++i)
    if (auto* part = dynamic_cast<PrivateMediaRoomPart*>(room.features.part(i))) return part;
  return nullptr;
}

// Handles what is already in the message queue and returns as soon as it is empty, without waiting
// for later messages. The test calls it after an action so that posted work and painting are done
// before the next check.
void pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // A quit message is swallowed, so that closing a window cannot end the run before the
    // remaining checks.
    if (msg.message == WM_QUIT) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The notice panel's open and close buttons (in that order), when the notice window exists.
std::pair<vcl::GlossyBtn*, vcl::GlossyBtn*> noticeButtons(RoomWin& room) {
  vcl::Panel* panel = room.noticeForm ? room.noticeForm->findPanel("pnlNotice") : nullptr;
  std::vector<vcl::GlossyBtn*> buttons;
  if (panel)
    for (auto& child : panel->children)
      if (auto* b = dynamic_cast<vcl::GlossyBtn*>(child.get())) buttons.push_back(b);
  // Both pointers are null unless two buttons were found, so callers test them before use. Which
  // button opens and which closes rests on the order of the panel's children.
  if (buttons.size() < 2) return {nullptr, nullptr};
  return {buttons[0], buttons[1]};
}

// A missing control counts as hidden: it fails a check that wants it shown and passes one that
// wants it gone.
bool visible(const vcl::Ctl* c) { return c && c->isShowing(); }

// Encrypted conversations that are never ready: a queued text stays queued.
struct NotReady final : EncryptedChats {
  bool canSend(std::string_view) const override { return false; }
  int textLimit(std::string_view) const override { return 0; }
  // The text arrives by value, so this copy is wiped here, and done is told false so that the
  // sender gets an answer.
  void sendText(const std::string&, std::string text, std::string, bool, std::function<void(bool)> done) override {
    secureWipe(text);
    if (done) done(false);
  }
};

// Pictures of the group tab with its bar and of the add-person dialog, in the UI language now
// set: base + ".png" and base + ".add-person.png".
void snapshotGroupTab(const std::u16string& base) {
  // Uses a room of its own, apart from the one the checks ran on. If that room or its window
  // cannot be built, it returns without pictures and without a failed check.
  auto room = std::make_unique<RoomWin>();
  room->session.sessionId = "desktop";
  room->session.username = "Desktop";
  room->session.roomKey = "LOCAL-ONLY";
  PrivateMediaRoomPart* part = room->buildFromForm() ? privatePart(*room) : nullptr;
  if (!part || !room->form || !room->form->hwnd) return;
  ShowWindow(room->form->hwnd, SW_SHOWNOACTIVATE);
  // None of these ids is in the group snapshot, so the add-person dialog has people to offer, with
  // names in both scripts.
  for (const char16_t* name : {u"Sara", u"سلمى", u"Omar"}) {
    RoomUser u;
    u.id = "user-" + utf16ToUtf8(name);
    u.displayName = name;
    u.username = utf16ToUtf8(name);
    room->model.users.push_back(u);
  }
  // The groups state has to come before the selection, because it is what creates the tab for this
  // key.
  part->groups().applyGroupsState(parsed(groupSnapshot()), false);
  room->tabStrip->select(kGroupKey);
  pump();
  room->form->invalidate();
  pump();
  room->form->snapshot(base + u".png");
  // Runs while the dialog is up: it paints it, takes the picture and ends it with result 0.
  // Without endModal the dialog would wait for a user. The path is captured by value.
  part->bar().onDialogShown = [base](vcl::Form& dialog) {
    dialog.invalidate();
    pump();
    dialog.snapshot(base + u".add-person.png");
    dialog.endModal(0);
  };
  part->bar().showAddPersonDialog();
  // The hook is removed again so that a later dialog is not closed by it.
  part->bar().onDialogShown = nullptr;
}

}  // namespace

// Returns 2 when the report file cannot be opened, 1 when the group tab is missing or a check
// failed, and 0 otherwise.
int runPrivateGroupsSelfTest(const std::wstring& reportPath) {
  FILE* file = _wfopen(reportPath.c_str(), L"wb");
  if (!file) return 2;
  int passed = 0, failed = 0;
  const TestReport report{file, passed, failed};

  auto room = std::make_unique<RoomWin>();
  room->session.sessionId = "desktop";
  room->session.username = "Desktop";
  room->session.roomKey = "LOCAL-ONLY";
  room->session.sendText = room->session.sendPrivate = room->session.sendPublic = true;
  const bool built = room->buildFromForm();
  testCheck(report, built, "Room builds offline for private-group regression checks");
  // Shown without activation, so that the test does not take the focus from the window in use.
  if (built && room->form && room->form->hwnd) ShowWindow(room->form->hwnd, SW_SHOWNOACTIVATE);
  PrivateMediaRoomPart* part = built ? privatePart(*room) : nullptr;

  const std::string snapshotText = groupSnapshot();
  JsonValue snapshot;
  testCheck(report, parseJson(snapshotText, snapshot), "Group snapshot fixture parses");
  // Without the part no state is applied and no group tab is expected, so the test leaves at the
  // missing-tab branch before the lines that use part without a check.
  if (part) part->groups().applyGroupsState(snapshot, false);
  PrivateTab* tab = room->model.findPrivateTab(kGroupKey);
  testCheck(report, tab && tab->rows.size() == 2, "Group text and join notice enter exactly one private tab");
  // Everything further on works on this tab, so the run ends here, after closing the report.
  if (!tab) {
    fclose(file);
    room.reset();
    return 1;
  }
  testCheck(report, room->model.publicRows.empty(), "Group messages never enter public text");
  // The same message and notice ids come in a second time, so the row count must stay 2 and not
  // become 4. The tab is looked up again after the change instead of reusing the old pointer.
  part->groups().applyGroupsState(snapshot, false);
  tab = room->model.findPrivateTab(kGroupKey);
  testCheck(report, tab && tab->rows.size() == 2, "Repeated group snapshot cannot duplicate messages");
  room->tabStrip->select(kGroupKey);
  pump();
  PrivateBar& bar = part->bar();
  testCheck(report, visible(bar.panel()), "Group controls appear above the composer");
  testCheck(report, visible(bar.leaveButton()), "Group has a leave control");
  tab = room->model.findPrivateTab(kGroupKey);
  // Looks for each name anywhere in the header, so the order of the names and the separator are
  // not tested.
  testCheck(report,
            tab && tab->displayName.find(kLatinName) != std::u16string::npos &&
                tab->displayName.find(kArabicName) != std::u16string::npos,
            "Group header retains Arabic and English member names");
  // The test adds nobody to this room's user list, so a lookup of the group there would find no
  // one, yet the tab must not be marked as gone.
  testCheck(report, tab && !tab->peerGone, "Group presence is independent from one-user roster lookup");

  NotReady notReady;
  // The queue keeps a pointer to a local object, so it has to be set back to null before this
  // function ends.
  room->chat->queue.setEncrypted(&notReady);
  room->chat->queue.setSending(true);
  const bool queued = room->chat->queue.send(u"Pending group message", kGroupKey, {}, false, GetTickCount64());
  const auto& q = room->chat->queue.queued();
  testCheck(report, queued && q.size() == 1 && q[0].key == kGroupKey,
            "Outgoing group messages keep the group destination while queued");
  room->chat->queue.dropKey(kGroupKey);
  room->chat->queue.setSending(false);
  room->chat->queue.setEncrypted(nullptr);

  const uint64_t now = GetTickCount64();
  // The event is addressed to "desktop", the own session id. The public rows were empty until now,
  // so this notice must be the only one.
  room->model.handleEvent(
      parsed(
          R"({"type":"profileViewed","toUserId":"desktop","from":{"id":"viewer","username":"Profile viewer","avatar":0,"role":"guest"}})"),
      false, now);
  room->applyChanges();
  testCheck(report,
            room->model.publicRows.size() == 1 && room->model.publicRows[0].noticeStyle == NoticeStyle::Information,
            "Viewed-profile notice uses notification kind3");
  room->model.handleEvent(
      parsed(
          R"({"type":"profilePhotoComment","toUserId":"desktop","photoId":"target-photo","from":{"id":"viewer","username":"Profile viewer"}})"),
      false, now);
  room->applyChanges();
  pump();
  vcl::Panel* noticePanel = room->noticeForm ? room->noticeForm->findPanel("pnlNotice") : nullptr;
  testCheck(report, visible(noticePanel) && room->notices.size() == 1,
            "Photo comment creates an in-room clickable banner");
  auto [open, close] = noticeButtons(*room);
  testCheck(report, open && close && open->onClick && close->onClick,
            "Comment banner exposes opening and dismissal actions");
  HWND noticeWindow = room->noticeForm ? room->noticeForm->hwnd : nullptr;
  testCheck(report, noticeWindow && IsWindowVisible(noticeWindow),
            "Notification has its own visible native window above chat WebViews");
  testCheck(report, noticeWindow && (GetWindowLongPtrW(noticeWindow, GWL_EXSTYLE) & WS_EX_NOACTIVATE),
            "Notification does not steal keyboard focus");
  room->model.handleEvent(
      parsed(
          R"({"type":"gamesInvite","toUserId":"desktop","inviteId":"isolated-test","kind":"trix","fromName":"Friend"})"),
      false, now);
  room->applyChanges();
  pump();
  // The photo comment's notice has not been dismissed, so the invitation makes two.
  testCheck(report, room->notices.size() == 2, "Game invitation reaches the visible notification queue");
  // The newest notice is last. Its caption depends on the interface language, so either wording
  // passes, and the empty test comes first because back() needs an element.
  const bool accept = !room->notices.empty() && (room->notices.notices().back().openCaption == u"Accept" ||
                                                 room->notices.notices().back().openCaption == u"قبول");
  testCheck(report, accept, "Game invitation offers an explicit accept action");
  if (room->noticeForm) room->noticeForm->snapshot(fromWide(reportPath) + u".notification.png");

  // Clears the earlier notices and refreshes the window, so that the buttons found next belong to
  // the fixture notice.
  room->notices.clear();
  room->showNotices();
  bool accepted = false;
  room->pushNotice(u"Group invitation fixture", u"Accept", u"Decline", [&accepted] { accepted = true; });
  pump();
  auto [open2, close2] = noticeButtons(*room);
  // Calls the click handler directly, with no mouse input. If the button is missing, accepted
  // stays false and the check below fails.
  if (open2 && open2->onClick) open2->onClick(open2);
  pump();
  noticePanel = room->noticeForm ? room->noticeForm->findPanel("pnlNotice") : nullptr;
  testCheck(report, accepted && room->notices.empty() && !visible(noticePanel),
            "Banner accept runs once and dismisses the notification");

  // The empty key stands for public text, as the currentTab check further down also shows.
  room->tabStrip->select(std::string());
  pump();
  testCheck(report, !visible(bar.panel()), "Private controls disappear in public text");

  room->tabStrip->select(kGroupKey);
  pump();
  if (room->form) {
    room->form->invalidate();
    pump();
    room->form->snapshot(fromWide(reportPath) + u".png");
  }
  // The group is no longer in the state, which must close its tab. That tab is selected at this
  // point, so the room also has to fall back to public text.
  part->groups().applyGroupsState(parsed(R"({"groups":[],"groupInvitations":[]})"), false);
  pump();
  testCheck(report, !room->model.findPrivateTab(kGroupKey) && room->model.currentTab.empty(),
            "Leaving a group closes its tab and restores public text");
  writeTestSummary(report);
  fclose(file);
  room.reset();
  // The same tab and the add-person dialog in both languages.
  const int language = uiLanguage;
  // A report path of "r.txt" gives "r.txt.en.png" and "r.txt.en.add-person.png" for 0, and the
  // same with ".ar" for 1. The language is global, so the saved value is put back after the loop.
  for (int lang : {0, 1}) {
    uiLanguage = lang;
    snapshotGroupTab(fromWide(reportPath) + (lang == 1 ? u".ar" : u".en"));
  }
  uiLanguage = language;
  return failed ? 1 : 0;
}

}  // namespace app
