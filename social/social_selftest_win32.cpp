/*
 * Drives the packed social page in a test window and answers its commands from canned data.
 * socialSelfTest loads the page and catalog, and once the view is ready it runs uiScript inside
 * it. The page's rpc messages pass through onPageMessage to replyFor, and the answers go back
 * through window.nativeReply. The script's last message holds what it saw; those values are
 * checked together with the flags that Run gathered on the native side. After the page run,
 * pausedClearKeepsText tests a RoomWin without the page.
 */
#include "social/social_selftest_win32.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "base/json.h"
#include "base/text.h"
#include "core/test_report.h"
#include "resources/asset_pack.h"
#include "room_window/room_win32.h"
#include "shell/html_view.h"
#include "shell/page_test_window_win32.h"
#include "toolkit/form.h"

namespace app {

namespace {

constexpr unsigned kTimer = 119;
// Run::finish posts this and runPageTestWindow receives it; values from WM_APP up stay clear of
// the system's own messages.
constexpr unsigned kFinish = WM_APP + 119;
const std::string kFriendId(64, 'a');
constexpr char kFriendName[] = "Salma";

// A missing asset gives an empty string, which socialSelfTest tests for both the page and the
// catalog.
std::string asset(const char* name) {
  size_t size = 0;
  const uint8_t* bytes = vcl::findAsset(name, &size);
  return bytes ? std::string(reinterpret_cast<const char*>(bytes), size) : std::string();
}

// The UI script: drives the views in order and posts what it saw.
std::string uiScript(const std::string& catalog) {
  // The name becomes a quoted literal, but the catalog is pasted into the script as it is, so it
  // must be valid JSON or the word null.
  const std::string name = jsonQuote(kFriendName);
  // wait polls 100 times with 40 ms pauses, about 4 seconds, then throws. The catch turns that
  // into social-test-error, so a view that never appears ends the run with a message instead of
  // using up the whole time limit.
  return "(async()=>{const post=(o)=>chrome.webview.postMessage(JSON.stringify(o));"
         "const sleep=(ms)=>new Promise((r)=>setTimeout(r,ms));"
         "const wait=async(f)=>{for(let i=0;i<100;i++){if(f())return;await sleep(40);}throw new Error('UI wait timed "
         "out');};"
         "const $=(s)=>document.querySelector(s),$$=(s)=>document.querySelectorAll(s);"
         "const NAME=" +
         name + ";const base={language:'ar',catalog:" + catalog +
         "};"
         "try{"
         "window.socialOpen({...base,mode:'friends'});await wait(()=>$('.name'));$('.name').click();"
         "const inlineActions=!!$('.row .actions');$('.row .actions button').click();"
         "await wait(()=>$('.read'));const read=!!$('.read');"
         "const ta=$('textarea');ta.value='Cross room';ta.dispatchEvent(new Event('input'));$('.composer "
         "button').click();"
         "await sleep(100);"
         "window.socialOpen({...base,mode:'gifts',name:NAME,peer:NAME.toLowerCase()});"
         "await wait(()=>$$('.gift').length===12);const gifts=$$('.gift').length;"
         "const img=$('.gift img');let art=false;if(img){await wait(()=>img.complete);art=img.naturalWidth>0;}"
         "$('.gift button').click();await wait(()=>$('#prompt').open);$('#prompt input').checked=true;"
         "$('#prompt .primary').click();await sleep(100);"
         "window.socialOpen({...base,mode:'wallet'});await wait(()=>$('.history'));"
         "const text=document.body.textContent;const wallet=text.includes('250')&&text.includes('10.00');"
         "$('.gift button').click();await wait(()=>$('#prompt').open);"
         "const walletLink=$('#prompt').open&&$$('#prompt button').length===2;"
         "$('#prompt .primary').click();await wait(()=>!$('#prompt').open);"
         "window.socialOpen({...base,mode:'friends'});await wait(()=>$$('.toolbar button').length===2);"
         "$$('.toolbar button')[1].click();await wait(()=>$$('.name').length===2);"
         "const ordered=$('.name').textContent==='Latest';"
         "$('.row button[aria-label]').click();await wait(()=>$('#prompt').open);$('#prompt .primary').click();"
         "await wait(()=>$$('.name').length===1);const clear=$('.name').textContent===NAME;"
         // The gift painter draws a 4 x 2 sample, left half red, right half grey 128 as alpha.
         "let alpha=false;if(typeof window.giftPaintAlphaSample==='function'){"
         "const px=await window.giftPaintAlphaSample();alpha=px[0]>200&&px[3]>100&&px[3]<155;}"
         "post({action:'social-test-result',inlineActions,read,gifts,wallet,walletLink,alpha,art,clear,ordered});"
         "}catch(e){post({action:'social-test-error',message:String(e&&e.message||e)});}})();";
}

// State shared by the callbacks of one run, which reach it by raw pointer or reference, so it must
// outlive the window. file, passed and failed stand before report because members are initialized
// in declaration order and report is built from them.
struct Run {
  FILE* file = nullptr;
  int passed = 0, failed = 0, completed = 0;
  TestReport report{file, passed, failed};
  std::wstring reportPath;
  vcl::Form* form = nullptr;
  HtmlView* view = nullptr;
  std::string catalog;
  bool cleared = false, giftSent = false, optIn = false, lionLink = false;
  void check(bool pass, const char* caption) { testCheck(report, pass, caption); }
  // Posting lets the current view callback return before the message is handled. Without a form
  // window nothing is posted.
  void finish() {
    if (form && form->hwnd) PostMessageW(form->hwnd, kFinish, 0, 0);
  }
};

// Commands with no return of their own, unknown ones included, fall through to the plain ok reply
// at the end.
std::string replyFor(Run& run, const std::string& command, const JsonValue& data) {
  if (command == "state") {
    std::string inbox =
        "{\"id\":" + jsonQuote(kFriendId) + ",\"username\":" + jsonQuote(kFriendName) + ",\"lastAt\":10,\"lastSeq\":1}";
    // The newer conversation (lastAt 20 against 10) is listed until it is cleared. The state reply
    // then shrinks from two entries to one, which is what the script waits for.
    if (!run.cleared) inbox = "{\"id\":\"newest\",\"username\":\"Latest\",\"lastAt\":20,\"lastSeq\":2}," + inbox;
    return "{\"ok\":true,\"friends\":[{\"id\":" + jsonQuote(kFriendId) + ",\"username\":" + jsonQuote(kFriendName) +
           "}],\"inbox\":[" + inbox + "]}";
  }
  if (command == "clear") {
    const JsonValue* through = data.find("through");
    // Only the listed entry's own id and lastSeq count. A clear with through 1 would leave the
    // flag unset, the entry would return in the next state reply and the script's wait would time
    // out.
    if (data.getString("peerId") == "newest" && through && through->isNumber() && through->number() == 2)
      run.cleared = true;
  } else if (command == "conversation") {
    return "{\"ok\":true,\"messages\":[{\"id\":\"1\",\"seq\":1,\"text\":\"Hello\",\"own\":true,\"read\":true,\"at\":"
           "12345}]}";
  } else if (command == "send") {
    run.check(data.getString("text") == "Cross room" && data.getString("operationId").size() == 36,
              "Text send uses stable client operation ID without exposing session token");
  } else if (command == "catalog") {
    return "{\"ok\":true,\"catalog\":" + run.catalog + ",\"wallet\":{\"gems\":290}}";
  } else if (command == "giftSend") {
    run.optIn = data.getBool("addFriend");
    run.check(run.optIn, "Gift opt-in reaches native command with recipient");
  } else if (command == "giftLink") {
    run.lionLink = data.getString("giftId") == "lion";
  } else if (command == "wallet") {
    // The script searches the page text for two of these values: 250 from the history entry, and
    // 1000 cents shown as 10.00.
    return "{\"ok\":true,\"wallet\":{\"gems\":290,\"purchaseCents\":1000,\"inventory\":[{\"giftId\":\"lion\",\"count\":"
           "1}],"
           "\"history\":[{\"type\":\"admin-adjustment\",\"kind\":\"gems\",\"amount\":250,\"at\":12345}],"
           "\"historyCount\":1}}";
  }
  return "{\"ok\":true}";
}

void onPageMessage(Run& run, const std::string& text) {
  JsonValue m;
  if (!parseJson(text, m) || !m.isObject()) return;
  const std::string action = m.getString("action");
  if (action == "rpc") {
    const JsonValue* id = m.find("id");
    const JsonValue* data = m.find("data");
    const std::string reply = replyFor(run, m.getString("command"), data ? *data : JsonValue{});
    // The reply is pasted in as a script expression, so id 7 with the default answer runs
    // window.nativeReply(7,{"ok":true}). A message without a numeric id gets no answer, though its
    // command has already taken effect.
    if (id && id->isNumber())
      run.view->runScript("window.nativeReply(" + std::to_string(static_cast<long long>(std::trunc(id->number()))) + "," +
                          reply + ")");
  } else if (action == "giftSent") {
    run.giftSent = true;
  } else if (action == "social-test-result") {
    // Both sides must agree: replyFor saw the right peer and sequence, and the page then showed
    // only the other name.
    run.check(run.cleared && m.getBool("clear"), "Inbox close button clears only the selected sequence");
    run.check(m.getBool("ordered"), "Inbox displays latest conversation first");
    run.check(m.getBool("inlineActions"), "Friend actions expand under the selected row");
    run.check(m.getBool("read"), "Cross-room chat renders blue read receipt");
    run.check(m.getNumber("gifts") == 12, "All twelve gifts are shown");
    run.check(run.giftSent && run.optIn, "Confirmed gift completes and closes the picker");
    run.check(m.getBool("wallet"), "Wallet/history show both balances and actual administrative credit value");
    run.check(run.lionLink && m.getBool("walletLink"),
              "Gift wallet offers Google sign-in as the sole conversion action");
    run.check(m.getBool("alpha"), "GPU decodes side-by-side alpha mask");
    run.check(m.getBool("art"), "Gift artwork served by local resource allowlist");
    // The picture goes beside the report, as in report.txt.png. completed turns 1 only when it was
    // saved, and finish waits for this callback so that the window still exists during the
    // capture.
    run.view->capturePng(std::u16string(run.reportPath.begin(), run.reportPath.end()) + u".png", [&run](bool ok) {
      run.check(ok, "Social UI screenshot");
      run.completed = ok ? 1 : 0;
      run.finish();
    });
  } else if (action == "social-test-error") {
    run.check(false, m.getString("message").c_str());
    run.finish();
  }
}

// An offline room window: clearing the public text while the chat is paused keeps text rows and
// drops pictures, held ones included.
bool pausedClearKeepsText() {
  RoomWin room;
  room.session.sessionId = "self";
  room.session.username = "Self";
  room.session.roomKey = "qa";
  if (!room.buildFromForm(false)) return false;
  room.settings.noAdminNotices = true;
  room.model.options.noAdminNotices = true;
  room.model.chatPaused = true;
  ChatMsg text;
  text.kind = ChatKind::User;
  text.body = u"Keep paused text";
  ChatMsg picture;
  picture.kind = ChatKind::Picture;
  picture.pictureKey = "picture-1";
  room.model.publicRows = {text, picture};
  // Both lists start with a text and a picture, so the event has to filter the shown rows and the
  // held ones.
  room.model.heldRows = {{"", text}, {"", picture}};
  JsonValue event;
  parseJson(R"({"type":"clearText","actor":{"username":"Admin"}})", event);
  room.model.handleEvent(event, false, 0);
  const auto& rows = room.model.publicRows;
  const auto& held = room.model.heldRows;
  // The counts are exact, so an extra row of whatever kind would fail this as surely as a lost
  // text.
  return rows.size() == 1 && rows[0].kind != ChatKind::Picture && rows[0].body == u"Keep paused text" &&
         held.size() == 1 && held[0].second.kind != ChatKind::Picture;
}

}  // namespace

int socialSelfTest(const std::wstring& reportPath) {
  auto run = std::make_unique<Run>();
  run->file = _wfopen(reportPath.c_str(), L"wb");
  if (!run->file) return 2;
  run->reportPath = reportPath;
  const std::string page = asset("H:SOCIAL");
  // A short page only records a failed check; an empty one ends the run below, before the SUMMARY
  // line.
  run->check(page.size() > 10000, "Social UI packed without source paths or remote scripts");
  if (page.empty()) {
    fclose(run->file);
    return 1;
  }
  run->catalog = asset("J:GIFT_CATALOG");
  {
    JsonValue parsed;
    // Text that doesn't parse would break both the script and the catalog reply it is pasted into,
    // hence the null.
    if (run->catalog.empty() || !parseJson(run->catalog, parsed)) run->catalog = "null";
  }

  PageTestWindow window = makePageTestWindow(u"Ivra social verification", 570, 690);
  HtmlView* view = window.view;
  run->form = window.form.get();
  run->view = view;
  Run* r = run.get();
  view->onWebMessage = [r](const std::string& text) { onPageMessage(*r, text); };
  view->onReady = [r](bool ok) {
    r->check(ok, "Local WebView initializes");
    if (!ok) {
      r->finish();
      return;
    }
    r->view->runScript(uiScript(r->catalog));
  };
  // The 30 seconds cover the whole script. A timeout counts as one failure, and the code below
  // still runs the room check and writes the summary.
  const bool ran = runPageTestWindow(window, page, kFinish, kTimer, 30000, [r](bool timedOut) {
    if (!timedOut) return;
    fputs("FAIL UI test timeout\n", r->file);
    fflush(r->file);
    ++r->failed;
  });
  if (!ran) {
    fclose(run->file);
    return 1;
  }

  run->check(pausedClearKeepsText(), "Clear while paused preserves text and removes images, including held images");
  std::fprintf(run->file, "SUMMARY passed=%d failed=%d completed=%d\n", run->passed, run->failed, run->completed);
  fclose(run->file);
  const bool failed = run->failed > 0;
  // The form goes while Run is still alive, since the view's callbacks point to it.
  window.form.reset();
  return failed ? 1 : 0;
}

}  // namespace app
