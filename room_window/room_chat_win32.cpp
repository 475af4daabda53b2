// The room's public chat in the room window: the view, the composer, sending and typing.
#include "room_window/room_chat_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/json.h"
#include "base/secure_wipe.h"
#include "base/text.h"
#include "core/error_texts.h"
#include "core/net_client.h"
#include "resources/language.h"
#include "room_chat/chat_rows.h"
#include "room_chat/chat_view_win32.h"
#include "room_chat/emoji_player_win32.h"
#include "room_chat/private_typing.h"
#include "room_state/room_test_log_win32.h"
#include "room_window/private_tabs_win32.h"
#include "room_window/room_menus_win32.h"
#include "room_window/room_win32.h"
#include "shell/html_view.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/scroll_ctl.h"

namespace app {

namespace {

// Milliseconds since system start in 64 bits, so deadlines built on it do not meet the 32-bit wrap
// after about 49.7 days.
uint64_t tickNow() { return GetTickCount64(); }

// Builds the callbacks through which the send queue reaches the room. They hold the room by
// reference, so it must outlive the queue, and they look up the composer and current tab when
// called, because the composer may be null.
ChatSendHost sendHost(RoomWin& room) {
  ChatSendHost h;
  h.closing = [&room] { return room.loop.closing; };
  // Errors and messages are shown through deferCall, with the code or text copied, so that no
  // message box opens in the middle of the queue's own work.
  h.showError = [&room](const std::string& code) { room.deferCall([&room, code] { room.showSendError(code); }); };
  h.showMessage = [&room](const std::u16string& text) { room.deferCall([&room, text] { room.showMessage(text); }); };
  h.composerEmpty = [&room] { return !room.composer || room.composer->text().empty(); };
  h.composerText = [&room] { return room.composer ? room.composer->text() : std::u16string(); };
  // Whether the peer accepts private messages, asked while its conversation is being prepared
  // or after a failed encrypted send; answered only to the session that asked.
  h.checkReception = [&room](const std::string& key, std::function<void(bool rejected)> done) {
    net::RequestOptions options;
    options.extraHeaders = receptionCheckHeaders(room.session.sessionId, room.session.privateMediaAuthToken.view());
    net::httpRequest(
        "POST", kReceptionCheckPath, receptionCheckBody(key), options,
        [&room, asked = room.session.sessionId, done = std::move(done)](const net::Reply& reply) {
          // When the room is closing or the session id has changed, done is not called at all. A
          // caller must not count on getting an answer.
          if (room.loop.closing || room.session.sessionId != asked) return;
          done(receptionRejected(reply));
        },
        room.alive);
    // The headers carry the private media token, so this copy is wiped as soon as the request call
    // returns.
    secureWipe(options.extraHeaders);
  };
  h.setComposer = [&room](const std::u16string& text) {
    if (room.composer) room.composer->setText(text);
  };
  h.isCurrent = [&room](const std::string& key) { return room.model.currentTab == key; };
  return h;
}

}  // namespace

// Sets up the queue and its tab lookup, but no view: that stays unset until build() has run, which
// is why other methods test it first.
RoomChat::RoomChat(RoomWin& room) : queue(room.model.session, sendHost(room)), room_(room) {
  installEmojiPlayer();
  queue.setArabic(uiLanguage == 1);
  // The return value says whether the tab exists; gone tells apart a tab that is still open but
  // whose peer has left or which is detached. An unknown key gives false for both.
  queue.findTab = [this](const std::string& key, bool& gone) {
    const PrivateTab* tab = room_.model.findPrivateTab(key);
    gone = tab && (tab->peerGone || tab->detached);
    return tab != nullptr;
  };
}

// The view is a control on the room's panel and is not destroyed here, so callbacks that point
// back to this object must be cut off first.
RoomChat::~RoomChat() {
  if (view) {
    view->onPictureNeeded = nullptr;
    view->onNameClick = nullptr;
    view->onPictureClick = nullptr;
    view->onRendered = nullptr;
    view->onWheelSound = nullptr;
    view->onAudioPlaying = nullptr;
    view->onPageMessage = nullptr;
    view->askYesNo = nullptr;
  }
}

// Chat rows know the sender by display name, so the user is looked up by that name and the first
// match wins. Nothing opens if no user in the list has the name any more. The selection is set
// before the moderator buttons are updated and the menu is shown, so that both refer to the
// clicked user.
void RoomChat::showSenderMenu(const std::u16string& senderName) {
  if (room_.loop.closing || !room_.form || !room_.form->hwnd) return;
  const std::vector<RoomUser>& users = room_.model.users;
  auto it = std::find_if(users.begin(), users.end(), [&](const RoomUser& u) { return u.displayName == senderName; });
  if (it == users.end()) return;
  room_.model.selectedUserId = it->id;
  if (room_.userList) {
    room_.userList->selectedIndex = int(it - users.begin());
    room_.userList->invalidate();
  }
  if (room_.menus) room_.menus->updateModeratorButtons();
  vcl::PopupMenu* menu = room_.form->findPopupMenu("ULMenu");
  if (!menu) return;
  POINT p{};
  GetCursorPos(&p);
  menu->popup(room_.form->hwnd, p.x, p.y);
}

SendStyle RoomChat::style() const {
  SendStyle s;
  s.color = room_.settings.msgColor;
  s.bold = room_.settings.msgBold;
  s.italic = room_.settings.msgItalic;
  s.underline = room_.settings.msgUnderline;
  return s;
}

// Does not return null: a current tab that no longer exists falls back to the public rows. The
// pointer leads into the model, so it is valid just as long as that tab is.
std::vector<ChatMsg>* RoomChat::currentRows() {
  if (room_.model.currentTab.empty()) return &room_.model.publicRows;
  PrivateTab* tab = room_.model.findPrivateTab(room_.model.currentTab);
  return tab ? &tab->rows : &room_.model.publicRows;
}

// Creates the view and connects it, the queue, the composer, the buttons and the chat menu. The
// view comes first because the layout and several handlers below use it; without the panel or the
// form nothing is set up.
void RoomChat::build() {
  vcl::Panel* panel = room_.pnlTextChat;
  if (!panel || !room_.form) return;
  // Between the tab strip and the banners above the composer bar.
  const int top = 53;
  // A first estimate that layoutComposer() corrects below. With a panel 500 high and no
  // new-messages panel, bottom is 422 and the view gets 422 - 53 = 369 pixels.
  int bottom = panel->height() - 78;
  if (room_.pnlNewMessages) bottom = room_.pnlNewMessages->top() - 2;
  view = addChatView(panel, 2, top, std::max(panel->width() - 4, 60), std::max(bottom - top, 1));
  view->Anchors = vcl::Anchor::Left | vcl::Anchor::Top | vcl::Anchor::Right | vcl::Anchor::Bottom;
  view->avatars = room_.form->findImageList("Avatars");
  room_.form->nameMap["chatView"] = view;
  view->browserAllowed = room_.chatBrowserAllowed;
  view->onWheelSound = [this](bool reveal) { room_.playSound(reveal ? "WHEEL_REVEAL" : "WHEEL_CLICK"); };
  view->askYesNo = [this](const std::u16string& question) { return room_.askYesNo(question); };
  // The menu waits until the page's message (or the click) has been handled.
  view->onNameClick = [this](const ChatMsg& row) {
    room_.deferCall([this, name = row.senderName] { showSenderMenu(name); });
  };
  view->onAudioPlaying = [this](bool playing) {
    voiceNotePlaying = playing;
    room_.features.applyAudioSettings();
  };
  view->onPageMessage = [this](const JsonValue& message) { room_.features.dispatchSocialEvent(message); };
  // The view was added after these panels and would otherwise cover them.
  for (vcl::Panel* p : {room_.pnlNewMessages, room_.pnlNoFlood, room_.pnlTPC, room_.pnlReconnect})
    if (p) p->bringToFront();
  view->setMessages(currentRows());
  layoutComposer();

  // Installed here and not in sendHost() because the reply handler needs the queue itself. The
  // sequence number lets the queue match a reply to its message. A reconnect or a poll is started
  // before the queue is told the outcome.
  queue.host().postPlain = [this](uint64_t seq, const std::string& body) {
    std::weak_ptr<bool> alive = room_.alive;
    net::postJson(
        kRoomMessagePath, body,
        [this, seq](const net::Reply& reply) {
          const RoomPostOutcome outcome = roomPostOutcome(reply, room_.loop.closing);
          if (outcome == RoomPostOutcome::Reconnect) room_.reconnectNow();
          if (outcome == RoomPostOutcome::Ok) room_.pollState();
          queue.onPlainReply(seq, outcome, reply.errorCode(), tickNow());
        },
        room_.alive);
  };
  if (room_.composer) {
    room_.composer->onChange = [this](vcl::Ctl*) { onComposerChange(); };
    room_.composer->onKeyDown = [this](vcl::Ctl*, int key) {
      // F1 to F12 are the room's saved-text keys, with their rule on Ctrl and Alt.
      if (key >= VK_F1 && key <= VK_F12) return room_.menus && room_.menus->onFormKey(unsigned(key));
      // Enter sends when neither Shift nor Ctrl is down; a negative GetKeyState means that the key
      // is held. With either of them the key goes on to the edit control.
      if (key != VK_RETURN || GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0) return false;
      sendComposerText();
      return true;
    };
    // Enter also arrives as a '\r' character after its key-down. It is taken here unless Shift is
    // held, so that sending does not leave a line break in the composer.
    room_.composer->onKeyPress = [](vcl::Ctl*, wchar_t ch) { return ch == L'\r' && GetKeyState(VK_SHIFT) >= 0; };
  }
  if (vcl::GlossyBtn* send = room_.form->findGlossyBtn("btnSend")) {
    send->onClick = [this](vcl::Ctl*) { sendComposerText(); };
  }
  if (room_.pnlNewMessages) {
    room_.pnlNewMessages->onClick = [this](vcl::Ctl*) {
      if (view) view->scrollToBottom();
      showNewMessagesBar(false);
    };
  }
  // The chat menu: the pause, copying the selected rows and clearing the chat for everyone.
  if (vcl::PopupMenu* menu = room_.form->findPopupMenu("ChatMenu")) {
    view->popupMenu = menu;
    // A menu without the named item is accepted and the action is dropped.
    auto onItem = [menu](const char* name, std::function<void()> fn) {
      if (vcl::MenuItem* item = vcl::findMenuItem(menu->items, name))
        item->onClick = [fn = std::move(fn)](vcl::MenuItem*) { fn(); };
    };
    onItem("MenuItem8", [this] { setPaused(!room_.model.chatPaused); });
    onItem("mnuCopyChat", [this] { view->copySelection(); });
    onItem("mnuClearTAll", [this] {
      // Deferred because clearText() may show a message or move the focus, which should wait until
      // the menu click is finished.
      if (!room_.loop.closing) room_.deferCall([this] { clearText(); });
    });
  }
  updatePauseBanner();
  updateComposerState();
  loadTestScript();
}

void RoomChat::logRow(const ChatMsg& row) {
  if (!roomTestLogActive()) return;
  roomTestLog("row " + std::to_string(static_cast<int>(row.kind)) + " " + utf16ToUtf8(row.senderName) + ": " +
              utf16ToUtf8(chatPlainText(row.body)));
}

// Called on every tick, so a line is logged just when it differs from the last one. The user's own
// mark is left out, and when the last typist stops, the bare word "typing" is logged once.
void RoomChat::logTyping() {
  if (!roomTestLogActive()) return;
  std::string line = "typing";
  const uint64_t now = tickNow();
  for (const RoomUser& u : room_.model.users) {
    if (u.id != room_.session.sessionId && room_.model.isTyping(u.id, now)) line += " " + utf16ToUtf8(u.displayName);
  }
  if (line == loggedTyping_) return;
  loggedTyping_ = line;
  roomTestLog(line);
}

void RoomChat::loadTestScript() { script_ = roomTestScript(L"IVRA_TEST_CHAT_SCRIPT"); }

// Runs script lines in one go until a wait, a missing file or the end of the script. A line
// without a space is all verb with an empty argument.
void RoomChat::runTestScript(uint64_t now) {
  while (scriptStep_ < script_.size() && now >= scriptAt_) {
    const std::string& line = script_[scriptStep_++];
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string arg = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (verb == "waitfile") {  // holds until the test creates the file
      const std::wstring file = reinterpret_cast<const wchar_t*>(utf8ToUtf16(arg).c_str());
      if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        // Steps back so that the same line is tried again on the next tick.
        --scriptStep_;
        return;
      }
      roomTestLog("script " + verb);
      continue;
    }
    roomTestLog("script " + verb);
    if (verb == "wait") {
      // At now = 1000, "wait 500" holds the script until 1500. Negative or unreadable numbers
      // count as 0, which still ends this tick's run.
      scriptAt_ = now + static_cast<uint64_t>(std::max(0, std::atoi(arg.c_str())));
      return;
    }
    if (verb == "type" && room_.composer && room_.composer->hwnd) {
      // Sent one UTF-16 unit at a time and synchronously, so the composer's change handler has run
      // for the whole text before the next script line.
      for (char16_t c : utf8ToUtf16(arg)) SendMessageW(room_.composer->hwnd, WM_CHAR, c, 1);
    } else if (verb == "send") {
      sendComposerText();
    } else if (verb == "pause" || verb == "resume") {
      setPaused(verb == "pause");
    } else if (verb == "clear") {
      clearText();
    } else if (verb == "wheel") {
      sendLuckyWheel();
    } else if (verb == "private" || verb == "close") {  // the private tab with the user of that name
      const RoomUser* user = nullptr;
      for (const RoomUser& u : room_.model.users)
        if (u.username == arg) user = &u;
      if (user && room_.tabStrip) {
        if (verb == "private")
          room_.tabStrip->startPrivateChat(*user);
        else
          room_.tabStrip->close(user->id, true);
      }
    } else if (verb == "public") {
      if (room_.tabStrip) room_.tabStrip->select(std::string());
    } else if (verb == "cycle" && room_.composer && room_.composer->hwnd) {  // Ctrl+Tab in the composer
      // A sent message does not change the key state, so Ctrl is marked as down (high bit 0x80) in
      // this thread's key table. SendMessage returns after the key is handled, and the old value
      // is then put back.
      BYTE keys[256] = {};
      GetKeyboardState(keys);
      const BYTE ctrl = keys[VK_CONTROL];
      keys[VK_CONTROL] = 0x80;
      SetKeyboardState(keys);
      SendMessageW(room_.composer->hwnd, WM_KEYDOWN, VK_TAB, 0);
      keys[VK_CONTROL] = ctrl;
      SetKeyboardState(keys);
    } else if (verb == "snap" && room_.form) {
      room_.form->snapshot(utf8ToUtf16(arg));
    } else if (verb == "quit" && room_.form && room_.form->hwnd) {
      // Posted rather than sent, so the window does not close while this loop is still running.
      PostMessageW(room_.form->hwnd, WM_CLOSE, 0, 0);
    }
  }
}

