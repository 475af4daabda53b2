// The composer and chat text checks of the room presentation test.
#include "room_window/chat_selftests_win32.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "core/net_client.h"
#include "core/settings.h"
#include "graphics/shaped_text_win32.h"
#include "login/login_protocol.h"
#include "resources/language.h"
#include "room_chat/chat_rows.h"
#include "room_chat/chat_view_win32.h"
#include "room_window/private_tabs_win32.h"
#include "room_window/room_chat_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/form.h"
#include "toolkit/menu.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace app {

namespace {

// Sends one WM_CHAR per UTF-16 unit, so an emoji arrives as two messages, high surrogate first.
// SendMessageW returns after the control has handled each one, so the composer's text can be read
// straight after the call.
void typeText(RoomWin& room, const std::u16string& text) {
  for (char16_t c : text) SendMessageW(room.composer->hwnd, WM_CHAR, c, 1);
}

// Handles one event; true when it asked for a popup.
bool event(RoomWin& room, const std::string& json) {
  JsonValue e;
  // Text that does not parse is not handed to the model, but the change set is still read and
  // applied.
  if (parseJson(json, e)) room.model.handleEvent(e, false, GetTickCount64());
  // Read before applyChanges, so that nothing done there to the change set can alter the answer.
  const bool popup = !room.model.changes().messages.empty();
  room.applyChanges();
  return popup;
}

// Composer direction while typing, and the text the room sender queues.
void composerPhase(RoomWin& room, const TestReport& report) {
  if (!room.composer || !room.composer->hwnd || !room.chat) {
    testCheckNoFlush(report, false, "Typing Arabic in the room places trailing punctuation and emoji on the left");
    return;
  }
  const std::u16string kept = room.composer->text();
  room.composer->setText(u"");
  // Nine UTF-16 units: three letters, a space, two full stops, a space and the emoji's surrogate
  // pair. Index 0 is therefore the first letter, 4 the first full stop and 7 the emoji.
  const std::u16string arabic = u"\u062A\u0633\u062A .. \U0001F604";
  typeText(room, arabic);
  {
    int x0 = 0, x4 = 0, x7 = 0, y = 0;
    const bool ok = room.composer->text() == arabic && room.composer->text().size() == 9 &&
                    testComposerCharPos(room, 0, x0, y) && testComposerCharPos(room, 4, x4, y) &&
                    testComposerCharPos(room, 7, x7, y);
    // In right-to-left order each later character stands further left, so the full stops must have
    // a smaller x than the first letter, and the emoji a smaller x than the full stops.
    testCheckNoFlush(report, ok && x4 < x0 && x7 < x4,
                     "Typing Arabic in the room places trailing punctuation and emoji on the left");
  }

  // The settings and the session are copied whole and put back after the send, so the flags
  // changed for it do not reach the later phases.
  const Settings saved = room.settings;
  room.settings.msgItalic = false;
  room.settings.msgUnderline = false;
  const Session savedSession = room.model.session;
  room.model.session.sendText = room.model.session.sendPublic = true;
  // The queue is told that a send is running, and the check below expects the composer's text to
  // be still waiting in it.
  room.chat->queue.setSending(true, GetTickCount64());
  room.chat->sendComposerText();
  const auto& queued = room.chat->queue.queued();
  // The 14 bytes are the UTF-8 length of the nine units: three letters of 2 bytes, four ASCII
  // characters of 1 and the emoji's 4. The reference to the queue's content is read here, before
  // the reset below empties it.
  testCheckNoFlush(report,
                   queued.size() == 1 && queued[0].text == utf16ToUtf8(arabic) && queued[0].text.size() == 14 &&
                       room.composer->text().empty(),
                   "The actual room sender queues the typed Arabic text with its original code points");
  room.chat->queue.reset();
  room.chat->queue.setSending(false);
  room.settings = saved;
  room.model.session = savedSession;

  room.composer->setText(u"");
  // "Test" is one letter longer than the Arabic word, so the first full stop is at index 5 and the
  // emoji at 8. Their x values must now rise instead of fall, which shows that the reading
  // direction turned back after the Arabic text was sent.
  const std::u16string english = u"Test .. \U0001F604";
  typeText(room, english);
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
  view.browserAllowed = false;
  view.setBounds(0, 0, 500, 160);
  std::vector<ChatMsg> rows(1);
  rows[0].senderName = u"Fixture";
  rows[0].body = u"\u062A\u0633\u062A .. [e19] \U0001F604\n\u0643\u064A\u0641 \u062D\u0627\u0644\u0643";
  view.setMessages(&rows);
  const auto& runs = rows[0].layout;
  // Six runs are expected: the word, the full stops, the [e19] object and the emoji on the first
  // line, then the two words of the second. The loop compares runs 1 to 3 with the one before; run
  // 4 starts a new line, so only run 5 is compared with it. The size test comes first and keeps
  // the later indices in range.
  bool ok = runs.size() == 6;
  for (size_t i = 1; ok && i < 4; ++i) ok = runs[i].x < runs[i - 1].x;
  ok = ok && runs[2].isObject && runs[5].x < runs[4].x;
  testCheckNoFlush(report, ok, "Native fallback keeps trailing punctuation and emoji to the left in Arabic chat");
  // The view holds a pointer to rows, and rows is destroyed before view because it was declared
  // later, so the view lets go of it first.
  view.setMessages(nullptr);
}

// Moderation events of the control panel leave the public text alone.
void panelModerationPhase(RoomWin& room, const TestReport& report) {
  const size_t before = room.model.publicRows.size();
  // Two actions with two forms of actor, a bare name and an object with an id, give four events.
  // The row count is compared once after them, so one added row from any of the four fails the
  // check.
  for (const char* action : {"kick", "ban"}) {
    for (const char* actor : {R"("PanelAdmin")", R"({"id":"panel-fixture","username":"PanelAdmin"})"}) {
      event(room, std::string(R"({"type":"moderation","action":")") + action + R"(","origin":"server","actor":)" +
                      actor + R"(,"user":{"id":"panel-target","username":"Panel target"}})");
    }
  }
  testCheckNoFlush(report, room.model.publicRows.size() == before,
                   "Panel kick and ban do not append a public moderation announcement for legacy or new actor formats");
}

// The composer bar grows with the composer's lines, up to four, and the chat stacks above it.
void composerBarPhase(RoomWin& room, const TestReport& report) {
  vcl::Ctl* bar = room.form ? room.form->findByName("txtBar") : nullptr;
  vcl::Ctl* line = room.form ? room.form->findByName("TLine13") : nullptr;
  const int keptSize = room.settings.chatFontSize;
  const std::u16string kept = room.composer ? room.composer->text() : std::u16string();
  room.settings.chatFontSize = 10;
  const int one = testComposerBarHeight(room, u"a");
  const int three = testComposerBarHeight(room, u"a\r\nb\r\nc");
  // The six-line text has to be the last one measured before the check, which also reads positions
  // from the layout as it now stands. The bar is 136 high and its top lies 138 above the panel's
  // bottom, with TLine13 another 2 pixels higher.
  const int six = testComposerBarHeight(room, u"1\r\n2\r\n3\r\n4\r\n5\r\n6");
  testCheckNoFlush(report,
                   bar && one == 50 && three == 102 && six == 136 && room.pnlTextChat &&
                       bar->top() == room.pnlTextChat->height() - 138 && line && line->top() == bar->top() - 2 &&
                       room.composer && room.composer->height() >= 115,
                   "Composer bar grows per composer change: 50 for one line, 3x34, capped at 4x34, chat restacked");
  room.settings.chatFontSize = 16;
  testCheckNoFlush(report, testComposerBarHeight(room, u"a\r\nb") == 92,
                   "Composer line unit follows the composer font size");
  room.settings.chatFontSize = keptSize;
  testCheckNoFlush(report, testComposerBarHeight(room, u"") == 50 && bar && bar->height() == 50,
                   "Empty composer returns to the 50 pixel bar");
  // Only the text is set here, without testComposerBarHeight and its call to layoutComposer, so
  // the bar can reach the right height only through the composer's own change handling. Three
  // units of twice the font size plus 14 make the 6 x size + 42 below.
  if (room.composer) room.composer->setText(u"1\r\n2\r\n3");
  testCheckNoFlush(report, bar && bar->height() == room.settings.chatFontSize * 6 + 42,
                   "Assigning composer text alone re-runs the composer change handler");
  if (room.composer) room.composer->setText(u"");
  testCheckNoFlush(report, bar && bar->height() == 50 && room.chat && !room.chat->typing.active,
                   "Clearing the composer after sending restores the bar and ends typing");
  if (room.composer) room.composer->setText(kept);
}

// The pause banner with its held count, above the chat view.
void pausePhase(RoomWin& room, const TestReport& report) {
  if (!room.chat || !room.chat->view) return;
  ChatMsg row;
  row.senderName = u"Peer";
  row.body = u"held";
  room.chat->setPaused(true);
  // The empty key stands for the public conversation. While the chat is paused, both rows must
  // show up in the banner's counter as 2.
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
  // The view's bottom edge may touch the banner's top but not pass it.
  testCheckNoFlush(report, banner && banner->top() >= view->top() + view->height(),
                   "Native browser bounds end above the pause strip instead of covering its counter");
  room.chat->setPaused(false);
  room.applyChanges();
  testCheckNoFlush(report, banner && !banner->Visible, "Resuming text hides the pause counter");
  room.model.publicRows.clear();
  // The view is given the list again after the clear, so that it does not go on with a layout of
  // rows that are gone.
  room.chat->view->setMessages(&room.model.publicRows);
}

// Builds the reply a successful state request would give, so that onStateReply can be run without
// a server. The transport and the status are fixed as good; jsonOk alone depends on the body, and
// a mistyped fixture gives a reply with jsonOk false.
net::Reply stateReply(const std::string& body) {
  net::Reply r;
  r.transportOk = true;
  r.status = 200;
  r.body = body;
  r.jsonOk = parseJson(body, r.json);
  return r;
}

// Has no delta flag, unlike the later replies that carry only events. The same text is fed three
// times, so a welcome that was added per reply would show up as extra rows.
constexpr char kWelcomeFixture[] =
    R"({"room":{"name":"Fixture","settings":{"welcome":"Welcome fixture"}},"users":[{"id":"speaker",)"
    R"("username":"Speaker","role":"member"}],"voice":{"available":true,"queue":[],"duplex":[]},"cursor":1})";

// The one-time welcome, join and leave notices and the settings of deltas.
void welcomePhase(RoomWin& room, const TestReport& report) {
  // A reference to the model's own list, so the sizes and the last row read below are current
  // after each reply or event.
  auto& rows = room.model.publicRows;
  rows.clear();
  room.model.welcomeShown = false;
  room.onStateReply(stateReply(kWelcomeFixture));
  room.onStateReply(stateReply(kWelcomeFixture));
  testCheckNoFlush(report,
                   rows.size() == 1 && rows[0].kind == ChatKind::ServerNotice && rows[0].body == u"Welcome fixture",
                   "Initial welcome uses dedicated presentation hook");
  room.onStateReply(stateReply(kWelcomeFixture));
  testCheckNoFlush(report, rows.size() == 1, "Polling does not duplicate the initial welcome");

  const bool sounds = room.settings.roomNotices;
  // The flag is kept twice, in the room's settings and in the model's options, and both are
  // switched off here and restored together below.
  room.settings.roomNotices = room.model.options.roomNotices = false;
  const size_t before = rows.size();
  for (const char* action : {"joined", "left"})
    event(room, std::string(R"({"type":"presence","action":")") + action +
                    R"(","user":{"id":"silent-join","username":"Silent fixture","role":"guest"}})");
  // The two events must add exactly two rows: the join notice at index before, which was the size
  // until then, and the leave notice at the end.
  testCheckNoFlush(report,
                   rows.size() == before + 2 && rows[before].noticeStyle == NoticeStyle::Joined &&
                       rows.back().noticeStyle == NoticeStyle::Left,
                   "Muting join and leave sounds keeps both notices in the room text");
  room.settings.roomNotices = room.model.options.roomNotices = sounds;

  ChatView* view = room.chat ? room.chat->view : nullptr;
  // The replies that follow carry only events, so the model is first marked as having a full state
  // for them to build on.
  room.model.haveSnapshot = true;
  room.onStateReply(stateReply(R"({"ok":true,"delta":true,"cursor":2,"events":[{"type":"settings",)"
                               R"("settings":{"desktopTextStyle":"classic"}}]})"));
  testCheckNoFlush(report, view && view->classicStyle && room.model.cursor == 2,
                   "A connected member switches to classic when a room settings event arrives in a delta");
  // Two events in one reply: the first sets the style back to modern, the second changes only the
  // welcome text. The style must survive the second, and the cursor must go from 2 to the reply's
  // 4.
  room.onStateReply(stateReply(R"({"ok":true,"delta":true,"cursor":4,"events":[{"type":"settings",)"
                               R"("settings":{"desktopTextStyle":"modern"}},{"type":"settings",)"
                               R"("settings":{"welcome":"Changed"}}]})"));
  testCheckNoFlush(report, view && !view->classicStyle && room.model.cursor == 4,
                   "A connected member switches back to modern and unrelated settings leave the style intact");

  // Each | becomes a line break, and the name placeholder is found in three different spellings.
  // The expected text keeps the angle brackets of the viewer's name, so a name that was escaped or
  // read as markup would fail.
  const std::string placeholders =
      R"({"room":{"settings":{"welcome":"Hello %name%|Again %NAME%|Mixed %NaMe%"}},"users":[],"cursor":1})";
  room.model.welcomeShown = false;
  room.onStateReply(stateReply(placeholders));
  testCheckNoFlush(report,
                   !rows.empty() && rows.back().body == u"Hello Viewer<Name>\nAgain Viewer<Name>\nMixed Viewer<Name>",
                   "Welcome separators and case-insensitive name placeholders expand as literal text");
  // The settings copy is what the user changes; the model takes it with the next reply.
  room.model.welcomeShown = false;
  room.settings.noAdminNotices = true;
  const size_t count = rows.size();
  room.onStateReply(stateReply(placeholders));
  // A suppressed welcome still counts as shown: no row is added, yet welcomeShown is set. That is
  // why the flag is cleared again below before the next reply.
  testCheckNoFlush(report, rows.size() == count && room.model.welcomeShown,
                   "Disabled administrator notices suppress the one-time welcome");
  room.settings.noAdminNotices = false;
  room.model.welcomeShown = false;

  // The welcome is a single blank rather than an empty text, and it must be treated as not set,
  // which brings in the default wording with the viewer's name.
  room.onStateReply(stateReply(
      R"({"room":{"settings":{"welcome":" "}},"users":[{"id":"root","username":"Root","role":"root"},)"
      R"({"id":"z","username":"First queued","role":"guest"},{"id":"a","username":"Second queued","role":"guest"},)"
      R"({"id":"speaker","username":"Speaker","role":"guest"}],"voice":{"holderId":"speaker","available":true,)"
      R"("queue":[{"id":"z"},{"id":"a"}],"duplex":[]},"cursor":5})"));
  testCheckNoFlush(report, !rows.empty() && rows.back().body == u"Welcome Viewer<Name>",
                   "Blank room welcome uses the default template and entering username");
  testCheckNoFlush(report, !rows.empty() && chatMsgText(rows.back()) == u"Welcome Viewer<Name>",
                   "Welcome clipboard text has no empty sender prefix");
  rows.clear();
  if (view) view->setMessages(&rows);
}

// The private typing hint, incoming rows, administrator notices and announcements.
void incomingPhase(RoomWin& room, const TestReport& report) {
  room.onStateReply(stateReply(R"({"users":[{"id":"first","username":"Earlier guest","role":"guest"},)"
                               R"({"id":"second","username":"Later root","role":"root"},)"
                               R"({"id":"speaker","username":"Speaker","role":"guest"}],"cursor":6})"));
  if (room.tabStrip) room.tabStrip->select("");
  // The event names its sender only by id. The hint must show "Later root", so the name has to
  // come from the user list of the reply above. The event is addressed to this session's own id.
  event(room, R"({"type":"typing","private":true,"typing":true,"fromUserId":"second","toUserId":")" +
                  room.session.sessionId + R"("})");
  ChatView* view = room.chat ? room.chat->view : nullptr;
  testCheckNoFlush(report, view && view->privateTyping.find(u"Later root") != std::u16string::npos,
                   "Incoming private typing is visible even while the public conversation is selected");
  room.model.privateTypingUntil.clear();
  // Clearing the model's state does not touch the view by itself; this call carries the change
  // over to the hint.
  if (room.chat) room.chat->updatePrivateTyping();
  testCheckNoFlush(report, view && view->privateTyping.empty(),
                   "Private typing hint disappears after its targeted state is cleared");

  event(room,
        R"({"type":"message","text":"Normal fixture","from":{"id":"speaker","username":"Speaker","role":"admin"}})");
  const auto& rows = room.model.publicRows;
  // The user list above has this speaker as a guest while the event says admin, so the rank shows
  // that the row takes its role from the message. The event carries no font size, so the 18 has to
  // come from the viewer's side.
  testCheckNoFlush(report,
                   !rows.empty() && rows.back().kind == ChatKind::User && rows.back().roleRank == roleRank("admin") &&
                       rows.back().fontSize == 18 && rows.back().body == u"Normal fixture",
                   "Incoming text retains source role and viewer-local font size");

  bool notices = true;
  for (const char* action : {"micRenew", "micUnlimited"}) {
    const size_t before = rows.size();
    event(room, std::string(R"({"type":"moderation","action":")") + action +
                    R"(","actor":{"id":"admin","username":"Moderator"},"user":{"id":"speaker","username":"Speaker"}})");
    // With any number of new rows other than one the body stays empty, and the searches for both
    // names then fail the check. The third search makes sure that the %USR% placeholder was filled
    // in.
    const std::u16string body = rows.size() == before + 1 ? rows.back().body : std::u16string();
    notices = notices && body.find(u"Moderator") != std::u16string::npos &&
              body.find(u"Speaker") != std::u16string::npos && body.find(u"%USR%") == std::u16string::npos;
  }
  testCheckNoFlush(report, notices, "Microphone renewal and unlimited events render their administrator notice");

  // The message is marked as a server broadcast but has no popup flag, so it must become a
  // Broadcast row and leave the list of messages to pop up empty.
  const bool popup = event(
      room,
      R"({"type":"message","text":"Public fixture","serverBroadcast":true,"from":{"id":"speaker","username":"Speaker","role":"master"}})");
  testCheckNoFlush(
      report,
      !rows.empty() && rows.back().kind == ChatKind::Broadcast && rows.back().senderName == u"Speaker" && !popup,
      "Ordinary public announcements use the pb presentation without inventing popup flags");
  room.model.publicRows.clear();
  if (view) view->setMessages(&room.model.publicRows);
}

