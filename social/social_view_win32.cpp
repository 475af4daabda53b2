/*
 * Hosts the social page in a window owned by the room window and links it to the server and the
 * room. open stores the wanted view and hands it to the page by script; the page's messages come
 * back through onPageMessage, where rpc commands become HTTP requests carrying the room's session
 * headers and their replies return as scripts. The same object is the port through which
 * FriendsNotices asks for the friends state and queues, removes and acknowledges notices. Two
 * flags, alive and windowAlive, guard callbacks that may run after it is gone.
 */
#include "social/social_view_win32.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>

#include "base/json.h"
#include "base/text.h"
#include "base/text_win32.h"
#include "core/net_client.h"
#include "core/net_request.h"
#include "core/settings_win32.h"
#include "resources/asset_pack.h"
#include "resources/language.h"
#include "room_state/room_test_log_win32.h"
#include "room_window/report_dialog_win32.h"
#include "room_window/room_win32.h"
#include "shell/capture_protection.h"
#include "shell/html_view.h"
#include "social/friends_notices.h"
#include "social/notice_receipts_file.h"
#include "social/social_commands.h"
#include "toolkit/form.h"

namespace app {

namespace {

// The copy goes unit by unit, which keeps the text intact because wchar_t is 16 bits wide on
// Windows.
std::u16string receiptsPath() {
  const std::wstring dir = dataDir();
  return noticeReceiptsPath(std::u16string(dir.begin(), dir.end()));
}

bool arabic() { return uiLanguage == 1; }

}  // namespace

struct SocialView::Impl : FriendsPort {
  RoomWin& room;
  // Guards the notice callbacks and friends requests, while windowAlive guards those that touch
  // the window or page. Callbacks test the value as well as the lock, because a request may still
  // hold the shared pointer after the destructor has set it to false.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  std::unique_ptr<vcl::Form> window;
  HtmlView* view = nullptr;
  std::shared_ptr<bool> windowAlive = std::make_shared<bool>(true);
  bool pageReady = false;
  JsonValue catalog;
  // What the page shows or should show next; open sets these and ChatView messages keep them in
  // step.
  std::string mode = "friends", peer, name;
  FriendsNotices friends;
  bool testSent = false;
  bool snapshotTaken = false;

  // The language passed to friends is read once, here, while the window's own texts call arabic()
  // at each use. A catalog that is missing or doesn't parse leaves the member at its default
  // value.
  explicit Impl(RoomWin& r) : room(r), friends(*this, net::baseUrl(), r.session.username, arabic()) {
    size_t size = 0;
    if (const uint8_t* bytes = vcl::findAsset("J:GIFT_CATALOG", &size)) {
      JsonValue parsed;
      if (parseJson(std::string_view(reinterpret_cast<const char*>(bytes), size), parsed)) catalog = std::move(parsed);
    }
  }

  // The flags fall first so that late callbacks do nothing. The view's handlers capture this, so
  // they are detached before the window is destroyed, while the view on it still exists.
  ~Impl() override {
    *alive = false;
    *windowAlive = false;
    if (view) {
      view->onReady = nullptr;
      view->onWebMessage = nullptr;
    }
    if (window) window->destroy();
  }

  bool registered() const { return !room.session.identityKind.empty(); }

  // flag names the lifetime that done depends on: windowAlive for page commands, alive for the
  // friends state and acknowledgements.
  void sendRequest(const char* method, const std::string& path, const std::string& body, net::ReplyCallback done,
                   const std::shared_ptr<bool>& flag) {
    net::RequestOptions o;
    o.extraHeaders = "X-Ivra-Session-Id: " + room.session.sessionId +
                     "\r\nX-Ivra-Private-Token: " + std::string(room.session.privateMediaAuthToken.view()) + "\r\n";
    net::httpRequest(method, path, body, o, std::move(done), flag);
    // This text holds the private token, so the local copy is overwritten once the request has
    // been handed over.
    secureWipe(o.extraHeaders);
  }