// Brings the view, banners and composer in line with a change set the model has already taken in.
// Clearing comes first, then new rows get their ids and font size, and after that the view is
// refreshed, so that it does not see unprepared rows.
void RoomChat::applyChanges(const RoomChanges& ch) {
  if (!view) return;
  if (ch.typingChanged) logTyping();
  std::vector<ChatMsg>& pub = room_.model.publicRows;
  if (ch.publicCleared) {
    loggedPublic_ = 0;
    roomTestLog("cleared");
    // The composer gets the keyboard back unless the user was typing or clicking elsewhere.
    HWND focus = GetFocus();
    HWND formWindow = room_.form ? room_.form->hwnd : nullptr;
    const bool composerWindow = room_.composer && room_.composer->hwnd;
    // Decided before the view is reloaded. Focus inside the chat's browser counts as being in the
    // chat, because a click there should not cost the user the keyboard.
    const bool refocus =
        room_.model.currentTab.empty() && composerWindow &&
        (ch.clearedByOwnUser || !focus || focus == formWindow || focus == room_.composer->hwnd ||
         (view->browser && view->browser->hwnd && (focus == view->browser->hwnd || IsChild(view->browser->hwnd, focus))));
    if (room_.model.currentTab.empty())
      view->setMessages(&pub);
    else
      view->forgetConversation(&pub);
    // The focus moves just when this form is the foreground window, so it is not pulled away from
    // a dialog or another program.
    if (refocus && formWindow && GetForegroundWindow() == formWindow) SetFocus(room_.composer->hwnd);
  }
  bool current = false;
  // The public conversation has the empty key, which equals currentTab while it is on screen.
  for (const std::string& key : ch.rowsAdded) current = current || key == room_.model.currentTab;
  // Log new public rows by their id so that trimming does not repeat them.
  // New rows get the room's chat font size (kept per row: a later change leaves them).
  const int fontSize = chatRowFontSize(room_.settings.chatFontSize);
  for (ChatMsg& row : pub) {
    if (row.localRowId == 0) {
      if (row.fontSize == 0) row.fontSize = fontSize;
      assignRowId(row);
      logRow(row);
    }
  }
  for (const auto& tab : room_.model.privateTabs) {
    for (ChatMsg& row : tab->rows) {
      // A row id of 0 marks a row not yet handled here; rows with an id are passed over, so they
      // are logged once and keep their font size.
      if (row.localRowId != 0) continue;
      if (row.fontSize == 0) row.fontSize = fontSize;
      assignRowId(row);
      if (roomTestLogActive() && !row.encryptionNotice)
        roomTestLog("private " + tab->key + " " + utf16ToUtf8(row.senderName) + ": " +
                    utf16ToUtf8(chatPlainText(row.body)));
    }
  }
  if (current && !ch.publicCleared) {
    std::vector<ChatMsg>* rows = currentRows();
    // Read before the refresh, since added rows change where the bottom is.
    const bool atBottom = view->isAtBottom();
    // A full conversation drops a front row for every row it gets.
    const bool dropped = rows->size() >= kMaxConversationRows;
    view->refresh(dropped);
    const bool own = !rows->empty() && rows->back().own;
    // The user's own message, a view already at the end, or the setting against auto-pause scrolls
    // to the new row. Otherwise the reading position is kept and the bar announces the rows.
    if (own || atBottom || room_.settings.noAutoPause) {
      view->scrollToBottom();
    } else {
      showNewMessagesBar(true);
    }
  }
  // Conversations whose rows were cut (their encryption ended): the view forgets what it kept of
  // them; the one on screen loses the composer's text and is shown again.
  bool cutOnScreen = false;
  for (const std::string& key : ch.rowsCut) {
    PrivateTab* tab = room_.model.findPrivateTab(key);
    if (!tab) continue;
    view->forgetConversation(&tab->rows);
    if (key != room_.model.currentTab) continue;
    cutOnScreen = true;
    // The text was written for the conversation whose encryption ended, so it must not stay ready
    // to be sent.
    if (room_.composer) room_.composer->setText(u"");
    view->setMessages(&tab->rows);
  }
  // Messages still queued belong to the expired session. The typing state is reset directly,
  // without a notice, because that session can no longer send one.
  if (ch.sessionExpired) {
    queue.reset();
    typing.active = false;
  }
  if (cutOnScreen) {
    updateComposerState();
    updatePrivateTyping();
    layoutComposer();
  }
  if (ch.sessionChanged || ch.snapshotApplied) updateComposerState();
  if (ch.classicStyle) view->setClassicStyle(*ch.classicStyle);
  if (ch.privateTypingChanged || ch.usersChanged) updatePrivateTyping();
  // Done for every change set, as the number of held rows may have grown. It also runs the layout
  // again.
  updatePauseBanner();
}

