// The browser chat page self-test: one chain of steps, each a page script that answers with an
// action message whose handler records its checks and starts the next step.
#include "room_chat/chat_page_selftest_win32.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "core/settings.h"
#include "core/test_report.h"
#include "room_chat/chat_rows.h"
#include "room_chat/chat_view_win32.h"
#include "shell/html_view.h"
#include "toolkit/form.h"

namespace app {

namespace {

// Drives a real chat view in a modal window and checks what its page shows. The control flow is a
// ping-pong: a script run in the page polls for a state and posts an action with facts, onMessage
// or detailStep checks the facts, changes rows or style and runs the next script. The steps share
// one Run, and later ones depend on the rows, style and tab that earlier ones left behind, so a
// step cannot be moved or removed alone. After the last check two timings run; a lost answer is
// ended by the window's timer.
constexpr UINT kFinish = WM_APP + 110;
constexpr UINT_PTR kTimeoutTimer = 110;
// What the timings after the last check may take before the run ends without them.
constexpr int kBenchBudgetMs = 20000;

// Waits (at most 10 s) until the visible tab holds `rows` rows and the condition holds, then posts
// the action with the facts the checks need.
std::string waitScript(const char* action, int rows, const char* condition) {
  // The first body div without the hidden attribute counts as the visible tab. The row count must
  // match exactly, and it is tested before the condition, which may then use tab, rows, text and
  // bottom. The facts are the same for every caller: "same" compares the first row with the node
  // saved in window.__first, and "literal" holds when the markup is visible as text and no image
  // element was made from it. After 10 seconds test-timeout is posted with the action as its step.
  return std::string(
             "(()=>{const t0=performance.now();const tick=()=>{const tab=document.querySelector('body>div:not("
             "[hidden])');const rows=tab?tab.querySelectorAll(':scope>div[data-id]'):[];const text=tab?tab."
             "textContent:'';const bottom=window.scrollY+window.innerHeight>=document.documentElement."
             "scrollHeight-2;if(rows.length===") +
         std::to_string(rows) + "&&(" + condition + ")){chrome.webview.postMessage(JSON.stringify({action:'" + action +
         "',rows:rows.length,bottom,text,same:!!window.__first&&rows[0]===window.__first,syncs:window.__syncs||0,"
         "links:tab.querySelectorAll('[data-ivra-link]').length,literal:text.includes('<img src=x>')&&!document."
         "querySelector('img[src=x]'),emoji:rows.length?rows[0].querySelectorAll('img.room-emoji,video.room-emoji')."
         "length:0}));return;}if(performance.now()-t0>10000){chrome.webview.postMessage(JSON.stringify({action:'"
         "test-timeout',step:'" +
         action + "',rows:rows.length}));return;}requestAnimationFrame(tick);};tick();})()";
}

// Polls (at most 10 s) until the condition holds, then posts the action with the row count and the
// facts object; both are expressions over tab (the visible conversation), rows and text.
std::string probeScript(const char* action, const std::string& condition, const std::string& facts) {
  // The condition runs on every frame, also while the tab is missing or half filled, so it has to
  // guard what it reads: an expression that throws ends the polling without an answer, and the run
  // then waits for the window's timer. The facts are evaluated once, when the condition holds, and
  // are merged over action and rows, so a fact with one of those names would replace it.
  return std::string(
             "(()=>{const t0=performance.now();const tick=()=>{const tab=document.querySelector('body>div:not("
             "[hidden])');const rows=tab?[...tab.querySelectorAll(':scope>div[data-id]')]:[];const text=tab?tab."
             "textContent:'';if(") +
         condition + "){chrome.webview.postMessage(JSON.stringify(Object.assign({action:'" + action +
         "',rows:rows.length}," + facts +
         ")));return;}if(performance.now()-t0>10000){chrome.webview.postMessage(JSON.stringify({action:'"
         "test-timeout',step:'" +
         action + "',rows:rows.length}));return;}requestAnimationFrame(tick);};tick();})()";
}

// The private typing line's box and whether it is the topmost element at its centre (the line
// ignores the mouse, so it takes hits for a moment).
constexpr char kTypingFacts[] =
    "(()=>{const e=document.getElementById('ivra-private-typing');const b=e.getBoundingClientRect();const pe=e.style."
    "pointerEvents;e.style.pointerEvents='auto';const top=document.elementFromPoint(b.left+b.width/2,b.top+b.height/"
    "2);e.style.pointerEvents=pe;return{h:b.height,w:b.width,left:b.left,bottom:b.bottom,vw:innerWidth,vh:"
    "innerHeight,z:getComputedStyle(e).zIndex,onTop:!!top&&e.contains(top),fixed:getComputedStyle(e).position==="
    "'fixed'}})()";
// The element may not exist yet or may be hidden, so both are tested before its height is read.
// Used as the last part of a probeScript condition, since kTypingFacts reads the element without a
// test.
constexpr char kTypingShown[] =
    "(()=>{const e=document.getElementById('ivra-private-typing');return !!e&&!e.hidden&&e.getBoundingClientRect()."
    "height>0})()";

// Follows the newest lucky wheel showing the result (at most 8 s): the distinct faces it rolls
// through while it spins, then its final face, artwork, size, style and its sender's colour.
std::string wheelScript(const char* action, const std::string& result) {
  // A wheel is live while its data-start is above zero, and the text of its window is collected
  // into a set during that time. Once it is no longer live the facts are posted. A wheel that was
  // never seen live is given one second to start and is then reported with started false, which is
  // how the history step proves that an old result stays still. The result must be written as the
  // page writes it, such as "07" for 7.
  return std::string(
             "(()=>{const t0=performance.now();const faces=new Set();let started=false;const tick=()=>{const ws="
             "document.querySelectorAll('body>div:not([hidden]) .ivra-wheel[data-result=\"") +
         result +
         "\"]');const w=ws[ws.length-1];const b=w&&w.querySelector('.wheel-window>b');if(w&&Number(w.dataset."
         "start||0)>0){started=true;if(b&&b.textContent)faces.add(b.textContent);}else "
         "if(w&&(started||performance.now()-"
         "t0>1000)){const r=w.getBoundingClientRect();const row=w.closest('div[data-id]');const s=row&&row."
         "querySelector('[data-sender]');chrome.webview.postMessage(JSON.stringify({action:'" +
         action +
         "',started,faces:faces.size,final:b?b.textContent:'',art:getComputedStyle(w).backgroundImage.startsWith('"
         "url(\"data:image/png'),w:r.width,h:r.height,classic:!!(row&&row.querySelector(':scope>div[class^=e]')),"
         "color:s?getComputedStyle(s).color:'',clean:[w,w.querySelector('.wheel-window'),b].every(e=>{if(!e)return "
         "false;"
         "const c=getComputedStyle(e);return c.borderLeftWidth!=='4px'&&c.backgroundColor!=='rgb(241, 241, 241)'}),"
         "badge:!!s&&getComputedStyle(s).borderLeftWidth==='4px'}));return;}if(performance.now()-t0>8000){chrome."
         "webview.postMessage("
         "JSON.stringify({action:'test-timeout',step:'" +
         action + "',rows:0}));return;}requestAnimationFrame(tick);};tick();})()";
}

// Waits (at most 10 s) until the animated emoji 19, 20 and 81 of row 29 play, then posts what each
// clip is and what it draws (the most and the least opaque pixel of a frame), and the visual order
// of the Arabic row 29 and the English row 28.
std::string emojiScript(const char* action, const char* body) {
  // Unlike the other scripts this one posts no time-out: after 10 seconds it answers with ready
  // false, so the failure appears as a failed check with details. Each clip is drawn on a canvas
  // and every fourth byte, the alpha, gives the highest and lowest opacity; both stay at -1 when
  // drawing fails. Visual order is judged from the boxes of the text pieces, with one pixel of
  // tolerance for rounding. The body selector differs by style: ".t2" for modern rows and "p" for
  // classic ones.
  return std::string(
      "(()=>{const t0=performance.now();const tick=()=>{const rows=[...document.querySelectorAll('body>div:not(["
      "hidden])>div[data-id]')];const vs=rows[29]?['19','20','81'].map(i=>rows[29].querySelector('video.room-emoji["
      "data-emoji=\"'+i+'\"]')):[];const ready=vs.length===3&&vs.every(v=>v&&v.readyState>=2&&!v.paused);if(!ready&&"
      "performance.now()-t0<10000){requestAnimationFrame(tick);return;}const clips=vs.map(v=>{if(!v)return{};let hi=-1,"
      "lo=-1;try{const c=document.createElement('canvas');c.width=112;c.height=112;const g=c.getContext('2d');g."
      "drawImage(v,0,0,112,112);const d=g.getImageData(0,0,112,112).data;hi=0;lo=255;for(let k=3;k<d.length;k+=4){hi="
      "Math.max(hi,d[k]);lo=Math.min(lo,d[k]);}}catch(e){}return{w:v.videoWidth,h:v.videoHeight,shown:v."
      "getBoundingClientRect().width,muted:v.muted,loop:v.loop,src:v.currentSrc||v.src||'',hi,lo}});const rr=(el,str)"
      "=>{if(!el)return null;const w=document.createTreeWalker(el,NodeFilter.SHOW_TEXT);let n;while(n=w.nextNode()){"
      "const i=n.data.indexOf(str);if(i>=0){const g=document.createRange();g.setStart(n,i);g.setEnd(n,i+str.length);"
      "return g.getBoundingClientRect();}}return null};const ar=rows[29]&&rows[29].querySelector('" +
      std::string(body) +
      "'),en=rows[28]&&"
      "rows[28].querySelector('" +
      std::string(body) +
      "');const a=rr(ar,'\\u062A\\u0633\\u062A'),ad=rr(ar,'..'),ae=vs[0]&&vs[0]."
      "getBoundingClientRect();const e=rr(en,'Test'),ed=rr(en,'..'),ee=rr(en,'\\uD83D\\uDE04');chrome.webview."
      "postMessage(JSON.stringify({action:'" +
      std::string(action) +
      "',ready,clips,arabicLeft:!!(a&&ad&&ae)&&ae.right<=ad.left+1&&"
      "ad.right<=a.left+1,englishRight:!!(e&&ed&&ee)&&ed.left>=e.right-1&&ee.left>=ed.right-1}))};tick();})()");
}

// Installed with the initial step: the checks of the later steps share these page helpers.
constexpr char kPageHelpers[] =
    "window.__ivraT={rows:()=>{const t=document.querySelector('body>div:not([hidden])');return t?[...t."
    "querySelectorAll(':scope>div[data-id]')]:[]},files:r=>[...r.querySelectorAll('[data-sender] .sender-identity')]"
    ".map(b=>b.dataset.file).join(','),color:e=>e?getComputedStyle(e).color:'',badgeRight:(tab,classic)=>{const bs=[..."
    "tab.querySelectorAll('[data-sender] .sender-identity')];return bs.length>=2&&bs.every(b=>{const s=b.closest('["
    "data-sender]');const n=s.querySelector('.sender-name');const nb=n.getBoundingClientRect(),bb=b."
    "getBoundingClientRect();const cs=getComputedStyle(s);return bb.left>=nb.right-1&&cs.fontWeight==='700'&&(!"
    "classic||cs.display==='inline')})}}";

// The first rows' sources and presentation, then a click on the first sender and a context menu on
// the first body, and characters 6 to 10 of that body ("beta") selected; the facts are posted once
// the host had time to receive both.
constexpr char kInitialFacts[] =
    "(()=>{const rows=__ivraT.rows();const em=(r,i)=>r&&r.querySelector('[data-emoji=\"'+i+'\"]');const img=(e,t)=>!!"
    "e&&e.tagName==='IMG'&&e.getAttribute('src').startsWith('data:image/'+t);const sz=e=>{if(!e)return '';const b=e."
    "getBoundingClientRect();return b.width+'x'+b.height};const b0=rows[0].querySelector('.t2');const list=[...b0."
    "querySelectorAll('.room-emoji')];const v1=em(b0,'1');const e321=em(b0,'321');const v75=em(rows[2],'75');const "
    "f={action:'test-initial-facts',guestBold:getComputedStyle(rows[30].querySelector('.sender-name')).fontWeight,"
    "row11:rows[11].querySelectorAll('[data-emoji=\"98\"]').length,row11Text:rows[11].textContent.includes(':98.')&&"
    "rows[11].textContent.includes('..'),badges:__ivraT.files(rows[0]),guestBadge:!!rows[30].querySelector('.sender-"
    "identity'),emoji:list.length,gifs:list.filter(e=>e!==v1).every(e=>img(e,'gif')),big:sz(em(rows[3],'324')),pairs:"
    "img(em(rows[1],'2'),'png')&&img(em(rows[1],'3'),'png')&&!rows[1].querySelector('video')&&img(em(rows[2],'4'),'"
    "png')&&!!v75&&v75.tagName==='VIDEO',raw:img(em(b0,'209'),'gif')&&sz(em(b0,'209'))==='52x52'&&sz(em(b0,'326'))==="
    "'52x52'&&!!e321&&e321.classList.contains('still-emoji')&&getComputedStyle(e321).animationName!=='none'&&!em(b0,"
    "'210')&&!em(b0,'193')&&b0.textContent.includes(':210.')&&b0.textContent.includes('[e193]')&&!!v1&&v1.tagName==="
    "'VIDEO'&&/room-emoji\\/1\\.webm$/.test(v1.currentSrc||v1.getAttribute('src')||v1.dataset.src||'')};rows[0]."
    "querySelector('[data-sender]').click();b0.dispatchEvent(new MouseEvent('contextmenu',{bubbles:true,cancelable:"
    "true}));const n=document.createTreeWalker(b0,NodeFilter.SHOW_TEXT).nextNode();const g=document.createRange();g."
    "setStart(n,6);g.setEnd(n,10);getSelection().removeAllRanges();getSelection().addRange(g);window.__firstText=n;"
    "setTimeout(()=>chrome.webview.postMessage(JSON.stringify(f)),300)})()";

// The encryption notice of the visible tab: its one link, where it points and how it is set apart
// from the notice text; and what is selected.
constexpr char kNoticeFacts[] =
    "(()=>{const a=[...tab.querySelectorAll('a')];const l=a[0];const body=l&&l.parentElement.querySelector('span');"
    "return{links:a.length,marked:!!l&&l.hasAttribute('data-ivra-link'),how:!!l&&l.getAttribute('href').endsWith('/"
    "security#how'),color:l?getComputedStyle(l).color:'',br:!!l&&!!l.previousElementSibling&&l.previousElementSibling."
    "tagName==='BR',outside:!!l&&!!body&&!body.contains(l),starts:!!body&&body.textContent.startsWith('Encrypted "
    "notice body'),sel:String(getSelection())}})()";

// The classic rows: the animated emoji 19, 20 and 81 of row 29 play; then the same token, size and
// source rules as the modern rows, the e* spacing and the inline body.
constexpr char kClassicClipsPlaying[] =
    "['19','20','81'].every(i=>{const v=rows[29]&&rows[29].querySelector('video[data-emoji=\"'+i+'\"]');return "
    "!!v&&v.readyState>=2&&!v.paused})";
// Reads the same rows that kInitialFacts checks in the modern style, so both styles are held to
// one set of expectations. The status text lists tag, width, ready state, clock and error code of
// the three clips; it is printed only when playback failed.
constexpr char kClassicFacts[] =
    "(()=>{const em=(r,i)=>r&&r.querySelector('[data-emoji=\"'+i+'\"]');const img=(e,t)=>!!e&&e.tagName==='IMG'&&"
    "e.getAttribute('src').startsWith('data:image/'+t);const sz=e=>{if(!e)return '';const b=e.getBoundingClientRect()"
    ";return b.width+'x'+b.height};const v75=em(rows[2],'75');const e0=rows[0].firstElementChild;const p0=e0&&e0."
    "querySelector(':scope>p');const vs=['19','20','81'].map(i=>em(rows[29],i));return{row11:rows[11]."
    "querySelectorAll('[data-emoji=\"98\"]').length,row11Text:rows[11].textContent.includes(':98.'),literal:rows[0]"
    ".textContent.includes('<img src=x>'),margin:e0?getComputedStyle(e0).marginTop:'',inline:p0?getComputedStyle(p0)"
    ".display:'',big:sz(em(rows[3],'324')),pairs:img(em(rows[1],'2'),'png')&&img(em(rows[1],'3'),'png')&&!rows[1]."
    "querySelector('video')&&img(em(rows[2],'4'),'png')&&!!v75&&v75.tagName==='VIDEO',clip52:vs.every(v=>v&&v."
    "tagName==='VIDEO'&&v.getBoundingClientRect().width===52),playing:vs.every(v=>!!v&&v.readyState>=2&&!v.paused),"
    "status:vs.map(v=>v?[v.tagName,v.getBoundingClientRect().width,v.readyState,v.currentTime.toFixed(2),v.error?v."
    "error.code:0].join(' '):'none').join('; ')}})()";

// Waits for the newest of `count` voice notes of the visible tab, then loads it (at most loadMs),
// plays it muted and watches its clock advance (at most advanceMs after playback started; a busy
// machine may miss the first start, so up to three starts); posts what it saw.
std::string voiceScript(const char* action, int count, int loadMs, int advanceMs) {
  // Runs in stages: wait for enough audio elements, take the last one, record its attributes, wait
  // for its duration, then play it. Autoplay and the paused state are read before the script
  // starts playback itself, or the check would see its own doing. The clip is muted because
  // browsers let muted media start without a user gesture. The facts are posted on success, on a
  // media error and on running out of time alike, so the checks decide. The source is cut to 22
  // characters, the length of "data:audio/aac;base64,".
  return std::string(
             "(()=>{const t0=performance.now();const tick=()=>{const tab=document.querySelector('body>div:not(["
             "hidden])');const as=tab?[...tab.querySelectorAll('.ivra-voice-note audio')]:[];if(as.length<") +
         std::to_string(count) +
         "){if(performance.now()-t0>10000)chrome.webview.postMessage(JSON.stringify({action:'test-timeout',step:'" +
         action +
         "',rows:as.length}));else requestAnimationFrame(tick);return;}const a=as[as.length-1];const label=a.closest('."
         "ivra-voice-note').firstElementChild;const f={action:'" +
         action +
         "',controls:a.controls,autoplay:a.autoplay||!a.paused,preload:a.getAttribute('preload'),label:"
         "getComputedStyle("
         "label).color,hiddenAudio:document.querySelectorAll('body>div[hidden] audio').length,mp4:a.canPlayType('audio/"
         "mp4; codecs=\"mp4a.40.2\"'),src:(a.getAttribute('src')||'').slice(0,22),loaded:false,duration:0,advanced:"
         "false,error:''};const done=()=>chrome.webview.postMessage(JSON.stringify(f));const "
         "t1=performance.now();const "
         "wait=()=>{if(a.readyState>=1&&a.duration>0){f.loaded=true;f.loadMs=Math.round(performance.now()-t1);f."
         "duration=a.duration;a.muted=true;f.tries=0;const start=()=>{f.tries++;a.play().then(()=>{const c0=a."
         "currentTime,t2=performance.now();const adv=()=>{f.waited=Math.round(performance.now()-t2);if(a.currentTime>"
         "c0){f.advanced=true;a.pause();done()}else if(performance.now()-t2>" +
         std::to_string(advanceMs) +
         "){a.pause();if(f.tries<3)start();else done()}else setTimeout(adv,5)};adv()},e=>{f.error=String(e);done()})};"
         "start();return}if(a.error){f.error='"
         "media error '+a.error.code;done();return}if(performance.now()-t1>" +
         std::to_string(loadMs) + "){done();return}setTimeout(wait,20)};wait()};tick()})()";
}

// The newest row of the visible tab: its line breaks and its body text.
constexpr char kLastRowBreaks[] =
    "{br:rows[rows.length-1].querySelectorAll('br').length,body:rows[rows.length-1].textContent}";

// Reads a fixture of the working folder; a missing file gives empty text.
std::string readFixture(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// State shared by the steps. It lives on the stack of chatPageSelfTest while callbacks of the
// view, browser and form hold references to it, so they are removed before that function returns.
struct Run {
  TestReport* report = nullptr;
  std::u16string reportPath;
  vcl::Form* form = nullptr;
  ChatView* view = nullptr;
  // The view is given the address of these vectors, not of a copy made here. A step changes them
  // in place and then calls refresh, or switches conversation with setMessages.
  std::vector<ChatMsg> publicRows, privateRows, bigRows;
  bool finished = false;
  bool checksDone = false;  // the last check is written; only the benchmark runs
  // Where the typing line stood in the private tab, in page pixels; the public step compares its
  // own position with it.
  double typingLeft = 0, typingBottom = 0;
  // Counted over the whole run and not reset, so the expected number of reveals grows with each
  // wheel: 1 after the first and 2 after the second.
  int wheelTicks = 0, wheelReveals = 0;
  // The page's copy event and the host's copy completion, in either order.
  bool copyEvent = false, copyEventBeta = false, copyDone = false, copyOk = false;
  // 1 while the long log is on its way, 2 during the pause, 3 while the single row is on its way,
  // and 4 when done. A frame rendered in step 2 is ignored.
  int benchStep = 0;
  uint64_t benchStart = 0;
  double benchHostMs = 0;  // of the timed step, the part spent in the host before the page's turn
  int senderActions = 0, bodyContexts = 0;
  ChatMsg first;  // the first fixture row as built, copied for later rows

  void check(bool pass, const char* caption) { testCheck(*report, pass, caption); }
  // Posts the end of the run instead of ending it here, because it is called from inside page and
  // render callbacks, which can return before the form handles the message. A second call does
  // nothing.
  void finish() {
    if (finished) return;
    finished = true;
    if (form->hwnd) PostMessageW(form->hwnd, kFinish, 0, 0);
  }
  void run(const std::string& script) {
    // Without a browser the script is dropped silently; no answer comes, and the timer ends the
    // run.
    if (view->browser) view->browser->runScript(script);
  }
};

// Builds 31 rows, enough to scroll, with special cases at fixed indexes that the page scripts
// address by number. Changing an index or a body here means changing those scripts too.
std::vector<ChatMsg> fixturePublic() {
  ChatMsg first;
  first.kind = ChatKind::User;
  first.senderName = u"Fixture <sender>";
  first.timeText = u"12:34";
  // Holds markup that must stay text, Arabic, and six emoji tokens. With the cap of four, [e1],
  // :209., :326. and [e321] become pictures, while :210. and [e193] must remain as typed.
  // Characters 6 to 10 are "beta", the part that the selection steps use.
  first.body = u"alpha beta gamma <img src=x> \u0645\u0631\u062D\u0628\u0627 [e1] :209.:326. [e321] :210. [e193]";
  first.nameColor = 0x502814;
  first.sourceFlags = "r\xCB\xAB";
  // In points: at 96 pixels per inch this is 13.3 pixels, the value the size step expects for the
  // old rows.
  first.fontSize = 10;
  std::vector<ChatMsg> rows(31, first);
  for (int i = 1; i < 31; ++i) {
    // Two digits for each row: row 7 reads "Scroll fixture 07".
    rows[i].body = u"Scroll fixture " + std::u16string(1, static_cast<char16_t>(u'0' + i / 10)) +
                   std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
  }
  // Exactly two tokens make a pair: here both are expected as still PNG pictures. The next row
  // mixes a still partner, 4, with an animated one, 75.
  rows[1].body = u"[e2] [e3]";
  rows[2].body = u"Pair fixture [e4] [e75]";
  rows[3].body = u":324.";
  // Five complete tokens without blanks between them. Four become pictures and the fifth stays as
  // ":98.", which with the following full stop gives the ".." that the check looks for.
  rows[11].body = u"\u0645\u0631\u062D\u0628\u0627 :98.:98.:98.:98.:98..!\u0623\u0647\u0644\u0627\n?";
  rows[28].body = u"Test .. \U0001F604";
  rows[29].body = u"\u062A\u0633\u062A .. [e19]\n[e20] \u0643\u064A\u0641 \u062D\u0627\u0644\u0643\n[e81] \U0001F604";
  // The one row without source flags; it plays the guest, whose name must be bold but carry no
  // badge.
  rows[30].sourceFlags.clear();
  return rows;
}

std::vector<ChatMsg> fixturePrivate(const ChatMsg& first) {
  ChatMsg notice;
  notice.kind = ChatKind::LocalNotice;
  notice.encryptionNotice = true;
  notice.isPrivate = true;
  notice.body = u"Encrypted notice body";
  ChatMsg row = first;
  row.isPrivate = true;
  row.body = u"Private fixture only";
  // Two rows in all, the count the first private step waits for. The notice comes first, so the
  // copied message is row 1.
  return {notice, row};
}

uint64_t nowUs() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return static_cast<uint64_t>(c.QuadPart * 1000000 / f.QuadPart);
}

// Timings of browser mode: a conversation of 500 mixed rows shown until the page's first frame of
// it, then one row appended until its frame.
void startBench(Run& r) {
  // Every check is written: a benchmark that does not finish is said, and fails nothing.
  r.checksDone = true;
  // Setting a timer with an id already in use replaces it, so the long limit of the checks gives
  // way to the shorter budget of the timings. checksDone makes the form's handler report a
  // time-out as information and not as a failure.
  if (r.form->hwnd) SetTimer(r.form->hwnd, kTimeoutTimer, kBenchBudgetMs, nullptr);
  static const char16_t* bodies[] = {
      u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645 \u0641\u064A \u0627\u0644\u0645\u0642\u0647\u0649 [e19]",
      u"Hello everyone, good evening ^b^friends^B^ :5.",
      u"\u0623\u0647\u0644\u0627\u064B Sam\u060C see you at 9 \u0645\u0633\u0627\u0621\u064B [e3] [e4]",
      u"A longer English line with https://example.org/menu and ^i^italic^I^ words",
  };
  r.bigRows.assign(500, r.publicRows.front());
  for (size_t i = 0; i < r.bigRows.size(); ++i) {
    // The copies must not carry the id of the row they came from. The same reset appears wherever
    // a row is copied in the steps below.
    r.bigRows[i].localRowId = 0;
    // The four bodies alternate Arabic, English, mixed text, style marks and emoji, so the timing
    // covers different kinds of work.
    r.bigRows[i].body = bodies[i % 4];
  }
  r.view->onRendered = [&r] {
    // Measured from the moment before the view got the rows, so it includes the host's share,
    // which is printed separately. A first frame after 250 ms prints a ratio of 2.50.
    const double ms = static_cast<double>(nowUs() - r.benchStart) / 1000.0;
    if (r.benchStep == 1) {
      fprintf(r.report->file, "BENCH chat-browser-500-rows-first-frame-ms %.1f (ratio to 100 ms %.2f; host %.1f ms)\n",
              ms, ms / 100, r.benchHostMs);
      // Set before the pause begins, so frames drawn for the remaining batches do not count as the
      // frame of the appended row.
      r.benchStep = 2;
      // Let the remaining batches land before the single row is timed.
      r.run("setTimeout(()=>chrome.webview.postMessage(JSON.stringify({action:'bench-append'})),1500)");
    } else if (r.benchStep == 3) {
      fprintf(r.report->file, "BENCH chat-browser-append-one-row-ms %.1f (ratio to 5 ms %.2f; host %.1f ms)\n", ms,
              ms / 5, r.benchHostMs);
      r.benchStep = 4;
      r.view->onRendered = nullptr;
      r.finish();
    }
  };
  // Step and start time are set before setMessages, because the frame callback relies on both.
  r.benchStep = 1;
  r.benchStart = nowUs();
  r.view->setMessages(&r.bigRows);
  // The time until setMessages returns: the work done on the host's side, without the wait for the
  // page.
  r.benchHostMs = static_cast<double>(nowUs() - r.benchStart) / 1000.0;
}

// After both the page's copy event and the host's completion: their checks, then the classic step.
void copyFinished(Run& r) {
  // Called from both sides. The first caller finds the other flag still false and leaves; the
  // second one writes the checks and goes on. Since each flag is set once in a run, the classic
  // step is started once.
  if (!r.copyEvent || !r.copyDone) return;
  r.check(r.copyEventBeta, "Browser copy event contains only selected substring");
  r.check(r.copyOk, "Context Copy invokes browser copy for the real selected range");
  r.run("chrome.webview.postMessage(JSON.stringify({action:'test-classic-start'}))");
}

// A lucky wheel from the sender as the newest public row (the oldest goes), spinning from now.
// startDelayMs puts the wheel's start that far ahead, so that a slow delivery of the row to the page
// does not use up its spin before the check sees it.
void appendWheelRow(Run& r, int result, const std::u16string& sender, bool scroll, int startDelayMs = 0) {
  // Starts from the oldest public row, which is about to leave the list, and so inherits its flags
  // and font size.
  ChatMsg row = r.publicRows.front();
  row.localRowId = 0;
  row.layout.clear();
  // A copied row also brings its measured layout; it is dropped and the width set to -1, so the
  // new body is not taken for one already laid out.
  row.layoutWidth = -1;
  row.senderName = sender;
  row.roleRank = 4;
  row.body = u"\U0001F3A1 " + utf8ToUtf16(std::to_string(result));
  // The low byte is red, so this is rgb(12, 82, 34), the value the classic wheel check expects for
  // the sender's name.
  row.textColor = 0x22520C;
  row.hasTextColor = true;
  row.wheelResult = result;
  // The start is given on the system tick clock in milliseconds; a start in the future leaves time
  // for the row to reach the page.
  row.wheelStartTick = GetTickCount64() + uint64_t(startDelayMs);
  r.publicRows.push_back(std::move(row));
  // Adding one and removing one keeps the log at its length, so it still holds 500 rows when the
  // wheels come.
  r.publicRows.erase(r.publicRows.begin());
  // In these steps true goes with a list whose oldest row was removed, and false with rows that
  // were added or changed.
  r.view->refresh(true);
  if (scroll) r.view->scrollToBottom();
}

// A full log of 500 rows trimmed 100 times: the browser view must not lay the rows out natively as
// well. Writes the time and the count of native layouts, then waits for the page to show the tail.
void loadRun(Run& r, bool isPrivate) {
  std::vector<ChatMsg>& rows = isPrivate ? r.privateRows : r.publicRows;
  const std::u16string word = isPrivate ? u"Private " : u"Public ";
  const std::u16string sentence = u" \u0647\u0630\u0647 \u062C\u0645\u0644\u0629 \u0637\u0648\u064A\u0644\u0629";
  // Copied before the list is cleared, because in the public run rows and publicRows are the same
  // vector.
  ChatMsg base = r.publicRows.front();
  base.senderName = isPrivate ? u"Private load fixture" : u"Public load fixture";
  base.isPrivate = isPrivate;
  rows.clear();
  for (int n = 0; n < 500; ++n) {
    ChatMsg row = base;
    row.localRowId = 0;
    row.body = word + utf8ToUtf16(std::to_string(n)) + u" ";
    // Long bodies make a native layout of each row costly, so duplicate work would show in the
    // time as well as in the count.
    for (int k = 0; k < 25; ++k) row.body += sentence;
    rows.push_back(std::move(row));
  }
  r.view->setMessages(&rows);
  // Started after setMessages, so the figure covers the 100 replacements and their refreshes but
  // not the first delivery of the log.
  const uint64_t start = GetTickCount64();
  int fallback = 0;
  for (int i = 0; i < 100; ++i) {
    ChatMsg row = rows.back();
    row.localRowId = 0;
    row.layout.clear();
    // The marker for the count below: measureChatRow writes the text width into layoutWidth, so a
    // value other than -1 after the refresh means the row was laid out natively.
    row.layoutWidth = -1;
    // The text from the first blank on is kept behind the new heading: "Public 499 ..." becomes
    // "Public appended 0 499 ...", and the next row is "Public appended 1 appended 0 499 ...". The
    // newest number thus follows the heading directly, which is what the tail test looks for.
    const size_t blank = row.body.find(u' ');
    row.body = word + u"appended " + utf8ToUtf16(std::to_string(i)) +
               (blank == std::u16string::npos ? std::u16string() : row.body.substr(blank));
    rows.push_back(std::move(row));
    rows.erase(rows.begin());
    r.view->refresh(true);
    // Must stay zero: in browser mode the page does the layout, and measuring the rows natively
    // too would repeat it on every trim.
    if (rows.back().layoutWidth != -1) ++fallback;
  }
  fprintf(r.report->file,
          isPrivate ? "METRIC private_100_trims_native_ms=%llu fallback_layouts=%d\n"
                    : "METRIC public_100_trims_native_ms=%llu fallback_layouts=%d\n",
          static_cast<unsigned long long>(GetTickCount64() - start), fallback);
  fflush(r.report->file);
  r.check(fallback == 0, isPrivate
                             ? "Browser chat avoids duplicate fallback GDI layout when trimming a full private log"
                             : "Browser chat avoids duplicate fallback GDI layout when trimming a full public log");
  // The loop counts from 0, so the newest row is number 99. Waiting for it in row 499 shows that
  // the page followed the trims to the end and not merely that it has 500 rows.
  const std::string tail = isPrivate ? "Private appended 99" : "Public appended 99";
  r.run(probeScript(isPrivate ? "test-load-private" : "test-load-public",
                    "rows.length===500&&rows[499].textContent.includes('" + tail + "')",
                    "{isolated:!text.includes('Public appended')}"));
}

// How a voice note's playback went, for the report when its checks fail.
void voiceInfo(Run& r, const JsonValue& m) {
  // Prints nothing for a note that played without an error, so the report keeps these figures for
  // the failing case.
  if (m.getBool("advanced") && m.getString("error").empty()) return;
  fprintf(r.report->file, "INFO voice note %s: loaded %d in %g ms, duration %g, %g starts, waited %g ms, %s\n",
          m.getString("action").c_str(), m.getBool("loaded"), m.getNumber("loadMs"), m.getNumber("duration"),
          m.getNumber("tries"), m.getNumber("waited"), m.getString("error").c_str());
}

// A row from the first fixture row with another kind and texts.
ChatMsg fixtureRow(const Run& r, ChatKind kind, std::u16string sender, std::u16string body) {
  // Starts from the row saved at the beginning and not from the front of publicRows, since later
  // steps change and trim that list.
  ChatMsg row = r.first;
  row.localRowId = 0;
  row.kind = kind;
  row.senderName = std::move(sender);
  row.body = std::move(body);
  return row;
}

// The steps of the detailed presentation: broadcasts, welcomes and alerts in both styles, ranked
// colours and badges, voice notes, multiline text, exact deltas and picture senders. Returns false
// for an action that is not one of them.
bool detailStep(Run& r, const std::string& action, const JsonValue& m) {
  // Takes the action before onMessage does. True means the step was dealt with here; false lets
  // onMessage look at the same action. Two of the actions, test-sizes-done and
  // test-multiline-start, are not posted by a page: onMessage calls this method with them to
  // continue the chain.
  const int rows = m.getInt("rows");
  if (action == "test-initial-facts") {
    r.check(m.getString("guestBold") == "700", "Modern guest sender names are bold independently of rank");
    r.check(m.getInt("row11") == 4 && m.getBool("row11Text"),
            "Inline :98... renders next to Arabic, punctuation and newline while the fifth emoji stays literal");
    r.check(m.getString("badges") == "P" && !m.getBool("guestBadge"),
            "Mobile premium sender badge takes precedence over protected inside sender target");
    r.check(m.getInt("emoji") == 4 && m.getBool("gifs"), "Inline emoji uses local raster data");
    r.check(m.getString("big") == "96x96", "Modern chat renders emoji 324 at 96 by 96 pixels");
    r.check(m.getBool("pairs"),
            "Modern chat uses picker PNGs for first-group pairs and still animates a second-group partner");
    r.check(m.getBool("raw"),
            "Mobile raw animated assets retain fixed fifth-group sizes and only accept supported IDs");
    // The facts script clicks and opens the menu, then waits 300 ms before it posts, so both
    // callbacks have been counted by now. Exactly one of each also shows that neither event was
    // taken for the other.
    r.check(r.senderActions == 1 && r.bodyContexts == 1, "Sender and body context route to distinct native actions");
    return false;  // the chain goes on with the append step
  }
  if (action == "test-sizes-done") {
    r.view->setClassicStyle(false);
    // Three kinds of special row are added to the 33 ordinary ones. Each body holds "<safe>",
    // which must appear as text in its own presentation.
    r.publicRows.push_back(fixtureRow(r, ChatKind::Broadcast, u"Broadcast fixture", u"Public <safe> [e1]"));
    r.view->refresh(false);
    ChatMsg welcome = fixtureRow(r, ChatKind::ServerNotice, u"", u"Welcome <safe>\nSecond line");
    welcome.nameColor = kServerNoticeColor;
    r.publicRows.push_back(std::move(welcome));
    ChatMsg alert = fixtureRow(r, ChatKind::LocalNotice, u"", u"Notice <safe>");
    alert.noticeStyle = NoticeStyle::Information;
    r.publicRows.push_back(std::move(alert));
    r.view->refresh(false);
    // Waits for the alert, the last of the three rows, so that the broadcast and the welcome
    // before it are there as well when the facts are read.
    r.run(probeScript(
        "test-special", "text.includes('Notice <safe>')&&!!tab.querySelector('.wl3')",
        "{normal:rows.filter(x=>x.firstElementChild&&/^Q\\d$/.test(x.firstElementChild.className)).length,pb:(()=>{"
        "const p=tab.querySelector('.pb1');const h=p&&p.querySelector(':scope>.pb3');const b=p&&p.querySelector(':"
        "scope>.pb4');return !!(p&&h&&b)&&h.textContent==='Broadcast fixture'&&b.textContent.includes('Public <safe>')"
        "&&getComputedStyle(p).backgroundColor==='rgb(223, 232, 255)'})(),wl:(()=>{const w=tab.querySelector('.wl3>."
        "wl4');return !!w&&w.querySelectorAll('br').length===1&&w.textContent==='Welcome <safe>Second line'})()}"));
    return true;
  }
  if (action == "test-special") {
    // 33 is the 31 fixture rows, the appended one and the sized one; the three special rows must
    // not use the ordinary row classes.
    r.check(m.getInt("normal") == 33 && m.getBool("pb"), "Public announcement uses pb* HTML and blue background");
    r.check(m.getBool("wl"), "Modern welcome uses compact wl3/wl4 and line breaks");
    // The last match is taken, since the alert is the newest row.
    r.run(probeScript("test-modern-notice", "!!tab.querySelector('.AA2>.t3')",
                      "(()=>{const a=[...tab.querySelectorAll('.AA2>.t3')].pop();return{alert:a.textContent,bg:"
                      "getComputedStyle(a).backgroundColor,icon:!!a.parentNode.querySelector(':scope>img.p')}})()"));
    return true;
  }
  if (action == "test-modern-notice") {
    r.check(m.getString("alert") == "Notice <safe>" && m.getString("bg") == "rgb(255, 255, 217)" && m.getBool("icon"),
            "Modern alert retains yellow AA2/t3 presentation and escaped text");
    r.view->setClassicStyle(true);
    // The same three rows in the other style: two nested white blocks in a grey table for the
    // broadcast, and a centred table for the welcome. "floats" asks that each row keeps some
    // height and that the row before the broadcast ends above its table, with half a pixel of
    // tolerance.
    r.run(probeScript(
        "test-classic-welcome", "!!tab.querySelector('table.tb3')&&!!tab.querySelector('table.tb2')",
        "(()=>{const t=tab.querySelector('table.tb3');const a2=t.querySelector('.al1>.al2'),a3=t.querySelector('.al1>."
        "al3');const bg=e=>e?getComputedStyle(e).backgroundColor:'';const w=tab.querySelector('table.tb2 .wl1>.wl2');"
        "const row=t.closest('div[data-id]');const prev=row.previousElementSibling;return{broadcast:bg(t)==='rgb(233, "
        "233, 233)'&&bg(a2)==='rgb(255, 255, 255)'&&bg(a3)==='rgb(255, 255, 255)'&&a2.textContent==='Broadcast "
        "fixture'&&a3.textContent.includes('Public <safe>'),welcome:!!w&&getComputedStyle(w).textAlign==='center'&&w."
        "querySelectorAll('br').length===1&&w.textContent==='Welcome <safe>Second line',floats:rows.every(x=>x."
        "getBoundingClientRect().height>0)&&(!prev||prev.getBoundingClientRect().bottom<=t.getBoundingClientRect()."
        "top+0.5)}})()"));
    return true;
  }
  if (action == "test-classic-welcome") {
    r.check(m.getBool("broadcast"), "Classic broadcast uses the white al2/al3 blocks inside the gray framed table");
    r.check(m.getBool("welcome"), "Classic welcome uses the centered tb2/wl1/wl2 table");
    r.check(m.getBool("floats"),
            "Classic floated rows retain their height and never overlap a public announcement background");
    r.run(probeScript("test-classic-notice", "!!tab.querySelector('table.tx1 th')",
                      "(()=>{const a=[...tab.querySelectorAll('table.tx1 th')].pop();return{alert:a.textContent,bg:"
                      "getComputedStyle(a).backgroundColor,strip:!!tab.querySelector('.AA2')}})()"));
    return true;
  }
  if (action == "test-classic-notice") {
    r.check(m.getString("alert") == "Notice <safe>" && m.getString("bg") == "rgb(240, 240, 240)" && !m.getBool("strip"),
            "Classic alert uses gray tx1 table without the modern yellow icon strip");
    // Two ranked rows that differ in one point: the first has no text colour and must come out
    // black, the second has one and must use it for name and message. The name colour, which would
    // be rgb(202, 4, 4), must show in neither.
    ChatMsg& a = r.publicRows[0];
    a.senderName = u"master";
    a.roleRank = 4;
    a.nameColor = 0x0404CA;
    ChatMsg& b = r.publicRows[1];
    b.roleRank = 4;
    b.nameColor = 0x0404CA;
    // The changed flags also give the page a visible sign to wait for: once the badge of row 1
    // reads R, the new rows have arrived.
    b.sourceFlags = "r";
    b.textColor = 0x22520C;
    b.hasTextColor = true;
    r.view->refresh(false);
    r.run(probeScript(
        "test-master", "rows[0].textContent.includes('master')&&__ivraT.files(rows[1])==='R'",
        "(()=>{const s0=rows[0].querySelector('[data-sender]'),s1=rows[1].querySelector('[data-sender]');return{b0:"
        "__ivraT.files(rows[0]),b1:__ivraT.files(rows[1]),w0:getComputedStyle(s0).fontWeight,spans0:s0."
        "querySelectorAll('span').length,c0:__ivraT.color(s0),m0:__ivraT.color(rows[0].querySelector('p')),c1:__ivraT."
        "color(s1),m1:__ivraT.color(rows[1].querySelector('p'))}})()"));
    return true;
  }
  if (action == "test-master") {
    r.check(
        m.getString("b0") == "P" && m.getString("b1") == "R" && m.getString("w0") == "700" && m.getInt("spans0") == 0,
        "Classic ranked messages preserve the royal and protected badges");
    r.check(m.getString("c0") == "rgb(0, 0, 0)" && m.getString("m0") == "rgb(0, 0, 0)",
            "Classic ranked sender and message default to black");
    r.check(m.getString("c1") == "rgb(12, 82, 34)" && m.getString("m1") == "rgb(12, 82, 34)",
            "Classic ranked sender and message both use the selected text color");
    ChatMsg peer = r.first;
    peer.localRowId = 0;
    peer.isPrivate = true;
    peer.senderName = u"\u0633\u0627\u0631\u0629 \u0627\u0644\u0639\u0644\u064A";
    peer.sourceFlags = "r";
    peer.body = u"\u0631\u0633\u0627\u0644\u0629 \u062E\u0627\u0635\u0629";
    // Made before the peer row is moved into the list below, because it takes its sender name from
    // there. The body repeats the name.
    ChatMsg note = fixtureRow(r, ChatKind::VoiceNote, peer.senderName, peer.senderName);
    note.isPrivate = true;
    note.mediaBase64 = base64Encode(readFixture("verification/fixtures/private-note-tone.m4a"));
    note.mediaType = "audio/mp4";
    r.privateRows.push_back(std::move(peer));
    r.privateRows.push_back(std::move(note));
    r.view->setMessages(&r.privateRows);
    // One note is expected. Showing the private list first matters, since the script looks only at
    // the visible tab.
    r.run(voiceScript("test-voice-note", 1, 7000, 200));
    return true;
  }
  if (action == "test-voice-note") {
    voiceInfo(r, m);
    // No audio element may exist in a hidden tab, so the note has not leaked into the public page.
    // The preload value limits loading to the metadata until the user plays it.
    r.check(m.getBool("controls") && !m.getBool("autoplay") && m.getString("preload") == "metadata" &&
                m.getString("label") == "rgb(0, 0, 0)" && m.getInt("hiddenAudio") == 0,
            "Received recording has private-only controls and a permanent black sender label, without autoplay");
    // canPlayType answers with an empty string for a format it cannot play and with a word of
    // confidence otherwise.
    r.check(!m.getString("mp4").empty(), "Installed WebView reports mobile AAC/MP4 playback support");
    r.check(m.getBool("loaded") && m.getNumber("duration") > 0 && m.getBool("advanced"),
            "A real AAC/MP4 recording loads duration and advances playback under the final CSP");
    ChatMsg note = r.privateRows.back();
    note.localRowId = 0;
    note.body = u"Mobile AAC/ADTS";
    note.mediaBase64 = base64Encode(readFixture("verification/fixtures/private-note-tone.aac"));
    note.mediaType = "audio/aac";
    r.privateRows.push_back(std::move(note));
    r.view->refresh(false);
    // The list now has two notes and the script takes the last, so the count of 2 makes it wait
    // for the new one and not test the first again.
    r.run(voiceScript("test-voice-note-adts", 2, 5000, 250));
    return true;
  }
  if (action == "test-voice-note-adts") {
    voiceInfo(r, m);
    r.check(m.getString("src") == "data:audio/aac;base64," && m.getBool("loaded") && m.getBool("advanced"),
            "The actual WebView plays the AAC/ADTS format transmitted by the mobile client");
    // Still the private tab: its rows have an Arabic and an English sender with badges, so one
    // check covers both directions. badgeRight wants at least two badges, or an empty tab would
    // pass.
    r.run(probeScript("test-badge-classic", "rows.some(x=>!!x.querySelector(':scope>div[class^=e]'))",
                      "{right:__ivraT.badgeRight(tab,true)}"));
    return true;
  }
  if (action == "test-badge-classic") {
    r.check(m.getBool("right"), "Classic royal/protected badge stays physically right of Arabic and English names");
    r.view->setClassicStyle(false);
    // Waits for a modern header class, because the rows are there in both styles and their number
    // does not tell when the switch is complete.
    r.run(probeScript("test-badge-modern", "rows.length>0&&!!tab.querySelector('.n2')",
                      "{right:__ivraT.badgeRight(tab,false)}"));
    return true;
  }
  if (action == "test-badge-modern") {
    r.check(m.getBool("right"), "Modern royal/protected badge stays physically right of Arabic and English names");
    r.view->setPrivateTyping(u"Peer is typing privately\u2026");
    // The text of the private tab is part of the condition, so the position is measured there; it
    // is the reference for the same measurement over the public tab.
    r.run(probeScript("test-typing-private", std::string("text.includes('Private fixture only')&&") + kTypingShown,
                      kTypingFacts));
    return true;
  }
  if (action == "test-multiline-start") {
    // Seven breaks in three spellings: a line feed, a carriage return with line feed, and the same
    // pair typed as backslash letters. They must all count alike.
    r.publicRows.push_back(fixtureRow(r, ChatKind::User, u"Multiline fixture",
                                      u"word1\nword2\r\nword3\\r\\nword4\nword5\nword6\r\nword7\\r\\nword8"));
    r.view->refresh(false);
    r.run(probeScript("test-multiline-modern", "text.includes('word8')&&!!rows[rows.length-1].querySelector('.t2')",
                      kLastRowBreaks));
    return true;
  }
  if (action == "test-multiline-modern") {
    // A public row shows the first five breaks. The remaining two become double blanks, so word6,
    // word7 and word8 share the last line and no word is lost.
    r.check(m.getInt("br") == 5 && m.getString("body").find("word6  word7  word8") != std::string::npos,
            "Modern text preserves overflow words and uses the five-break presentation without rejecting messages");
    r.view->setClassicStyle(true);
    r.run(probeScript("test-multiline-classic", "!!rows[rows.length-1].querySelector(':scope>div[class^=e]')",
                      kLastRowBreaks));
    return true;
  }
  if (action == "test-multiline-classic") {
    r.check(m.getInt("br") == 5 && m.getString("body").find("word6  word7  word8") != std::string::npos,
            "Classic text uses the same multiline presentation");
    ChatMsg row = r.publicRows.back();
    row.localRowId = 0;
    // The flag is set on the row itself while the public list stays on screen, so this tests that
    // the row's own flag lifts the limit on breaks.
    row.isPrivate = true;
    r.publicRows.push_back(std::move(row));
    r.view->refresh(false);
    // The new row has the same text as the one before it, so only the number of rows tells that it
    // has arrived.
    r.run(
        probeScript("test-multiline-private", "rows.length===" + std::to_string(r.publicRows.size()), kLastRowBreaks));
    return true;
  }
  if (action == "test-multiline-private") {
    r.check(m.getInt("br") == 7 && m.getString("body").find("word8") != std::string::npos,
            "Private messages retain all original breaks without a send rejection");
    // Wraps the page's sync function to note, for each call, how many rows came with new HTML. The
    // original still runs with its arguments and result, so the page behaves as before.
    r.run(
        "window.__syncRows=[];{const f=window.ivraChatSync;window.ivraChatSync=function(id,rows){window.__syncRows."
        "push((rows||[]).filter(x=>typeof x.html==='string').length);return f.apply(this,arguments)}}");
    r.view->relayoutPictureRows();
    // That nothing was sent can be shown only by waiting: 400 ms give a wrongly queued call the
    // time to arrive and be counted.
    r.run(
        "setTimeout(()=>chrome.webview.postMessage(JSON.stringify({action:'test-delta-unchanged',calls:window.__"
        "syncRows.length})),400)");
    return true;
  }
  if (action == "test-delta-unchanged") {
    r.check(m.getInt("calls") == 0, "Unchanged refresh queues no WebView script or media");
    r.publicRows.back().body += u" Updated fixture";
    r.view->refresh(false);
    r.run(probeScript("test-delta-changed", "text.includes('Updated fixture')",
                      "{last:window.__syncRows.length?window.__syncRows[window.__syncRows.length-1]:-1}"));
    return true;
  }
  if (action == "test-delta-changed") {
    // The last recorded call must hold one row with HTML, although the list has many more:
    // unchanged rows are not sent again.
    r.check(m.getInt("last") == 1, "A changed message sends exactly one updated row and preserves the rest");
    ChatMsg picture = fixtureRow(r, ChatKind::Picture, u"Picture font colour fixture", u"");
    picture.roleRank = 4;
    picture.textColor = 0x22520C;
    picture.hasTextColor = true;
    picture.pictureKey = "fixture/picture-font.png";
    picture.pictureRequested = true;
    r.publicRows.push_back(std::move(picture));
    r.view->setClassicStyle(true);
    r.view->refresh(false);
    // No picture data is supplied, so the step waits for the sender's name. The colour expected is
    // the row's text colour, rgb(12, 82, 34).
    r.run(probeScript("test-picture-font", "text.includes('Picture font colour fixture')",
                      "{color:__ivraT.color(rows[rows.length-1].querySelector('[data-sender]'))}"));
    return true;
  }
  (void)rows;
  return false;
}

// Receives every message of the page, including those of the chat itself. Text that is not a JSON
// object and actions without a branch are ignored, so the chat's own traffic does not disturb the
// chain.
void onMessage(Run& r, const std::string& text) {
  JsonValue m;
  if (!parseJson(text, m) || !m.isObject()) return;
  const std::string action = m.getString("action");
  const int rows = m.getInt("rows");
  if (detailStep(r, action, m)) return;
  if (action == "test-noto-emoji") {
    bool clipsOk = m.getBool("ready");
    const JsonValue* clips = m.find("clips");
    const char* ids[] = {"19", "20", "81"};
    for (size_t i = 0; i < 3; ++i) {
      // The clips are read only when there are exactly three; otherwise the pointer is null and
      // the check fails without touching the array.
      const JsonValue* c = clips && clips->isArray() && clips->items().size() == 3 ? &clips->items()[i] : nullptr;
      const std::string src = c ? c->getString("src") : std::string();
      const std::string tail = std::string("room-emoji/") + ids[i] + ".webm";
      // The clip must be 112 pixels by nature and shown at 52, and its address must end in its own
      // file name. The opacity limits ask for nearly solid and nearly clear pixels in one frame;
      // the lower bound of zero excludes the -1 that stands for a frame that could not be drawn.
      const bool ok = c && c->getNumber("w") == 112 && c->getNumber("h") == 112 && c->getNumber("shown") == 52 &&
                      c->getBool("muted") && c->getBool("loop") && src.size() >= tail.size() &&
                      src.compare(src.size() - tail.size(), tail.size(), tail) == 0 && c->getNumber("hi") > 245 &&
                      c->getNumber("lo") >= 0 && c->getNumber("lo") < 5;
      if (!ok && c)
        fprintf(r.report->file, "INFO emoji %s: %gx%g shown %g muted %d loop %d alpha %g..%g %s\n", ids[i],
                c->getNumber("w"), c->getNumber("h"), c->getNumber("shown"), c->getBool("muted"), c->getBool("loop"),
                c->getNumber("lo"), c->getNumber("hi"), src.c_str());
      clipsOk = clipsOk && ok;
    }
    r.check(clipsOk, "Local WebView animations for 19, 20 and 81 play with transparency at 52 pixels");
    r.check(m.getBool("arabicLeft") && m.getBool("englishRight"),
            "Modern chat places Arabic punctuation and emoji on the left and English punctuation on the right");
  } else if (action == "test-classic-emoji") {
    r.check(m.getBool("arabicLeft") && m.getBool("englishRight"),
            "Classic chat places Arabic punctuation and emoji on the left and English punctuation on the right");
  } else if (action == "test-timeout") {
    // Written directly because the line includes the step and the number of rows found, which a
    // fixed caption cannot. It therefore counts the failure itself and ends the run, since the
    // next step would not be started.
    fprintf(r.report->file, "FAIL Step %s renders its rows before the time-out (%d rows)\n",
            m.getString("step").c_str(), rows);
    fflush(r.report->file);
    ++r.report->failed;
    r.finish();
  } else if (action == "test-initial") {
    // A side branch: its answer is checked but starts nothing, while kInitialFacts below carries
    // the chain on.
    r.run(emojiScript("test-noto-emoji", ".t2"));
    r.check(rows == 31, "Initial browser batches render all 31 fixture rows");
    r.check(m.getBool("bottom"), "Initial log scrolls to bottom with all messages");
    r.check(m.getBool("literal"), "User markup is escaped and remains literal message text");
    r.check(m.getInt("emoji") >= 3, "Inline emoji of the first row are pictures or videos");
    // Has to come before the facts script, which calls these helpers; later steps use them as
    // well, and the page is not reloaded in between.
    r.run(kPageHelpers);
    r.run(kInitialFacts);
  } else if (action == "test-initial-facts") {
    // The checks of this action were written in detailStep, which returned false. The first row
    // node is saved and the sync function wrapped before the row is added, so the next answer can
    // tell reuse from a rebuild and count the calls.
    r.run(
        "window.__first=document.querySelector('body>div:not([hidden])>div[data-id]');window.__syncs=0;"
        "const f=window.ivraChatSync;window.ivraChatSync=function(){window.__syncs++;return f.apply(this,arguments)}");
    ChatMsg copy = r.publicRows.front();
    copy.localRowId = 0;
    copy.body = u"Appended fixture";
    r.publicRows.push_back(copy);
    r.view->refresh(false);
    // The node and the text node inside it are compared by identity: a rebuilt row with equal text
    // would fail, and would lose the user's selection.
    r.run(probeScript("test-append", "rows.length===32&&text.includes('Appended fixture')",
                      "{same:rows[0]===window.__first,sameText:document.createTreeWalker(rows[0].querySelector('.t2'),"
                      "NodeFilter.SHOW_TEXT).nextNode()===window.__firstText,sel:String(getSelection()),syncs:window."
                      "__syncs||0}"));
  } else if (action == "test-append") {
    r.check(m.getBool("same"), "Appending preserves existing DOM nodes");
    r.check(m.getBool("sameText") && m.getString("sel") == "beta",
            "Appending preserves existing DOM nodes and exact selection");
    r.check(m.getInt("syncs") == 1, "One changed row is sent in exactly one sync call");
    // The counter starts again at zero, so that the refresh below, which has nothing new, is
    // measured alone.
    r.run("window.__syncs=0");
    r.view->refresh(false);
    r.run(
        "setTimeout(()=>chrome.webview.postMessage(JSON.stringify({action:'test-unchanged',syncs:window.__syncs})),"
        "400)");
  } else if (action == "test-unchanged") {
    r.check(m.getInt("syncs") == 0, "A refresh with no changed row calls the page's sync function zero times");
    r.view->setMessages(&r.privateRows);
    r.run(waitScript("test-private", 2, "text.includes('Private fixture only')"));
  } else if (action == "test-private") {
    const std::string shown = m.getString("text");
    r.check(shown.find("Scroll fixture") == std::string::npos, "Private tab is isolated from the public log");
    r.check(shown.find("Encrypted notice body") != std::string::npos && m.getInt("links") == 1,
            "Encryption notice shows its body with exactly one Learn more link");
    r.run(probeScript("test-private-notice", "!!tab.querySelector('a')", kNoticeFacts));
  } else if (action == "test-private-notice") {
    // "beta" was still selected when the tab changed; the empty string shows that the selection
    // did not survive into the private tab.
    r.check(m.getString("sel").empty(), "Private tab is isolated and clears old selection");
    r.check(m.getInt("links") == 1 && m.getBool("marked") && m.getBool("how") &&
                m.getString("color") == "rgb(0, 80, 190)" && m.getBool("br") && m.getBool("outside") &&
                m.getBool("starts"),
            "Encryption notice uses the moderation style with only the blue Learn more link clickable");
    r.view->setMessages(&r.publicRows);
    // The condition is simply true, as the count of 32 already separates the public tab from the
    // private one with 2 rows. The "same" fact then tells whether the old nodes were kept.
    r.run(waitScript("test-return", 32, "true"));
  } else if (action == "bench-append") {
    ChatMsg row = r.bigRows.front();
    row.localRowId = 0;
    row.body = u"Appended to the long log [e20]";
    r.bigRows.erase(r.bigRows.begin());
    r.bigRows.push_back(row);
    // Step 3 makes the frame callback accept the next frame, so it is set before the refresh that
    // causes it. The clock starts after the row has been prepared.
    r.benchStep = 3;
    r.benchStart = nowUs();
    r.view->refresh(true);
    r.benchHostMs = static_cast<double>(nowUs() - r.benchStart) / 1000.0;
  } else if (action == "test-return") {
    r.check(rows == 32 && m.getBool("same"), "Returning to public tab restores the existing log");
    // The page reports a selection change on its next frame: the check waits for it as the later
    // selection steps do.
    r.run("setTimeout(()=>chrome.webview.postMessage(JSON.stringify({action:'test-unselected-before'})),300)");
  } else if (action == "test-unselected-before") {
    // The menus ask the view whether text is selected: in browser mode that is the page's selection.
    r.check(!r.view->hasSelection(), "Nothing is selected before the page selects");
    r.view->selectAll();
    r.run("setTimeout(()=>chrome.webview.postMessage(JSON.stringify({action:'test-selected'})),300)");
  } else if (action == "test-selected") {
    r.check(r.view->hasSelection(), "The page's selection is the view's selection");
    r.run(
        "getSelection().removeAllRanges();"
        "setTimeout(()=>chrome.webview.postMessage(JSON.stringify({action:'test-unselected'})),300)");
  } else if (action == "test-unselected") {
    r.check(!r.view->hasSelection(), "A cleared page selection leaves the view without one");
    // Characters 6 to 10 of the first body ("beta"), and a copy listener that reports what is copied.
    r.run(
        "(()=>{const t=document.querySelector('body>div:not([hidden])>div[data-id] .t2');const w=document."
        "createTreeWalker(t,NodeFilter.SHOW_TEXT);const n=w.nextNode();const g=document.createRange();g.setStart(n,"
        "6);g.setEnd(n,10);const s=getSelection();s.removeAllRanges();s.addRange(g);document.addEventListener('copy',"
        "()=>chrome.webview.postMessage(JSON.stringify({action:'test-copy',text:String(getSelection())})),{once:true})"
        ";chrome.webview.postMessage(JSON.stringify({action:'test-select-beta',text:String(s)}))})()");
  } else if (action == "test-select-beta") {
    r.check(m.getString("text") == "beta", "Browser selects characters inside a body without adding sender/time");
    // The completion may come before or after the page's own copy event, so neither moves the
    // chain on alone; copyFinished waits for both.
    r.view->copySelection([&r](bool ok) {
      r.copyDone = true;
      r.copyOk = ok;
      copyFinished(r);
    });
  } else if (action == "test-copy") {
    r.copyEvent = true;
    r.copyEventBeta = m.getString("text") == "beta";
    copyFinished(r);
  } else if (action == "test-classic-start") {
    r.run("getSelection().removeAllRanges()");
    r.view->setClassicStyle(true);
    // The number of rows is the same in both styles, so the condition looks at the classes: no
    // modern header left, and a first child with an e class in all 32 rows. A partly switched page
    // does not match.
    r.run(probeScript("test-classic",
                      "rows.length===32&&!tab.querySelector('.n2')&&rows.every(x=>x.firstElementChild&&/^e\\d*$/."
                      "test(x.firstElementChild.className))",
                      "{time:!!tab.querySelector('.ti'),literal:text.includes('<img src=x>')&&!document.querySelector("
                      "'img[src=x]'),badge:!!rows[0].querySelector('[data-sender] .sender-identity'),guest:!rows[30]."
                      "querySelector('.sender-identity')}"));
  } else if (action == "test-classic") {
    r.check(rows == 32 && !m.getBool("time") && m.getBool("badge") && m.getBool("guest"),
            "Classic mode uses inline sender badges without modern headers/time");
    r.check(m.getBool("literal"), "Classic text keeps user markup escaped as literal text");
    // Goes on when the three clips play or after 8 seconds, which is below the 10-second limit of
    // the probe. A clip that does not play thus ends in a failed check with its status and does
    // not stop the run.
    r.run(probeScript("test-classic-facts",
                      "rows.length===32&&(" + std::string(kClassicClipsPlaying) + "||performance.now()-t0>8000)",
                      kClassicFacts));
  } else if (action == "test-classic-facts") {
    r.check(m.getInt("row11") == 4 && m.getBool("row11Text"),
            "Classic text uses the same complete-token parser and four-emoji cap");
    r.check(m.getBool("literal") && m.getString("margin") == "8px" && m.getString("inline") == "inline",
            "Classic inherits e* spacing and escaped inline body");
    r.check(m.getBool("playing") && m.getBool("clip52"), "Classic text plays the same 52-pixel local emoji animations");
    if (!m.getBool("playing")) fprintf(r.report->file, "INFO Classic emoji status %s\n", m.getString("status").c_str());
    r.check(m.getString("big") == "96x96", "Classic chat renders emoji 324 at 96 by 96 pixels");
    r.check(m.getBool("pairs"),
            "Classic chat uses picker PNGs for first-group pairs and still animates a second-group partner");
    r.run(emojiScript("test-classic-emoji", "p"));  // answered before the rows below change
    ChatMsg sized = r.publicRows.front();
    sized.localRowId = 0;
    sized.fontSize = 18;
    sized.body = u"Sized fixture";
    r.publicRows.push_back(sized);
    r.view->refresh(false);
    // A global setting, changed while the old rows keep the size stored in them. chatPageSelfTest
    // restores it at the end.
    app::settings.chatFontSize = 30;
    r.view->relayout();
    r.run(probeScript("test-sizes", "rows.length===33&&text.includes('Sized fixture')",
                      "{first:parseFloat(getComputedStyle(rows[0].firstElementChild).fontSize),last:parseFloat("
                      "getComputedStyle(rows[32].firstElementChild).fontSize)}"));
  } else if (action == "test-sizes") {
    // 10 points are 13.33 pixels, hence the open range, and 18 points are exactly 24. Had the
    // setting of 30 reached either row, it would show 40.
    const double first = m.getNumber("first"), last = m.getNumber("last");
    r.check(first > 13 && first < 14 && last == 24,
            "Message point size is captured per row; changing composer does not resize old rows");
    // Hands over to the steps in detailStep under an action of its own; the return value does not
    // matter here.
    detailStep(r, "test-sizes-done", m);
  } else if (action == "test-typing-private") {
    const double h = m.getNumber("h"), w = m.getNumber("w"), bottom = m.getNumber("bottom");
    r.typingLeft = m.getNumber("left");
    r.typingBottom = bottom;
    // The line must be at most 28 pixels high, narrower than the window and within 8 pixels of its
    // lower edge. The z-index is the largest signed 32-bit number, so page content cannot be given
    // a higher one.
    r.check(h > 0 && h <= 28 && w < m.getNumber("vw") && m.getNumber("vh") - bottom <= 8 &&
                bottom <= m.getNumber("vh") && m.getString("z") == "2147483647",
            "Private typing uses a compact fixed overlay above the composer and above chat content");
    // Only the conversation changes; the typing text is left set, so the next probe shows whether
    // the line outlives the switch.
    r.view->setMessages(&r.publicRows);
    r.run(probeScript("test-typing-public", std::string("text.includes('Scroll fixture')&&") + kTypingShown,
                      kTypingFacts));
  } else if (action == "test-typing-public") {
    // The positions are compared for equality, as a fixed element has no reason to move by even a
    // fraction. The information line gives both positions when they differ.
    if (!m.getBool("onTop") || m.getNumber("left") != r.typingLeft || m.getNumber("bottom") != r.typingBottom)
      fprintf(r.report->file, "INFO typing line on top %d at %.1f,%.1f (before %.1f,%.1f)\n", m.getBool("onTop"),
              m.getNumber("left"), m.getNumber("bottom"), r.typingLeft, r.typingBottom);
    r.check(m.getBool("onTop") && m.getBool("fixed") && m.getNumber("left") == r.typingLeft &&
                m.getNumber("bottom") == r.typingBottom,
            "Private typing keeps the same location and paints above public names even when the public conversation "
            "is open");
    r.view->setPrivateTyping(u"");
    // The overlay's state two frames later, whatever it is.
    r.run(
        "requestAnimationFrame(()=>requestAnimationFrame(()=>{const e=document.getElementById('ivra-private-typing');"
        "chrome.webview.postMessage(JSON.stringify({action:'test-typing-cleared',hidden:!!e&&(e.hidden||e."
        "getBoundingClientRect().height===0)}))}))");
  } else if (action == "test-typing-cleared") {
    r.check(m.getBool("hidden"), "An empty private typing text hides the overlay");
    detailStep(r, "test-multiline-start", m);
  } else if (action == "test-picture-font") {
    r.check(m.getString("color") == "rgb(12, 82, 34)",
            "Classic image sender uses the selected font colour instead of the room rank colour");
    r.view->setClassicStyle(false);
    loadRun(r, false);
  } else if (action == "test-load-public") {
    r.check(rows == 500, "Full public log stays bounded and includes the newest message after 100 trims");
    // The private run follows while the public log still holds its own 500 rows, so a mix-up of
    // the two would show as public text in the private tab.
    loadRun(r, true);
  } else if (action == "test-load-private") {
    r.check(rows == 500 && m.getBool("isolated"),
            "Private load keeps 500 messages and preserves conversation isolation");
    r.view->setMessages(&r.publicRows);
    r.run(probeScript("test-load-return", "rows.length===500&&rows[499].textContent.includes('Public appended 99')",
                      "{}"));
  } else if (action == "test-load-return") {
    r.check(rows == 500, "Returning from a busy private conversation preserves the complete public log");
    // Scrolled into view at once: this wheel is meant to spin in front of the reader, unlike the
    // pair later on.
    appendWheelRow(r, 7, u"Wheel fixture", true);
    r.run(wheelScript("test-wheel", "07"));
  } else if (action == "test-wheel") {
    // More than five distinct faces exclude a wheel that jumps straight to its result, and the
    // text must have two digits although the value is 7.
    r.check(m.getBool("started") && m.getInt("faces") > 5 && m.getString("final") == "07",
            "Lucky Wheel rolls multiple faces and stops on the two-digit server result");
    r.check(m.getBool("art") && m.getNumber("w") == 122 && m.getNumber("h") == 82 && !m.getBool("classic") &&
                m.getBool("clean"),
            "Modern Lucky Wheel uses the compact brass artwork");
    // The host counted these through onWheelSound while the page was animating. The number of
    // ticks has only a lower bound, but the reveal has to come exactly once.
    r.check(r.wheelTicks >= 6 && r.wheelReveals == 1, "Lucky Wheel emits mechanical cues and exactly one reveal cue");
    // The change of style draws the finished wheel anew. It must neither spin again nor sound
    // again, so the next check wants started false and the reveal count still at 1.
    r.view->setClassicStyle(true);
    r.run(wheelScript("test-wheel-history", "07"));
  } else if (action == "test-wheel-history") {
    r.check(!m.getBool("started") && m.getString("final") == "07" && m.getBool("classic") && r.wheelReveals == 1,
            "Rerendering room history keeps the result static and silent");
    appendWheelRow(r, 100, u"Wheel fixture", true);
    r.run(wheelScript("test-wheel-classic", "100"));
  } else if (action == "test-wheel-classic") {
    // Two reveals in total: one for the result 7 and one for this wheel. The value 100 is the
    // three-digit case.
    r.check(m.getBool("started") && m.getString("final") == "100" && r.wheelReveals == 2,
            "Classic Lucky Wheel animates and displays the three-digit result with one reveal cue");
    r.check(m.getBool("classic") && m.getBool("badge") && m.getBool("art") && m.getNumber("w") == 122 &&
                m.getNumber("h") == 82 && m.getBool("clean"),
            "Classic sender keeps its badge and the wheel frame and faces stay free of badge styling");
    r.check(m.getBool("classic") && m.getString("color") == "rgb(12, 82, 34)",
            "Classic Lucky Wheel names use the sender's chosen text color");
    // Two animation frames let the scrolling take effect before its position is reported. The
    // reader must be at the top, so that the coming rows lie below the visible part.
    r.run(
        "window.scrollTo(0,0);requestAnimationFrame(()=>requestAnimationFrame(()=>chrome.webview.postMessage(JSON."
        "stringify({action:'test-wheel-pair-setup',top:window.scrollY}))))");
  } else if (action == "test-wheel-pair-setup") {
    r.check(m.getNumber("top") == 0, "The concurrent wheels test starts above the incoming rows");
    // Both start 3 s from now: on a loaded machine the rows can take seconds to reach the page.
    appendWheelRow(r, 12, u"First player", false, 3000);
    // Neither call scrolls, so the wheels stay out of sight until the script below has found both
    // of them live under the lower edge. The script then scrolls and collects the faces of each
    // wheel apart.
    appendWheelRow(r, 38, u"Second player", false, 3000);
    // Both wheels wait below the viewport until the reader scrolls to them, then roll to their own result.
    r.run(
        "const ws=()=>[...document.querySelectorAll('body>div:not([hidden]) .ivra-wheel')].filter(w=>"
        "w.dataset.result==='12'||w.dataset.result==='38');const live=w=>Number(w.dataset.start||0)>0;const t0="
        "performance.now();const shown=()=>{const first=ws();if(first.length<2&&performance.now()-t0<10000){"
        "requestAnimationFrame(shown);return;}const below=first.length===2&&first.every(w=>live(w)&&"
        "w.getBoundingClientRect().top>innerHeight);window.scrollTo(0,document.documentElement.scrollHeight);const "
        "faces=[new Set(),new Set()];const t1=performance.now();const tick=()=>{const l=ws();l.forEach((w,i)=>{const "
        "b=w.querySelector('.wheel-window>b');if(i<2&&live(w)&&b&&b.textContent)faces[i].add(b.textContent)});const "
        "done=l.length===2&&!l.some(live);if(done||performance.now()-t1>20000){chrome.webview.postMessage(JSON."
        "stringify({action:'test-wheel-pair',below,finished:done,faces:Math.min(faces[0].size,faces[1].size),finals:"
        "l.map(w=>w.querySelector('.wheel-window>b').textContent).join(',')}));return;}requestAnimationFrame(tick)};"
        "tick()};shown()");
  } else if (action == "test-wheel-pair") {
    // The smaller of the two face counts is compared, so one lively wheel cannot hide a still one.
    // The results are listed in page order: "12,38" also proves that neither wheel took the
    // other's number.
    r.check(m.getBool("below") && m.getBool("finished") && m.getInt("faces") > 5 && m.getString("finals") == "12,38",
            "Two near-simultaneous wheels stay live until scrolling reaches them and settle on their own results");
    r.view->setClassicStyle(false);
    r.view->scrollToBottom();
    // The timings start from the completion, whether the picture succeeded or not, so that taking
    // it does not fall into the measured time.
    r.view->browser->capturePng(r.reportPath + u".png", [&r](bool ok) {
      r.check(ok, "The chat page is pictured");
      startBench(r);
    });
  }
}

}  // namespace

// Returns 0 when nothing failed, 1 when a check failed or the view could not be set up, and 2 when
// the report file cannot be opened. It blocks in showModal until the chain ends, so the code after
// that call is the clean-up of a finished run.
int chatPageSelfTest(const std::wstring& reportPath) {
  FILE* file = _wfopen(reportPath.c_str(), L"wb");
  if (!file) return 2;
  int passed = 0, failed = 0;
  TestReport report{file, passed, failed};
  Run r;
  r.report = &report;
  // Copied unit by unit, which is valid because wide characters on Windows are UTF-16 units. The
  // path is needed later for the name of the picture.
  r.reportPath.assign(reportPath.begin(), reportPath.end());
  r.publicRows = fixturePublic();
  // Taken before the run begins, as the master step changes the first public row and the load step
  // replaces the whole list.
  r.first = r.publicRows.front();
  r.privateRows = fixturePrivate(r.publicRows.front());

  const int keptFontSize = app::settings.chatFontSize;
  auto form = std::make_unique<vcl::Form>();
  form->initBlank(u"Ivra browser chat verification", 640, 480, vcl::FormBorderStyle::Single, {});
  r.form = form.get();
  r.view = addChatView(form.get(), 0, 0, 640, 480);
  r.view->Anchors = vcl::Anchor::Left | vcl::Anchor::Top | vcl::Anchor::Right | vcl::Anchor::Bottom;
  if (!form->createWindow(nullptr)) {
    testCheck(report, false, "The verification window opens");
    writeTestSummary(report);
    fclose(file);
    return 1;
  }
  form->realignTree();
  form->realizeTree();
  r.view->setMessages(&r.publicRows);
  // The browser is looked for only after the rows have been given to the view. Without one no step
  // could run, so this is reported as a failure and not skipped.
  if (!r.view->browser) {
    testCheck(report, false, "Chat HTML resource exists");
    writeTestSummary(report);
    fclose(file);
    return 1;
  }
  // Takes the place of the view's own handler and therefore passes the event on to the view first;
  // the first script is run only after that.
  r.view->browser->onReady = [&r](bool ok) {
    r.view->onBrowserReady(ok);
    if (!ok) {
      r.check(false, "Browser chat engine initialization");
      r.finish();
      return;
    }
    // Waits for 31 rows with the page at its lower edge. The rows arrive in batches, so the number
    // alone would not show that the scrolling is done.
    r.run(waitScript("test-initial", 31, "bottom"));
  };
  // One callback serves both sounds: true is the reveal and false a tick.
  r.view->onWheelSound = [&r](bool reveal) { ++(reveal ? r.wheelReveals : r.wheelTicks); };
  r.view->onNameClick = [&r](const ChatMsg&) { ++r.senderActions; };
  r.view->onContextMenu = [&r](ChatView*) { ++r.bodyContexts; };
  // The view handles the message first, so an effect such as a counted click or a new selection is
  // in place when the step's checks run.
  r.view->browser->onWebMessage = [&r](const std::string& text) {
    r.view->handlePageMessage(text);
    onMessage(r, text);
  };
  form->onMessage = [&r](unsigned msg, vcl::WParam wParam, vcl::LParam, vcl::LResult& result) {
    const bool timedOut = msg == WM_TIMER && wParam == kTimeoutTimer;
    // False leaves the message unhandled. Only the posted end and the run's own timer go on from
    // here.
    if (msg != kFinish && !timedOut) return false;
    // After the last check a time-out concerns the timings alone and fails nothing; before that it
    // means a step gave no answer, and it counts as a failed check.
    if (timedOut && r.checksDone) {
      fprintf(r.report->file, "INFO the browser timings did not finish within %d ms\n", kBenchBudgetMs);
      fflush(r.report->file);
    } else if (timedOut) {
      r.check(false, "Browser chat self-test completed before timeout");
    }
    // Stopped before the dialog ends, so the timer cannot fire again during the clean-up.
    KillTimer(r.form->hwnd, kTimeoutTimer);
    r.form->endModal(0);
    result = 0;
    return true;
  };
  // The limit for the whole chain of checks. It is needed besides the limits in the scripts, since
  // a script that stops running posts nothing; startBench later replaces it.
  form->setTimer(unsigned(kTimeoutTimer), 120000);
  form->showModal(nullptr);
  // The handlers hold a reference to r and must not outlive it. The browser is tested again
  // because it may be gone when the dialog has closed.
  if (r.view->browser) {
    r.view->browser->onReady = nullptr;
    r.view->browser->onWebMessage = nullptr;
  }
  form->onMessage = nullptr;
  r.view->onRendered = nullptr;
  r.view->onWheelSound = nullptr;
  r.view->onNameClick = nullptr;
  r.view->onContextMenu = nullptr;
  // The view points at the vectors inside r; it lets go of them here, before the form is
  // destroyed.
  r.view->setMessages(nullptr);
  // Restores the user's setting, which the size step had changed for the whole process.
  app::settings.chatFontSize = keptFontSize;
  writeTestSummary(report);
  fclose(file);
  form.reset();
  return failed ? 1 : 0;
}

}  // namespace app