  // The window, made on first use.
  bool ensureWindow() {
    if (window) return true;
    if (!room.form || !room.form->hwnd) return false;
    RECT work{0, 0, 1024, 768};
    MONITORINFO mi{sizeof mi};
    if (GetMonitorInfoW(MonitorFromWindow(room.form->hwnd, MONITOR_DEFAULTTONEAREST), &mi)) work = mi.rcWork;
    // The size is capped at 570 x 690 and shrinks to fit the monitor nearest the room: a work area
    // of 1366 x 728 gives 570 x 668.
    const int w = std::min<int>(work.right - work.left - 32, 570), h = std::min<int>(work.bottom - work.top - 60, 690);
    auto f = std::make_unique<vcl::Form>();
    f->initBlank(u"Ivra", w, h, vcl::FormBorderStyle::Sizeable,
                 vcl::BorderIcon::SystemMenu | vcl::BorderIcon::Minimize | vcl::BorderIcon::Maximize);
    // On failure window stays empty, so the next open tries again.
    if (!f->createWindow(room.form->hwnd)) return false;
    view = vcl::addHtmlView(f.get(), 0, 0, w, h);
    view->Anchors = vcl::Anchor::Left | vcl::Anchor::Top | vcl::Anchor::Right | vcl::Anchor::Bottom;
    // Closing only hides the window: returning false refuses the close, so the page and its state
    // remain for the next open. An open prompt is closed first, or it would still be there then.
    f->onCloseQuery = [this] {
      if (pageReady && view)
        view->runScript("if(document.querySelector('#prompt').open)document.querySelector('#prompt').close()");
      if (window) window->hide();
      return false;
    };
    // The first open comes before the page is ready, so its callSocialOpen returns early. This
    // call makes up for it with the mode, peer and name stored by then.
    view->onReady = [this](bool ok) {
      pageReady = ok;
      if (ok)
        callSocialOpen();
      else
        room.showMessage(arabic() ? u"تعذّر فتح الواجهة. تأكد من تثبيت Microsoft Edge WebView2."
                                  : u"Unable to open the view. Install Microsoft Edge WebView2.");
    };
    view->onWebMessage = [this](const std::string& m) { onPageMessage(m); };
    size_t size = 0;
    if (const uint8_t* bytes = vcl::findAsset("H:SOCIAL", &size))
      view->setPage(std::string(reinterpret_cast<const char*>(bytes), size));
    window = std::move(f);
    window->realignTree();
    window->realizeTree();
    window->centerOver(room.form->hwnd);
    return true;
  }

  void callSocialOpen() {
    if (!pageReady || !view) return;
    view->runScript(socialOpenScript(mode, peer, name, arabic(), catalog));
    // Test runs: IVRA_SOCIAL_SEND types and sends that text once the chat is shown.
    const char* text = std::getenv("IVRA_SOCIAL_SEND");
    // The loopback condition keeps the variable without effect against any other server, and
    // testSent limits it to one message however often the chat is opened.
    if (mode == "chat" && text && *text && !testSent && net::baseIsLoopback()) {
      testSent = true;
      view->runScript("setTimeout(()=>{const t=document.querySelector('#composerBox textarea');t.value=" +
                      jsonQuote(text) + ";document.querySelector('#composerBox button').click();},800);");
    }
  }

  void open(const std::string& m, const std::string& p, const std::string& n) {
    if (!registered() || room.loop.closing) return;
    // Stored before the window is made, because callSocialOpen reads these members, possibly much
    // later from onReady.
    mode = m;
    peer = p;
    name = n;
    if (!ensureWindow()) return;
    // Set before the window is shown, so a protected view doesn't appear uncovered first. Nothing
    // here turns it off again; it stays on for later modes too.
    if (socialModeProtectsCapture(mode)) vcl::setCaptureProtection(window->hwnd, true);
    callSocialOpen();
    window->show(SW_SHOW);
    if (IsIconic(window->hwnd)) ShowWindow(window->hwnd, SW_RESTORE);
    SetForegroundWindow(window->hwnd);
    roomTestLog("social-open " + mode + " " + peer);
  }