// Periodic work: expired typing marks are cleared, an overdue typing notice is withdrawn and the
// queue gets its chance to send. The new-messages bar is also hidden here once the user has
// scrolled to the bottom by hand.
void RoomChat::tick(uint64_t now) {
  runTestScript(now);
  logTyping();
  if (!room_.model.privateTypingUntil.empty()) updatePrivateTyping();
  if (typing.stopDue(now)) sendTyping(false);
  if (room_.pnlNewMessages && room_.pnlNewMessages->Visible && view && view->isAtBottom()) showNewMessagesBar(false);
  queue.flush(now);
}

// False means that the timer is not the chat's and the caller may offer it elsewhere. The chat's
// own timer is claimed even without a view.
bool RoomChat::onTimer(uintptr_t id) {
  if (id != kChatAnimationTimer) return false;
  if (view) view->animationTick();
  return true;
}

void RoomChat::updatePrivateTyping() {
  const std::u16string text = updatePrivateTypingMarks(room_.model, tickNow(), uiLanguage == 1);
  if (view && text != view->privateTyping) roomTestLog("private typing " + utf16ToUtf8(text));
  if (view) view->setPrivateTyping(text);
}

// Stacks everything from the bottom of the panel upwards: composer bar, private bar, visible
// banners, then the view in what remains. It runs on each composer change, so most bounds are set
// just when they differ.
void RoomChat::layoutComposer() {
  vcl::Ctl* bar = room_.form ? room_.form->findByName("txtBar") : nullptr;
  vcl::Panel* panel = room_.pnlTextChat;
  vcl::Edit* composer = room_.composer;
  if (!bar || !panel || !composer) return;
  const int lines = std::max(composer->lineCount(), 1);
  composer->setVerticalScrollBar(lines > 1);
  const int barHeight = composerBarHeight(lines, room_.settings.chatFontSize);
  // With a panel 500 high and a bar of 40, the bar's top is 458.
  const int barTop = panel->height() - barHeight - 2;
  if (bar->top() != barTop || bar->height() != barHeight) bar->setBounds(bar->left(), barTop, bar->width(), barHeight);

  // The counter label is created the first time the text reaches a second line; later it is merely
  // shown or hidden.
  if (lines > 1 && !counter_) {
    vcl::Ctl* smiles = bar->findByName("btnSmiles");
    counter_ = vcl::addLabel(bar, smiles ? smiles->left() : 4, 2, 65, 18);
    counter_->name = "IvraComposerCounter";
    counter_->Font.height = -11;
    if (room_.form) room_.form->nameMap[counter_->name] = counter_;
  }
  if (counter_) {
    counter_->Visible = lines > 1;
    if (lines > 1) {
      // Code points as sent: a line break counts once (its CR goes).
      std::string sent = utf16ToUtf8(composer->text());
      // For example, "ab", a CR LF pair and "c" count as 4.
      sent.erase(std::remove(sent.begin(), sent.end(), '\r'), sent.end());
      const size_t length = utf8Length(sent);
      counter_->Caption =
          utf8ToUtf16(std::to_string(length) + "/" + std::to_string(queue.limitFor(room_.model.currentTab)));
      counter_->bringToFront();
    }
    counter_->invalidate();
  }

  // A private conversation's bar, while it shows, stands right above the composer bar and the chat
  // ends on it; the banners stand above the bars from the bottom up, 2 pixels apart; hidden ones
  // wait at the composer bar.
  int top = barTop;
  if (vcl::Ctl* privateBar = room_.form->findByName("pnlPrivateBar"); privateBar && privateBar->Visible) {
    // Continuing with 458 and a private bar of 30: it stands at 426 and top becomes 428. The 2
    // added here cancel the gap taken off below, so the chat ends at exactly 426.
    const int at = barTop - 2 - privateBar->height();
    if (privateBar->top() != at) privateBar->setBounds(privateBar->left(), at, privateBar->width(), privateBar->height());
    top = at + 2;
  }
  // The order of this list is the order from the bottom up. With barTop 458, no private bar and
  // two visible banners of 24, they stand at 432 and 406, and the view ends at 404.
  for (vcl::Panel* p : {room_.pnlNoFlood, room_.pnlNewMessages, room_.pnlReconnect}) {
    if (!p) continue;
    const int at = p->Visible ? top - 2 - p->height() : barTop;
    if (p->top() != at) p->setBounds(p->left(), at, p->width(), p->height());
    if (p->Visible) top = at;
  }
  // The held-rows count lies on the pause banner, one pixel below its top, so it is placed after
  // the banners have moved.
  if (vcl::Panel* count = room_.pnlTPC) {
    if (room_.pnlNoFlood && count->top() != room_.pnlNoFlood->top() + 1)
      count->setBounds(count->left(), room_.pnlNoFlood->top() + 1, count->width(), count->height());
    if (count->Visible) count->bringToFront();
  }
  if (view) {
    const int height = std::max(top - 2 - view->top(), 1);
    if (view->height() != height) view->setBounds(view->left(), view->top(), view->width(), height);
  }
  if (vcl::Ctl* line = room_.form->findByName("TLine13"))
    if (line->top() != barTop - 2) line->setBounds(line->left(), barTop - 2, line->width(), line->height());
}

