/*
 * Drives a real room window, its social page and its chat page against a loopback server and
 * writes the result to a report file. The work is a chain of callbacks running inside the form's
 * modal loop: the fixture's reply opens the gifts page, the page's giftSent message opens the
 * friend chat, and network.done leads to a read of the conversation as the second session. That
 * read starts a gift preview, the step timer then waits for the player and plants a probe in the
 * chat page, and the probe's message leads to the screenshot and the end. One state object carries
 * tokens, borrowed pointers and the finished flag through all steps, and the timeout timer ends a
 * chain that stalls.
 */
#include "games/social_network_selftest_win32.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/json.h"
#include "base/text.h"
#include "base/text_win32.h"
#include "core/net_client.h"
#include "core/net_request.h"
#include "core/test_report.h"
#include "games/games_room_part_win32.h"
#include "room_chat/chat_view_win32.h"
#include "room_window/room_chat_win32.h"
#include "room_window/room_win32.h"
#include "shell/html_view.h"
#include "social/social_view_win32.h"
#include "toolkit/form.h"

namespace app {

namespace {

// The form's message hook consumes WM_TIMER for both ids before the form's own handler sees it, so
// neither may equal an id the form uses for itself.
constexpr unsigned kStepTimer = 9602;
constexpr unsigned kTimeoutTimer = 9603;
constexpr char kPeerName[] = "Royal";
// Typed into the page by messageScript and compared as a whole in onConversation, so both sides
// must keep using this one constant.
constexpr char kMessage[] = "Windows real cross-room message";
// kProbeScript searches the page for the same words as its own literal, so a change here has to be
// made there too.
constexpr char16_t kBackgroundRow[] = u"Background chat stays visible";

// Sends the cat princess from the gifts view through its confirmation.
constexpr char kGiftScript[] =
    "(async()=>{const post=(o)=>chrome.webview.postMessage(JSON.stringify(o));"
    "const sleep=(ms)=>new Promise((r)=>setTimeout(r,ms));"
    "try{let tile=null;for(let i=0;i<100&&!tile;i++){tile=[...document.querySelectorAll('.gift')].find((g)=>"
    "(g.querySelector('img')?.getAttribute('src')||'').includes('cat_princess'));if(!tile)await sleep(40);}"
    "if(!tile)throw new Error('gift tile not shown');tile.querySelector('button').click();"
    "for(let i=0;i<100&&!document.querySelector('#prompt').open;i++)await sleep(40);"
    "document.querySelector('#prompt input').checked=true;document.querySelector('#prompt .primary').click();"
    "}catch(e){post({action:'network.error',message:String(e&&e.message||e)});}})();";

// Opens the first friend's chat, sends the message and waits for its bubble.
std::string messageScript() {
  // The text goes through jsonQuote to become a valid script literal. Each wait tries 100 times
  // with 40 ms between tries, about 4 seconds, then throws the name of what was not shown, which
  // reaches the report through network.error. The input event is dispatched by hand because
  // setting a textarea's value from script raises none.
  return std::string(
             "(async()=>{const post=(o)=>chrome.webview.postMessage(JSON.stringify(o));"
             "const sleep=(ms)=>new Promise((r)=>setTimeout(r,ms));"
             "const wait=async(f,what)=>{for(let i=0;i<100;i++){const v=f();if(v)return v;await sleep(40);}"
             "throw new Error(what+' not shown');};"
             "const TEXT=") +
         jsonQuote(kMessage) +
         ";try{(await wait(()=>document.querySelector('.row .name'),'friend row')).click();"
         "(await wait(()=>document.querySelector('.row .actions button'),'friend actions')).click();"
         "const ta=await wait(()=>{const b=document.querySelector('#composerBox');"
         "return b&&!b.classList.contains('hidden')&&b.querySelector('textarea');},'composer');"
         "ta.value=TEXT;ta.dispatchEvent(new Event('input'));document.querySelector('#composerBox button').click();"
         "await wait(()=>[...document.querySelectorAll('.bubble')].some((b)=>b.textContent.includes(TEXT)),'bubble');"
         "post({action:'network.done'});"
         "}catch(e){post({action:'network.error',message:String(e&&e.message||e)});}})();";
}

// In the chat page: the gift overlay's video plays past 1.2 s into a canvas over the chat rows.
constexpr char kProbeScript[] =
    "(async()=>{const post=(o)=>chrome.webview.postMessage(JSON.stringify(o));"
    "const sleep=(ms)=>new Promise((r)=>setTimeout(r,ms));"
    "try{let o=null,v=null;for(let i=0;i<100;i++){o=document.getElementById('ivra-gift-overlay');"
    "v=o&&o.querySelector('video');if(v){v.muted=true;if(v.currentTime>1.2)break;}await sleep(80);}"
    "const frames=!!(v&&v.currentTime>1.2&&o.querySelector('canvas'));"
    "const st=o?getComputedStyle(o):null;"
    "const transparent=!!st&&st.backgroundColor==='rgba(0, 0, 0, 0)'&&st.pointerEvents==='none'&&"
    "document.body.textContent.includes('Background chat stays visible');"
    "post({action:'network.video',frames,transparent});"
    "}catch(e){post({action:'network.probe-error',message:String(e&&e.message||e)});}})();";

// Makes WebGL unavailable in the chat page, so that the player's 2D renderer draws.
constexpr char kForce2dScript[] =
    "(()=>{const get=HTMLCanvasElement.prototype.getContext;HTMLCanvasElement.prototype.getContext="
    "function(kind,...rest){return /webgl/i.test(kind)?null:get.call(this,kind,...rest);};})();";

// State shared by all callbacks of one run. The room, social and gifts pointers are borrowed:
// socialNetworkSelfTest owns the objects and clears them after the modal loop has ended.
struct NetworkTest {
  std::wstring reportPath;
  FILE* file = nullptr;
  int passed = 0, failed = 0;
  RoomWin* room = nullptr;
  SocialView* social = nullptr;
  RoomFeatures* gifts = nullptr;
  // Both come from the fixture's reply and serve the second session's conversation request.
  std::string bToken, friendA;
  // finished makes callbacks that arrive after the end return early; probeAttached keeps the 100
  // ms timer from wrapping the chat page's handler a second time.
  bool finished = false, probeAttached = false;

