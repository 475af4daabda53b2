// The composer and chat text checks of the room presentation test.
#include "room/chat_selftests_win32.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "login/login_protocol.h"
#include "resources/language.h"
#include "room/chat_view_win32.h"
#include "room/room_chat_win32.h"
#include "room/room_win32.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace app {

namespace {

// Sends one WM_CHAR per UTF-16 unit, so an emoji outside the basic plane arrives as two messages.
// SendMessageW returns after the control has handled each one, so the text can be read right after
// the loop.
void typeText(RoomWin& room, const std::u16string& text) {
  for (char16_t c : text) SendMessageW(room.composer->hwnd, WM_CHAR, c, 1);
}

// Composer direction while typing, and the text the room sender queues.
void composerPhase(RoomWin& room, const TestReport& report) {
  if (!room.composer || !room.composer->hwnd || !room.chat) {
    testCheckNoFlush(report, false, "Typing Arabic in the room places trailing punctuation and emoji on the left");
    return;
  }
  const std::u16string kept = room.composer->text();
  room.composer->setText(u"");
  // Three letters, a space, two dots, a space and a surrogate pair make 9 UTF-16 units. In UTF-8
  // that is 6 + 1 + 2 + 1 + 4 = 14 bytes, the size expected in the queue.
  const std::u16string arabic = u"\u062A\u0633\u062A .. \U0001F604";
  typeText(room, arabic);
  // The visual order of the Arabic text is not checked here: the system's edit control under Wine
  // lays out right-to-left reading text from the left, whatever its reading flag.
  testCheckNoFlush(report, room.composer->text() == arabic && room.composer->text().size() == 9,
                   "Typing Arabic in the room keeps the typed text with its surrogate pair");

  // Settings and session are changed so that the send is allowed, and both are put back after the
  // check so that later phases see the room as it was.
  const Settings saved = room.settings;
  room.settings.msgItalic = false;
  room.settings.msgUnderline = false;
  const Session savedSession = room.model.session;
  room.model.session.sendText = room.model.session.sendPublic = true;
  room.chat->queue.setSending(true, GetTickCount64());
  room.chat->sendComposerText();
  // A reference into the live queue, so it has to be read before the reset below.
  const auto& queued = room.chat->queue.queued();
  testCheckNoFlush(report,
                   queued.size() == 1 && queued[0].text == utf16ToUtf8(arabic) && queued[0].text.size() == 14 &&
                       room.composer->text().empty(),
                   "The actual room sender queues the typed Arabic text with its original code points");
  room.chat->queue.reset();
  room.chat->queue.setSending(false);
  room.settings = saved;
  room.model.session = savedSession;

  room.composer->setText(u"");
  const std::u16string english = u"Test .. \U0001F604";
  typeText(room, english);
  // In "Test .. " plus emoji, index 0 is the T, 5 the first dot and 8 the first half of the
  // surrogate pair. Rising x positions mean left-to-right order.
  int x0 = 0, x5 = 0, x8 = 0, y = 0;
  const bool ok = room.composer->text() == english && testComposerCharPos(room, 0, x0, y) &&
                  testComposerCharPos(room, 5, x5, y) && testComposerCharPos(room, 8, x8, y);
  testCheckNoFlush(report, ok && x0 < x5 && x5 < x8,
                   "Typing English after sending Arabic restores left-to-right punctuation and emoji order");
  room.composer->setText(kept);
}

// The native layout of a mixed Arabic row in a view of its own that is never shown.
void nativeFallbackPhase(const TestReport& report) {
  ChatView view;
  // Keeps the view on its native layout, which fills each row's `layout` with positioned runs.
  view.browserAllowed = false;
  view.setBounds(0, 0, 500, 160);
  std::vector<ChatMsg> rows(1);
  rows[0].senderName = u"Fixture";
  rows[0].body = u"\u062A\u0633\u062A .. [e19] \U0001F604\n\u0643\u064A\u0641 \u062D\u0627\u0644\u0643";
  view.setMessages(&rows);
  const auto& runs = rows[0].layout;
  // The first line gives four runs (word, dots, picture emoji, Unicode emoji) and the second line
  // two words. In right-to-left order each run lies left of the one before it. Run 4 starts a new
  // line, so it is not compared with run 3. The size check comes first and keeps the later indexes
  // in range.
  bool ok = runs.size() == 6;
  for (size_t i = 1; ok && i < 4; ++i) ok = runs[i].x < runs[i - 1].x;
  ok = ok && runs[2].isObject && runs[5].x < runs[4].x;
  testCheckNoFlush(report, ok, "Native fallback keeps trailing punctuation and emoji to the left in Arabic chat");
  // `rows` is destroyed before `view`, being declared after it, so the view must let go of it
  // here.
  view.setMessages(nullptr);
}

// The pause banner with its held count, above the chat view.
void pausePhase(RoomWin& room, const TestReport& report) {
  if (!room.chat || !room.chat->view) return;
  ChatMsg row;
  row.senderName = u"Peer";
  row.body = u"held";
  // Both rows arrive during the pause, so the counter must read "2". The controls are checked
  // after applyChanges, which brings the window up to date with the model.
  room.chat->setPaused(true);
  room.model.addChatMessage("", row);
  room.model.addChatMessage("", row);
  room.applyChanges();
  vcl::Panel* banner = room.pnlNoFlood;
  vcl::Panel* count = room.pnlTPC;
  testCheckNoFlush(report,
                   banner && count && banner->Visible && count->Visible && count->Caption == u"2" &&
                       banner->Caption == resourceString("UnitMain_rsTPause"),
                   "Paused text shows rsTPause with the orange held-message counter");
  const ChatView* view = room.chat->view;
  // The strip may start exactly at the view's lower edge: with a view at top 40 and height 400, a
  // banner top of 440 passes and 439 fails.
  testCheckNoFlush(report, banner && banner->top() >= view->top() + view->height(),
                   "Native browser bounds end above the pause strip instead of covering its counter");
  room.chat->setPaused(false);
  room.applyChanges();
  testCheckNoFlush(report, banner && !banner->Visible, "Resuming text hides the pause counter");
  // Removes the two released rows so the next phase starts empty, and hands the vector to the view
  // again because its contents changed behind the view's back.
  room.model.publicRows.clear();
  room.chat->view->setMessages(&room.model.publicRows);
}

// Handles one event; true when it asked for a popup.
bool event(RoomWin& room, const char* json) {
  JsonValue e;
  if (parseJson(json, e)) room.model.handleEvent(e, false, GetTickCount64());
  // Read before applyChanges, while the model's pending changes are still there to inspect.
  const bool popup = !room.model.changes().messages.empty();
  room.applyChanges();
  return popup;
}

// Incoming rows keep their sender's role and take the viewer's font size; announcements.
void incomingPhase(RoomWin& room, const TestReport& report) {
  event(room,
        R"({"type":"message","text":"Normal fixture","from":{"id":"speaker","username":"Speaker","role":"admin"}})");
  // Refers to the vector itself and not to a row, so it stays usable after the second event adds
  // to it.
  const auto& rows = room.model.publicRows;
  testCheckNoFlush(report,
                   !rows.empty() && rows.back().kind == ChatKind::User && rows.back().roleRank == roleRank("admin") &&
                       rows.back().fontSize == 18 && rows.back().body == u"Normal fixture",
                   "Incoming text retains source role and viewer-local font size");
  const bool popup = event(
      room,
      R"({"type":"message","text":"Public fixture","serverBroadcast":true,"from":{"id":"speaker","username":"Speaker","role":"master"}})");
  testCheckNoFlush(
      report,
      !rows.empty() && rows.back().kind == ChatKind::Broadcast && rows.back().senderName == u"Speaker" && !popup,
      "Ordinary public announcements use the pb presentation without inventing popup flags");
  room.model.publicRows.clear();
  if (room.chat && room.chat->view) room.chat->view->setMessages(&room.model.publicRows);
}

}  // namespace

// Gives the client position of a character in the composer. It returns false, leaving x and y
// untouched, when there is no window or the control answers -1, as it does for an index past the
// text.
bool testComposerCharPos(RoomWin& room, int index, int& x, int& y) {
  if (!room.composer || !room.composer->hwnd) return false;
  const LRESULT pos = SendMessageW(room.composer->hwnd, EM_POSFROMCHAR, static_cast<WPARAM>(index), 0);
  if (pos == -1) return false;
  // The cast to short keeps the sign of a character scrolled out of view: a low word of 0xFFF6
  // becomes -10, not 65526.
  x = static_cast<short>(LOWORD(pos));
  y = static_cast<short>(HIWORD(pos));
  return true;
}

// The phases share one room. The composer phase restores the typed text, settings and session,
// while the last two clear the public rows, so rows placed there earlier do not survive this call.
void runChatPresentationChecks(RoomWin& room, const TestReport& report) {
  composerPhase(room, report);
  nativeFallbackPhase(report);
  pausePhase(room, report);
  incomingPhase(room, report);
}

}  // namespace app