// Returns whether the queue accepted the text. The keyboard goes back to the composer either way,
// for instance after a click on the send button.
bool RoomChat::sendComposerText() {
  if (!room_.composer) return false;
  std::u16string text = room_.composer->text();
  // Each CR LF pair becomes a single LF. After the erase, p stands on the LF, so the search goes
  // on from there.
  for (size_t p = text.find(u"\r\n"); p != std::u16string::npos; p = text.find(u"\r\n", p)) text.erase(p, 1);
  const bool queued = sendChatMessage(text, room_.model.currentTab, true);
  if (room_.composer->hwnd) SetFocus(room_.composer->hwnd);
  return queued;
}

bool RoomChat::sendChatMessage(const std::u16string& text, const std::string& key, bool clearComposer) {
  return queue.send(text, key, style(), clearComposer, tickNow());
}

void RoomChat::onComposerChange() {
  if (!room_.composer) return;
  const std::u16string text = room_.composer->text();
  // The layout comes first because the change may have added or removed a line. The typing state
  // then answers with nothing, start or stop, and just the last two lead to a notice.
  layoutComposer();
  if (std::optional<bool> notice = typing.onComposerChange(text.size(), room_.model.currentTab.empty(), tickNow())) {
    sendTyping(*notice);
  }
}

// The typing state decides what happens; this method carries it out. The user's own mark and the
// network notice are separate results, so one can occur without the other.
void RoomChat::sendTyping(bool on) {
  const std::string key = room_.model.currentTab;
  const PrivateTab* tab = key.empty() ? nullptr : room_.model.findPrivateTab(key);
  const bool absent = tab && (tab->peerGone || tab->detached);
  const uint64_t now = tickNow();
  const TypingNotices::Notice n =
      typing.send(on, key, absent, room_.session.sessionId, !room_.loop.closing && net::ready(), now);
  const std::string own = room_.session.sessionId;
  if (!own.empty() && (n.ownMarkOn || n.ownMarkOff)) {
    if (n.ownMarkOn) {
      // The mark carries its own end time, so it runs out even if no stop follows.
      room_.model.typingUntil[own] = now + kOwnTypingMarkMs;
    } else {
      room_.model.typingUntil.erase(own);
    }
    if (room_.userList) room_.userList->invalidate();
  }
  // The reply is ignored: a failed notice is not retried and shows nothing.
  if (n.post)
    net::postJson(
        kRoomTypingPath, n.body, [](const net::Reply&) {}, room_.alive);
}