  void check(bool ok, const std::string& caption) { testCheck(TestReport{file, passed, failed}, ok, caption.c_str()); }
  // Null as long as the room has no chat, so callers test the result before using it.
  ChatView* chat() const { return room->chat ? room->chat->view : nullptr; }

  // May be reached from several callbacks, and the flag lets the first one through alone. Ending
  // the modal loop makes showModal return in socialNetworkSelfTest, which writes the summary and
  // frees the objects.
  void finish() {
    if (finished) return;
    finished = true;
    KillTimer(room->form->hwnd, kStepTimer);
    room->form->endModal(0);
  }

  void onFixture(const net::Reply& reply) {
    if (!reply.ok() || !reply.jsonOk) {
      check(false, "Local fixture connects");
      return finish();
    }
    check(true, "Local isolated service connects");
    // Set before the social view opens, so that the page starts with the first session's token in
    // place.
    room->session.privateMediaAuthToken = ivra::SecretString(reply.json.getString("aToken"));
    bToken = reply.json.getString("bToken");
    friendA = reply.json.getString("a");
    social->open("gifts", "b", kPeerName);
    HtmlView* view = social->pageView();
    if (!view) {
      check(false, "Native social view initializes");
      return finish();
    }
    // The view's own handler is copied and called first, so its setup has run before the gift
    // script is injected. Replacing it without the call would cut the view off from its ready
    // event.
    auto ready = view->onReady;
    view->onReady = [this, ready](bool ok) {
      if (ready) ready(ok);
      if (finished) return;
      if (!ok) {
        check(false, "Native social view initializes");
        return finish();
      }
      social->pageView()->runScript(kGiftScript);
    };
    // Same wrapping for messages: the social view handles the text first, then the test looks at
    // it to decide on the next step.
    auto message = view->onWebMessage;
    view->onWebMessage = [this, message](const std::string& text) {
      if (message) message(text);
      onPageMessage(text);
    };
  }