// Font Settings of the file menu opens the inline font tools.
void fontToolsPhase(RoomWin& room, const TestReport& report) {
  vcl::PopupMenu* menu = room.form ? room.form->findPopupMenu("FileMenu") : nullptr;
  if (!menu) {
    testCheckNoFlush(report, false, "FileMenu is available");
    return;
  }
  vcl::MenuItem* item = vcl::findMenuItem(menu->items, "ChangeFont1");
  if (item && item->onClick) item->onClick(item);
  // The form needs no test here, since the menu found above came from it.
  vcl::Ctl* panel = room.form->findByName("Panel6");
  testCheckNoFlush(report, panel && panel->Visible,
                   "Font Settings opens the inline font tools rather than a system font chooser");
  // The second click puts the tools away again. It is sent only if the first one showed the panel.
  if (item && item->onClick && panel && panel->Visible) item->onClick(item);
}

// F1 to F12 in the composer insert the twelve saved texts.
void savedTextKeysPhase(RoomWin& room, const TestReport& report) {
  if (!room.composer || !room.composer->hwnd) {
    testCheckNoFlush(report, false,
                     "All twelve native composer F1-F12 shortcuts insert their matching saved-message slot");
    return;
  }
  // The twelve texts are swapped in the global settings, not in the room's copy, and restored at
  // the end.
  const std::vector<std::u16string> kept = app::settings.savedTexts;
  std::vector<std::u16string> slots;
  for (int i = 1; i <= 12; ++i) slots.push_back(u"Slot " + utf8ToUtf16(std::to_string(i)));
  app::settings.savedTexts = slots;
  bool all = true;
  for (size_t i = 0; all && i < slots.size(); ++i) {
    room.composer->setText(u"");
    // The virtual key codes of F1 to F12 follow one another, so VK_F1 + i is the key for slots[i]:
    // i = 0 is F1 and "Slot 1". The composer is emptied before each key, so the inserted text must
    // be its whole content, and the loop stops at the first key that fails.
    SendMessageW(room.composer->hwnd, WM_KEYDOWN, VK_F1 + i, 0);
    all = room.composer->text() == slots[i];
  }
  testCheckNoFlush(report, all, "All twelve native composer F1-F12 shortcuts insert their matching saved-message slot");
  room.composer->setText(u"");
  app::settings.savedTexts = kept;
}

}  // namespace