  void onPageMessage(const std::string& text) {
    SocialMessage m = parseSocialMessage(text);
    switch (m.action) {
      case SocialAction::ChatView: {
        // The page can change views by itself, and chatInFront compares these members to tell
        // which chat the user is looking at. An unknown view name leaves mode as it was, but peer
        // and name are still taken over.
        peer = m.json.getString("peer");
        name = m.json.getString("name");
        const std::string v = m.json.getString("view");
        if (isSocialViewMode(v)) mode = v;
        roomTestLog("social-view " + mode + " " + peer);
        break;
      }
      case SocialAction::Close:
        if (window) window->hide();
        break;
      case SocialAction::GiftSent:
        if (window) window->hide();
        refreshFriendsState();
        break;
      case SocialAction::Rpc: handleCommand(m.json); break;
      case SocialAction::Preview: preview(m.json.getString("giftId")); break;
      case SocialAction::VideoEnded: {
        // The gift player ends its playback on this message.
        JsonValue ended;
        if (parseJson(R"({"action":"gift-ended"})", ended)) room.features.dispatchSocialEvent(ended);
        break;
      }
      default: break;
    }
  }

  // The window hides while the gift plays over the room's chat and comes back when it ends.
  void preview(const std::string& giftId) {
    if (!window || room.loop.closing) return;
    window->hide();
    std::weak_ptr<bool> flag = windowAlive;
    // The gift may outlast this object, so the callback checks the flag before it touches the
    // window.
    auto reshow = [this, flag] {
      auto f = flag.lock();
      if (!f || !*f || !window) return;
      window->show(SW_SHOW);
      SetForegroundWindow(window->hwnd);
    };
    // When the preview can't start, nothing will call reshow later, so the window is brought back
    // at once.
    if (!room.features.previewGift(giftId, reshow)) reshow();
  }

  void onRoomEvent(const JsonValue& event) {
    const std::string type = event.getString("type");
    if (type == "friendsInbox") refreshFriendsState();
    // The wallet changed: a shown page asks for it again.
    if (type == "giftWallet" && pageReady && view && window && window->hwnd && IsWindowVisible(window->hwnd))
      view->runScript("window.socialRefresh()");
  }

  void handleCommand(const JsonValue& message) {
    // An invalid command is dropped without a reply.
    SocialRequest r = socialRequest(message);
    if (!r.valid) return;
    if (r.protectCapture && window) vcl::setCaptureProtection(window->hwnd, true);
    if (r.report) {
      std::u16string description;
      std::string image;
      const bool sent =
          !room.loop.closing && showReportDialog(room, window ? window->hwnd : nullptr,
                                                 arabic() ? u"بلاغ عن صديق" : u"Report a friend", description, image);
      // The room may start closing while the dialog is up, so the flag is tested again. A
      // cancelled report still gets an answer under its id, which lets the page finish the pending
      // call.
      if (!sent || room.loop.closing) {
        if (pageReady && view) view->runScript(cancelledReplyScript(r.id));
        return;
      }
      r.body = reportBody(room.session.sessionId, r.peerId, utf16ToUtf8(description), image);
      secureWipe(image);
    }
    const int64_t id = r.id;
    // The lambda outlives r, so it copies the id and command. The room has its own flag because
    // reconnectNow acts on the room and not on this view.
    std::weak_ptr<bool> roomAlive = room.alive;
    sendRequest(
        r.method.c_str(), r.path, r.body,
        [this, id, command = r.command, roomAlive](const net::Reply& reply) {
          if (command == "send" || command == "read")
            roomTestLog("social-" + command + " " + std::to_string(reply.status));
          if (command == "conversation" && roomTestLogActive() && reply.jsonOk) {
            int read = 0, own = 0, all = 0;
            if (const JsonValue* list = reply.json.find("messages"); list && list->isArray())
              for (const JsonValue& m : list->items()) {
                ++all;
                own += m.getBool("own");
                read += m.getBool("own") && m.getBool("read");
              }
            roomTestLog("social-conversation own-read=" + std::to_string(read) + " messages=" + std::to_string(all));
            // With three messages, two own and one of them read, the counts are all 3, own 2, read
            // 1 and the picture is taken. With neither own message read it waits for a later
            // reply; a chat with no own messages qualifies at once.
            if (all > 0 && (read > 0 || own == 0)) snapshotOnce();
          }
          // An expired session reaches the room's reconnect, as every room request does.
          if (reply.status == 401) {
            auto a = roomAlive.lock();
            if (a && *a && !room.loop.closing) room.reconnectNow();
          }
          // Handled before the page test because the browser is opened even when no page can be
          // answered, and because this reply's body must not reach the page.
          if (command == "giftLink") return onGiftLinkReply(id, reply);
          if (!pageReady || !view) return;
          // The body becomes part of a script, so socialReplyText is told whether it arrived and
          // parsed as JSON.
          view->runScript(nativeReplyScript(id, socialReplyText(reply.body, reply.transportOk && reply.jsonOk)));
        },
        windowAlive);
  }