  void onPageMessage(const std::string& text) {
    JsonValue m;
    // Text that is over 20000 bytes, is not JSON or is not an object is ignored without failing a
    // check; the social view has already had its turn with it.
    if (finished || text.size() > 20000 || !parseJson(text, m) || !m.isObject()) return;
    const std::string action = m.getString("action");
    // The injected script does not post this action itself, it only presses the buttons; the
    // message arrives once the gift has gone through.
    if (action == "giftSent") {
      check(true, "Real gift commits through authenticated native bridge");
      social->open("friends", "", "");
      if (HtmlView* view = social->pageView()) view->runScript(messageScript());
    } else if (action == "network.error") {
      // The script's exception text becomes the caption of the failed check, for example "composer
      // not shown".
      check(false, m.getString("message"));
      finish();
    } else if (action == "network.done") {
      net::RequestOptions options;
      // The headers name session b and its token, so the conversation is read from the recipient's
      // side and not from the sender's own view.
      options.extraHeaders = "X-Ivra-Session-Id: b\r\nX-Ivra-Private-Token: " + bToken + "\r\n";
      net::httpRequest(
          "GET", "/api/v1/room/friends/conversation?peerId=" + friendA, std::string(), options,
          [this](const net::Reply& r) { onConversation(r); }, room->alive);
    }
  }

  void onConversation(const net::Reply& reply) {
    if (finished) return;
    const JsonValue* list = reply.json.find("messages");
    // The sent message is expected as the last item. The empty test must stay ahead of back(),
    // which is undefined on an empty list.
    const bool read = reply.ok() && reply.jsonOk && list && list->isArray() && !list->items().empty() &&
                      list->items().back().getString("text") == kMessage;
    check(read, "Recipient reads actual committed Windows message");
    // Has to run before the preview starts, because the patched getContext affects just the
    // canvases that ask for a context afterwards.
    if (std::getenv("IVRA_GIFT_FORCE_2D") && chat() && chat()->browser) chat()->browser->runScript(kForce2dScript);
    if (!gifts->previewGift("lion", nullptr)) {
      check(false, "Gift preview starts");
      finish();
    }
  }

  // Runs every 100 ms. It pushes the player's housekeeping along and, once the chat page is in
  // browser mode and the player has started, attaches the probe a single time.
  void onStepTimer() {
    if (finished) return;
    gifts->onHousekeepingTick();
    ChatView* view = chat();
    if (probeAttached || !view || !view->browserMode || !view->browser || !giftPlayerState(*gifts).started) return;
    probeAttached = true;
    auto normal = view->browser->onWebMessage;
    view->browser->onWebMessage = [this, normal](const std::string& text) {
      // Messages the test recognises stop here; the rest go on to the chat page's normal handler,
      // so the page keeps working during the probe.
      if (!onChatMessage(text) && normal) normal(text);
    };
    view->browser->runScript(kProbeScript);
  }

  // True when the message was the test's.
  bool onChatMessage(const std::string& text) {
    JsonValue m;
    if (finished || text.size() > 20000 || !parseJson(text, m) || !m.isObject()) return false;
    const std::string action = m.getString("action");
    if (action == "gift-failed" || action == "network.probe-error") {
      // The check's caption is fixed text, so the full message is written first to keep the cause
      // in the report.
      std::fprintf(file, "DETAIL %s\n", text.c_str());
      check(false, "Gift player/probe error");
      finish();
      return true;
    }
    if (action != "network.video") return false;
    check(m.getBool("frames"), "Actual MP4 decodes in the existing chat browser");
    check(m.getBool("transparent"), "Gift layer has no background and does not replace chat contents");
    ChatView* view = chat();
    check(giftPlayerState(*gifts).inChatView, "Gift is hosted by the chat control, outside the names sidebar");
    // The capture completes later, so finish is called from its callback; ending the run here
    // would close the window before the picture is taken. The picture takes the report's path with
    // .png added.
    view->browser->capturePng(fromWide(reportPath) + u".png", [this](bool ok) {
      check(ok, "Transparent gift screenshot captured");
      JsonValue ended;
      // The gift is ended by hand with the message a player would send, without waiting for the
      // video to run out.
      if (parseJson(R"({"action":"gift-ended"})", ended)) gifts->dispatchSocialEvent(ended);
      finish();
    });
    return true;
  }