int testComposerBarHeight(RoomWin& room, const std::u16string& text) {
  if (!room.composer || !room.chat || !room.form) return -1;
  room.composer->setText(text);
  // Lays the composer out by force, so the height is right even if the text was the same as before
  // and its change handling did not run.
  room.chat->layoutComposer();
  vcl::Ctl* bar = room.form->findByName("txtBar");
  return bar ? bar->height() : -1;
}

// The edit control supplies the line, its first index and y; x comes from shaping that line again.
// The result is false for an index outside the text or a character the shaping cannot place. In
// that case x is left as it was, but y may already have been written.
bool testComposerCharPos(RoomWin& room, int index, int& x, int& y) {
  if (!room.composer || !room.composer->hwnd) return false;
  HWND edit = room.composer->hwnd;
  const LRESULT pos = SendMessageW(edit, EM_POSFROMCHAR, static_cast<WPARAM>(index), 0);
  if (pos == -1) return false;
  // The cast keeps the sign: a line scrolled above the top of the control has a negative y.
  y = static_cast<short>(HIWORD(pos));
  const std::u16string text = room.composer->text();
  const int line = static_cast<int>(SendMessageW(edit, EM_LINEFROMCHAR, static_cast<WPARAM>(index), 0));
  const int start = static_cast<int>(SendMessageW(edit, EM_LINEINDEX, static_cast<WPARAM>(line), 0));
  if (start < 0 || index < start || size_t(index) >= text.size()) return false;
  const size_t end = text.find_first_of(u"\r\n", size_t(start));
  const std::u16string_view lineText = std::u16string_view(text).substr(
      size_t(start), end == std::u16string::npos ? std::u16string::npos : end - size_t(start));
  const bool rtl = (GetWindowLongW(edit, GWL_EXSTYLE) & WS_EX_RTLREADING) != 0;
  HDC dc = GetDC(edit);
  if (!dc) return false;
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)));
  int at = -1;
  {
    // The block ends the shaped text's life before the old font is selected again and the DC is
    // released, both of which it was built on.
    const vcl::ShapedText shaped(dc, lineText, rtl);
    at = shaped.leadingX(index - start);
  }
  SelectObject(dc, old);
  ReleaseDC(edit, dc);
  if (at < 0) return false;
  x = at;
  return true;
}

// The phases share one room and run in this order. The pause, welcome and incoming phases each
// leave the public list empty for the next one, and the incoming phase runs with the snapshot flag
// that the welcome phase set.
void runChatPresentationChecks(RoomWin& room, const TestReport& report) {
  composerPhase(room, report);
  nativeFallbackPhase(report);
  panelModerationPhase(room, report);
  composerBarPhase(room, report);
  pausePhase(room, report);
  welcomePhase(room, report);
  incomingPhase(room, report);
  fontToolsPhase(room, report);
  savedTextKeysPhase(room, report);
}

}  // namespace app