// The model switches first, so that applyChanges() and the banner work from the new state.
void RoomChat::setPaused(bool paused) {
  room_.model.setChatPaused(paused);
  room_.applyChanges();
  updatePauseBanner();
}

void RoomChat::updatePauseBanner() {
  vcl::Panel* banner = room_.pnlNoFlood;
  vcl::Panel* count = room_.pnlTPC;
  const bool paused = room_.model.chatPaused;
  // -1 stands for not paused, which keeps a pause with 0 held rows distinct from a running chat in
  // the log.
  const int held = paused ? static_cast<int>(room_.model.heldRows.size()) : -1;
  if (held != loggedHeld_) {
    loggedHeld_ = held;
    roomTestLog(paused ? "held " + std::to_string(held) : std::string("resumed"));
  }
  if (banner) {
    banner->Caption = paused ? resourceString("UnitMain_rsTPause") : std::u16string();
    banner->Visible = paused;
    if (paused) banner->bringToFront();
    banner->invalidate();
  }
  if (count) {
    count->Caption = utf8ToUtf16(std::to_string(room_.model.heldRows.size()));
    count->Visible = paused;
    if (paused) count->bringToFront();
    count->invalidate();
  }
  layoutComposer();
}

void RoomChat::showNewMessagesBar(bool show) {
  // Does nothing when the state already fits, so repeated calls cost no layout.
  if (!room_.pnlNewMessages || room_.pnlNewMessages->Visible == show) return;
  room_.pnlNewMessages->Visible = show;
  if (show) room_.pnlNewMessages->bringToFront();
  room_.pnlNewMessages->invalidate();
  layoutComposer();
  if (room_.form) room_.form->invalidate();
}