  void onTimeout() {
    const GiftPlayerState s = giftPlayerState(*gifts);
    ChatView* view = chat();
    // Records how far the chain got: started=1 with attached=0, for instance, places the stall
    // between the player's start and the probe.
    std::fprintf(file, "STATE loading=%d message=%d started=%d attached=%d chatReady=%d browser=%d error=%s\n", s.busy,
                 s.playing, s.started, probeAttached, view && view->browserMode, view && view->browser,
                 view && view->browser ? view->browser->errorText().c_str() : "none");
    check(false, "Network/video test timeout");
    finish();
  }
};

}  // namespace

int socialNetworkSelfTest(const std::wstring& reportPath, int fixturePort) {
  auto t = std::make_unique<NetworkTest>();
  t->reportPath = reportPath;
  // Opened before anything else is built, so an unwritable path returns 2 without creating a
  // window.
  t->file = _wfopen(reportPath.c_str(), L"wb");
  if (!t->file) return 2;
  net::init();
  net::setBaseUrl("http://127.0.0.1:" + std::to_string(fixturePort));
  auto room = std::make_unique<RoomWin>();
  room->session.sessionId = "a";
  room->session.username = "root";
  room->session.roomKey = "one";
  room->session.identityKind = "premium";
  if (!room->buildFromForm(false)) {
    std::fprintf(t->file, "SUMMARY passed=0 failed=0 durationMs=0\n");
    std::fclose(t->file);
    return 1;
  }
  t->room = room.get();
  ChatMsg row;
  row.kind = ChatKind::User;
  row.senderName = u"Test";
  row.body = kBackgroundRow;
  // This row is what the probe looks for to show that the chat is still there behind the gift.
  room->model.publicRows.push_back(row);
  if (ChatView* view = t->chat()) view->setMessages(&room->model.publicRows);
  // The gift player is the games part's; the chat page's gift messages go to it.
  room->features.add(makeGamesRoomPart(*room));
  // The part just added is the last one, hence size() - 1; adding another part in between would
  // make this point at the wrong one.
  t->gifts = room->features.part(room->features.size() - 1);
  auto social = std::make_unique<SocialView>(*room);
  t->social = social.get();
  NetworkTest* test = t.get();
  net::httpGet(
      "/fixture", [test](const net::Reply& r) { test->onFixture(r); }, room->alive);
  // The earlier handler is kept both to pass on the messages that are not the test's and to be put
  // back after the loop.
  auto previous = room->form->onMessage;
  room->form->onMessage = [test, previous](unsigned msg, vcl::WParam w, vcl::LParam l, vcl::LResult& result) {
    if (msg == WM_TIMER && w == kStepTimer) {
      test->onStepTimer();
      return true;
    }
    if (msg == WM_TIMER && w == kTimeoutTimer) {
      test->onTimeout();
      return true;
    }
    return previous ? previous(msg, w, l, result) : false;
  };
  const ULONGLONG start = GetTickCount64();
  room->form->setTimer(kStepTimer, 100);
  room->form->setTimer(kTimeoutTimer, 45000);
  // Blocks while the callbacks do their work, and returns after endModal.
  room->form->showModal(nullptr);
  KillTimer(room->form->hwnd, kTimeoutTimer);
  KillTimer(room->form->hwnd, kStepTimer);
  // The hook holds a plain pointer to the test state, so it is taken off before that state goes
  // away.
  room->form->onMessage = previous;
  std::fprintf(t->file, "SUMMARY passed=%d failed=%d durationMs=%llu\n", t->passed, t->failed,
               static_cast<unsigned long long>(GetTickCount64() - start));
  std::fclose(t->file);
  const bool failed = t->failed > 0;
  // The social view was built on a reference to the room, so it is destroyed first.
  social.reset();
  room.reset();
  return failed ? 1 : 0;
}

}  // namespace app