  // The ticket goes to the account page in the user's browser, never to the page.
  void onGiftLinkReply(int64_t id, const net::Reply& reply) {
    // A failed transport is passed on as status 0, whatever the reply holds.
    const std::string ticket = giftLinkTicket(reply.transportOk ? reply.status : 0, reply.jsonOk, reply.json);
    bool opened = false;
    if (!ticket.empty()) {
      std::string url = giftLinkUrl(ticket);
      // ShellExecuteW reports success with a value above 32; 2, for example, means file not found
      // and counts as unavailable.
      opened = reinterpret_cast<INT_PTR>(ShellExecuteW(window ? window->hwnd : nullptr, L"open",
                                                       utf8ToWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
      secureWipe(url);
    }
    roomTestLog(std::string("social-gift-link ") + (opened ? "opened" : "unavailable"));
    if (pageReady && view) view->runScript(nativeReplyScript(id, opened ? kGiftLinkOpened : kGiftLinkUnavailable));
  }

  void refreshFriendsState() {
    if (registered()) friends.refresh();
  }

  // Test runs: IVRA_SOCIAL_SNAPSHOT names a PNG file that receives the page once a chat shows its
  // messages (the own ones read).
  void snapshotOnce() {
    const char* path = std::getenv("IVRA_SOCIAL_SNAPSHOT");
    if (snapshotTaken || !path || !*path || !net::baseIsLoopback() || !view) return;
    // Set before the deferred call, so further conversation replies can't queue a second picture.
    // The deferral matters because the caller hands the messages to the page only after this
    // method returns.
    snapshotTaken = true;
    std::weak_ptr<bool> flag = windowAlive;
    const std::u16string file = utf8ToUtf16(path);
    room.deferCall([this, flag, file] {
      auto a = flag.lock();
      if (!a || !*a || !view) return;
      view->runScript("document.activeElement&&document.activeElement.blur();");
      view->capturePng(file, [](bool ok) { roomTestLog(std::string("social-snapshot ") + (ok ? "ok" : "failed")); });
    });
  }

  // FriendsPort.
  bool roomClosing() const override { return room.loop.closing; }
  size_t queuedNoticeCount() const override { return room.notices.size(); }
  bool hasQueuedNotice(const std::string& key) const override {
    for (const Notice& n : room.notices.notices())
      if (n.tag == key) return true;
    return false;
  }
  // For a rename, opening and closing both just acknowledge it. For other kinds closing
  // acknowledges, and opening does so and then shows the chat. The lambdas copy the fields they
  // need because n is only a reference.
  bool queueNotice(const FriendNotice& n) override {
    std::weak_ptr<bool> flag = alive;
    std::function<void()> onOpen, onClose;
    if (n.kind == FriendNotice::Rename) {
      auto ack = [this, flag, peerId = n.peerId, through = n.through] {
        auto a = flag.lock();
        if (a && *a) acknowledgeRename(peerId, through);
      };
      onOpen = onClose = ack;
    } else {
      auto ack = [this, flag, peerId = n.peerId, receipt = n.receipt, through = n.through] {
        auto a = flag.lock();
        if (a && *a) acknowledgeNotice(peerId, receipt, through);
      };
      onClose = ack;
      onOpen = [this, flag, ack, peerId = n.peerId, username = n.username] {
        ack();
        auto a = flag.lock();
        if (a && *a) open("chat", peerId, username);
      };
    }
    const size_t before = room.notices.size();
    room.pushNotice(utf8ToUtf16(n.text), {}, {}, std::move(onOpen), std::move(onClose));
    // Growth of the queue is the sign that the notice was accepted. If it held 3 before and still
    // holds 3, back() is another notice and must not get this tag, by which hasQueuedNotice and
    // removeQueuedNotices find theirs.
    if (room.notices.size() <= before) return false;
    room.notices.back().tag = n.key;
    roomTestLog("social-notice " + n.key);
    // Test runs: IVRA_SOCIAL_NOTICE_OPEN opens a friend's message notice as a click would ("close":
    // closes it unopened, as its close button would).
    const char* click = std::getenv("IVRA_SOCIAL_NOTICE_OPEN");
    if (n.kind == FriendNotice::Message && click && *click && net::baseIsLoopback())
      room.deferCall([this, flag, key = n.key, open = std::string(click) != "close"] {
        auto a = flag.lock();
        // The queue may have changed before the deferred call runs, so it acts only if this notice
        // is at the front.
        if (!a || !*a || room.notices.empty() || room.notices.front().tag != key) return;
        room.closeNotice(open);
        // The receipt is in the shared file as soon as the notice has gone.
        roomTestLog("social-notice-closed receipts=" + std::to_string(readNoticeReceipts(receiptsPath()).size()));
      });
    return true;
  }
  bool removeQueuedNotices(const std::string& key, bool prefix) override {
    return (prefix ? room.notices.removeTaggedPrefix(key) : room.notices.removeTagged(key)) > 0;
  }
  void showNotices() override { room.showNotices(); }
  void playMessageSound() override { room.playSound("IM"); }
  // A minimized window still counts as visible to Windows, hence the IsIconic test. pageVisible
  // leaves that test out, so it is true for a minimized window as well.
  bool windowInFront() const {
    return window && window->hwnd && IsWindowVisible(window->hwnd) && !IsIconic(window->hwnd) &&
           GetForegroundWindow() == window->hwnd;
  }
  bool chatInFront(const std::string& peerId) const override {
    return pageReady && mode == "chat" && peer == peerId && windowInFront();
  }
  bool pageVisible() const override { return pageReady && window && window->hwnd && IsWindowVisible(window->hwnd); }
  void refreshPage() override {
    if (view) view->runScript("window.socialRefresh();");
  }
  void requestState() override {
    sendRequest(
        "GET", "/api/v1/room/friends/state", "",
        [this](const net::Reply& reply) {
          if (reply.status == 401 && !room.loop.closing) room.reconnectNow();
          if (roomTestLogActive()) roomTestLog("social-friends-state " + std::to_string(reply.status));
          // Receipts are read only for a successful reply, but onState is called after failures
          // too, with false as its first argument.
          const std::vector<std::string> receipts =
              reply.ok() ? readNoticeReceipts(receiptsPath()) : std::vector<std::string>{};
          friends.onState(reply.ok() && reply.jsonOk, reply.json, receipts);
        },
        alive);
  }
  void acknowledgeNotice(const std::string& peerId, const std::string& receipt, int64_t through) override {
    // Written here, on the UI thread, so an exit never cuts it short: the lock is held by another
    // instance only while it replaces the small file (the wait is at most half a second), and
    // the file is replaced in one step.
    addNoticeReceipt(receiptsPath(), receipt);
    // The local receipt is written in every case; with through 0 there is nothing to report to the
    // server.
    if (through < 1) return;
    sendRequest(
        "POST", "/api/v1/room/friends/notice",
        "{\"peerId\":" + jsonQuote(peerId) + ",\"through\":" + std::to_string(through) + "}", [](const net::Reply&) {},
        alive);
  }
  // No receipt is kept for renames, so the state is asked for again once the server has answered,
  // whatever the outcome.
  void acknowledgeRename(const std::string& peerId, int64_t through) override {
    sendRequest(
        "POST", "/api/v1/room/friends/rename-notice",
        "{\"peerId\":" + jsonQuote(peerId) + ",\"through\":" + std::to_string(through) + "}",
        [this](const net::Reply&) { refreshFriendsState(); }, alive);
  }
};

SocialView::SocialView(RoomWin& room) : impl_(std::make_unique<Impl>(room)) {}
SocialView::~SocialView() = default;

void SocialView::open(const std::string& mode, const std::string& peer, const std::string& name) {
  impl_->open(mode, peer, name);
}

void SocialView::onEvent(const JsonValue& event) { impl_->onRoomEvent(event); }

void SocialView::refreshFriendsState() { impl_->refreshFriendsState(); }

// Null until the first successful open has made the window.
HtmlView* SocialView::pageView() const { return impl_->view; }

}  // namespace app