// The composer and the send button follow one decision, made from the session, the kind of
// conversation and whether a private peer is gone or its tab detached.
void RoomChat::updateComposerState() {
  if (!room_.composer) return;
  const std::string key = room_.model.currentTab;
  const PrivateTab* tab = key.empty() ? nullptr : room_.model.findPrivateTab(key);
  const bool writable = composerWritable(room_.session, !key.empty(), tab && (tab->peerGone || tab->detached));
  room_.composer->setReadOnly(!writable);
  room_.composer->Color = writable ? kComposerWritableColor : kComposerReadOnlyColor;
  if (vcl::GlossyBtn* send = room_.form ? room_.form->findGlossyBtn("btnSend") : nullptr) {
    send->Enabled = writable;
    send->invalidate();
  }
  room_.composer->invalidate();
}

// The permission is checked before anything is posted. The rows are not removed here: the reply
// starts a poll, and the clearing reaches the view through applyChanges().
void RoomChat::clearText() {
  if (!room_.session.clearText) {
    room_.showMessage(errorText("clear-text-not-allowed"));
    return;
  }
  if (room_.composer && room_.composer->hwnd && room_.model.currentTab.empty()) SetFocus(room_.composer->hwnd);
  room_.postJson("/api/v1/room/clear-text", "{\"sessionId\":" + jsonQuote(room_.session.sessionId) + "}",
                 [this](const net::Reply&) { room_.pollState(); });
}

// Posts directly, without the queue or the composer's text. A refusal that can be known beforehand
// is shown and nothing is sent.
void RoomChat::sendLuckyWheel() {
  if (room_.loop.closing || room_.loop.ended || room_.session.sessionId.empty()) return;
  const std::string key = room_.model.currentTab;
  const PrivateTab* tab = key.empty() ? nullptr : room_.model.findPrivateTab(key);
  const std::u16string refusal = luckyWheelRefusal(room_.session, key, room_.model.room.privateLuckyWheelAvailable,
                                                   tab && tab->peerGone, uiLanguage == 1);
  if (!refusal.empty()) {
    room_.showMessage(refusal);
    return;
  }
  const std::string sent = room_.session.sessionId;
  net::postJson(
      kRoomMessagePath, luckyWheelBody(sent, key, room_.settings.msgColor),
      [this, sent](const net::Reply& reply) {
        // A reply for an earlier session is dropped, so its error does not appear in a new one.
        // Success needs both a good reply and "ok" in its body, and shows nothing here.
        if (room_.loop.closing || room_.session.sessionId != sent) return;
        if (reply.ok() && reply.json.getBool("ok")) return;
        room_.showMessage(luckyWheelErrorText(reply.errorCode(), uiLanguage == 1));
      },
      room_.alive);
}

}  // namespace app
