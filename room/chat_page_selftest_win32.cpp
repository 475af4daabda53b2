// The browser chat page self-test: one chain of steps, each a page script that answers with an
// action message whose handler records its checks and starts the next step.
#include "room/chat_page_selftest_win32.h"

#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "base/json.h"
#include "core/test_report.h"
#include "room/chat_rows.h"
#include "room/chat_view_win32.h"
#include "shell/html_view.h"
#include "toolkit/form.h"

namespace app {

namespace {

// Posted to the form, not sent, so the modal loop ends from the form's own message handler and not
// from inside a browser callback that still has work on the stack.
constexpr UINT kFinish = WM_APP + 110;
constexpr UINT_PTR kTimeoutTimer = 110;

// Waits (at most 10 s) until the visible tab holds `rows` rows and the condition holds, then posts
// the action with the facts the checks need.
std::string waitScript(const char* action, int rows, const char* condition) {
  // The script looks once per animation frame and takes the first body div without `hidden` as the
  // visible tab. `condition` is pasted in as raw JavaScript and may use `rows`, `text` and
  // `bottom`; `bottom` allows 2 px of rounding. `same` stays false until the test-initial step has
  // stored `window.__first`. When the wait runs out, the script posts test-timeout with the action
  // as its step, so the report can name the place where the chain stopped.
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

// State shared by the callbacks of one run. It lives on the stack of chatPageSelfTest and the
// callbacks capture it by reference, so they must be detached before that function returns. The
// view is given pointers to the row vectors and reads them again on refresh, so the vectors must
// outlive that use too.
struct Run {
  TestReport* report = nullptr;
  std::u16string reportPath;
  vcl::Form* form = nullptr;
  ChatView* view = nullptr;
  std::vector<ChatMsg> publicRows, privateRows, bigRows;
  bool finished = false;
  // 0 before the timings, 1 while the first frame of 500 rows is awaited, 2 during the pause after
  // it, 3 while the appended row's frame is awaited, 4 when done.
  int benchStep = 0;
  uint64_t benchStart = 0;

  void check(bool pass, const char* caption) { testCheck(*report, pass, caption); }
  // Repeated calls post nothing more, so a late message after a time-out cannot queue a second end
  // of the modal loop.
  void finish() {
    if (finished) return;
    finished = true;
    if (form->hwnd) PostMessageW(form->hwnd, kFinish, 0, 0);
  }
  // Without a browser the script is dropped and no answer comes; the form's overall timer then
  // ends the run.
  void run(const std::string& script) {
    if (view->browser) view->browser->runScript(script);
  }
};

// Row 0 carries the markup, Arabic text and emoji codes that the first checks look for. The other
// rows are copies with a new body, enough of them to make scrolling to the bottom matter.
std::vector<ChatMsg> fixturePublic() {
  ChatMsg first;
  first.kind = ChatKind::User;
  first.senderName = u"Fixture <sender>";
  first.timeText = u"12:34";
  first.body = u"alpha beta gamma <img src=x> \u0645\u0631\u062D\u0628\u0627 [e1] :209.:326. [e321] :210. [e193]";
  first.nameColor = 0x502814;
  first.sourceFlags = "r\xCB\xAB";
  first.fontSize = 10;
  std::vector<ChatMsg> rows(31, first);
  for (int i = 1; i < 31; ++i) {
    // Two digits are built by hand: i = 7 gives "Scroll fixture 07" and i = 12 gives "Scroll
    // fixture 12". Rows 1 to 3 are overwritten below, so the numbered bodies that remain run from
    // 04 to 30.
    rows[i].body = u"Scroll fixture " + std::u16string(1, static_cast<char16_t>(u'0' + i / 10)) +
                   std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
  }
  rows[1].body = u"[e2] [e3]";
  rows[2].body = u"Pair fixture [e4] [e75]";
  rows[3].body = u":324.";
  rows[30].sourceFlags.clear();
  return rows;
}

// Two rows, the count that the test-private step waits for. Neither body contains "Scroll
// fixture", so finding that text in the private tab means public rows leaked into it.
std::vector<ChatMsg> fixturePrivate(const ChatMsg& first) {
  ChatMsg notice;
  notice.kind = ChatKind::LocalNotice;
  notice.encryptionNotice = true;
  notice.isPrivate = true;
  notice.body = u"Encrypted notice body";
  ChatMsg row = first;
  row.isPrivate = true;
  row.body = u"Private fixture only";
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
  static const char16_t* bodies[] = {
      u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645 \u0641\u064A \u0627\u0644\u0645\u0642\u0647\u0649 [e19]",
      u"Hello everyone, good evening ^b^friends^B^ :5.",
      u"\u0623\u0647\u0644\u0627\u064B Sam\u060C see you at 9 \u0645\u0633\u0627\u0621\u064B [e3] [e4]",
      u"A longer English line with https://example.org/menu and ^i^italic^I^ words",
  };
  // The 500 rows cycle through four bodies, 125 of each. They start as copies of a row that was
  // already shown, so its localRowId is cleared in every copy.
  r.bigRows.assign(500, r.publicRows.front());
  for (size_t i = 0; i < r.bigRows.size(); ++i) {
    r.bigRows[i].localRowId = 0;
    r.bigRows[i].body = bodies[i % 4];
  }
  // Installed before setMessages so that the first frame cannot be missed. Frames that arrive in
  // step 2 belong to the remaining batches and match neither branch.
  r.view->onRendered = [&r] {
    const double ms = static_cast<double>(nowUs() - r.benchStart) / 1000.0;
    if (r.benchStep == 1) {
      fprintf(r.report->file, "BENCH chat-browser-500-rows-first-frame-ms %.1f (ratio to 100 ms %.2f)\n", ms, ms / 100);
      r.benchStep = 2;
      // Let the remaining batches land before the single row is timed.
      r.run("setTimeout(()=>chrome.webview.postMessage(JSON.stringify({action:'bench-append'})),1500)");
    } else if (r.benchStep == 3) {
      fprintf(r.report->file, "BENCH chat-browser-append-one-row-ms %.1f (ratio to 5 ms %.2f)\n", ms, ms / 5);
      r.benchStep = 4;
      r.view->onRendered = nullptr;
      r.finish();
    }
  };
  r.benchStep = 1;
  // The clock starts after the rows are built, so preparing the fixture is not part of the
  // measured time.
  r.benchStart = nowUs();
  r.view->setMessages(&r.bigRows);
}

// Each branch checks the answer to the previous script and starts the next one: initial, append,
// unchanged, private, return, selected, unselected, then the picture and the timings. Text that is
// not a JSON object, or has another action, is ignored, since the page's ordinary messages pass
// through here as well.
void onMessage(Run& r, const std::string& text) {
  JsonValue m;
  if (!parseJson(text, m) || !m.isObject()) return;
  const std::string action = m.getString("action");
  const int rows = m.getInt("rows");
  if (action == "test-timeout") {
    // Written straight to the report because the line carries the step's name and row count; the
    // failure is therefore counted by hand.
    fprintf(r.report->file, "FAIL Step %s renders its rows before the time-out (%d rows)\n",
            m.getString("step").c_str(), rows);
    ++r.report->failed;
    r.finish();
  } else if (action == "test-initial") {
    r.check(rows == 31, "Initial browser batches render all 31 fixture rows");
    r.check(m.getBool("bottom"), "Initial log scrolls to bottom with all messages");
    r.check(m.getBool("literal"), "User markup is escaped and remains literal message text");
    r.check(m.getInt("emoji") >= 3, "Inline emoji of the first row are pictures or videos");
    // Remembers the first row's DOM node and wraps the page's sync function in a counter. This
    // must run before the append, or its sync call would not be counted and there would be no node
    // to compare with.
    r.run(
        "window.__first=document.querySelector('body>div:not([hidden])>div[data-id]');window.__syncs=0;"
        "const f=window.ivraChatSync;window.ivraChatSync=function(){window.__syncs++;return f.apply(this,arguments)}");
    ChatMsg copy = r.publicRows.front();
    copy.localRowId = 0;
    copy.body = u"Appended fixture";
    r.publicRows.push_back(copy);
    r.view->refresh(false);
    r.run(waitScript("test-append", 32, "text.includes('Appended fixture')"));
  } else if (action == "test-append") {
    r.check(m.getBool("same"), "Appending preserves existing DOM nodes");
    r.check(m.getInt("syncs") == 1, "One changed row is sent in exactly one sync call");
    // The counter restarts at zero before a refresh without changes. There is no new row to wait
    // for, so a fixed 400 ms gives an unwanted sync call time to show up.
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
    // The public log now has 32 rows, the 31 fixtures and the appended one. The count is condition
    // enough, and `same` then tells whether the tab was kept or built anew.
    r.view->setMessages(&r.publicRows);
    r.run(waitScript("test-return", 32, "true"));
  } else if (action == "bench-append") {
    ChatMsg row = r.bigRows.front();
    row.localRowId = 0;
    row.body = u"Appended to the long log [e20]";
    // Dropping the oldest row while adding one keeps the conversation at 500 rows. Step and clock
    // are set just before the refresh, so the next frame is taken as that of the new row.
    r.bigRows.erase(r.bigRows.begin());
    r.bigRows.push_back(row);
    r.benchStep = 3;
    r.benchStart = nowUs();
    r.view->refresh(true);
  } else if (action == "test-return") {
    r.check(rows == 32 && m.getBool("same"), "Returning to public tab restores the existing log");
    // The menus ask the view whether text is selected: in browser mode that is the page's selection.
    r.check(!r.view->hasSelection(), "Nothing is selected before the page selects");
    // The selection is made in the page, so the view is asked about it only after 300 ms and
    // another message from the page.
    r.view->selectAll();
    r.run("setTimeout(()=>chrome.webview.postMessage(JSON.stringify({action:'test-selected'})),300)");
  } else if (action == "test-selected") {
    r.check(r.view->hasSelection(), "The page's selection is the view's selection");
    r.run(
        "getSelection().removeAllRanges();"
        "setTimeout(()=>chrome.webview.postMessage(JSON.stringify({action:'test-unselected'})),300)");
  } else if (action == "test-unselected") {
    r.check(!r.view->hasSelection(), "A cleared page selection leaves the view without one");
    r.view->scrollToBottom();
    // The picture goes next to the report, with ".png" added to its full name. The timings start
    // in the callback, so the capture does not overlap them.
    r.view->browser->capturePng(r.reportPath + u".png", [&r](bool ok) {
      r.check(ok, "The chat page is pictured");
      startBench(r);
    });
  }
}

}  // namespace

// Returns 2 when the report cannot be opened, 1 when a check failed or the window or browser is
// missing, and 0 otherwise. It blocks in a modal loop while the chain runs.
int chatPageSelfTest(const std::wstring& reportPath) {
  FILE* file = _wfopen(reportPath.c_str(), L"wb");
  if (!file) return 2;
  int passed = 0, failed = 0;
  TestReport report{file, passed, failed};
  Run r;
  r.report = &report;
  // wchar_t is 16 bits wide on Windows, so copying unit by unit keeps the path intact, surrogate
  // pairs included.
  r.reportPath.assign(reportPath.begin(), reportPath.end());
  r.publicRows = fixturePublic();
  r.privateRows = fixturePrivate(r.publicRows.front());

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
  // Without a browser there is no page to drive, so the run ends at once with a failed check
  // instead of sitting out the timer.
  if (!r.view->browser) {
    testCheck(report, false, "Chat HTML resource exists");
    writeTestSummary(report);
    fclose(file);
    return 1;
  }
  // This takes the place of the view's own handler, so the result is passed on to the view before
  // the first script runs.
  r.view->browser->onReady = [&r](bool ok) {
    r.view->onBrowserReady(ok);
    if (!ok) {
      r.check(false, "Browser chat engine initialization");
      r.finish();
      return;
    }
    r.run(waitScript("test-initial", 31, "bottom"));
  };
  // The view handles the message first, so the checks in onMessage see the state it left, such as
  // the current selection.
  r.view->browser->onWebMessage = [&r](const std::string& text) {
    r.view->handlePageMessage(text);
    onMessage(r, text);
  };
  // The normal end and the overall time-out both close the form here. Other messages return false
  // and are left to the form.
  form->onMessage = [&r](unsigned msg, vcl::WParam wParam, vcl::LParam, vcl::LResult& result) {
    const bool timedOut = msg == WM_TIMER && wParam == kTimeoutTimer;
    if (msg != kFinish && !timedOut) return false;
    if (timedOut) r.check(false, "Browser chat self-test completed before timeout");
    KillTimer(r.form->hwnd, kTimeoutTimer);
    r.form->endModal(0);
    result = 0;
    return true;
  };
  // Two minutes for the whole chain, well above the 10 s of a single wait. It catches what the
  // page scripts cannot report, such as a page that never answers.
  form->setTimer(unsigned(kTimeoutTimer), 120000);
  form->showModal(nullptr);
  // The callbacks refer to `r` and the view to its rows, so both are detached before the form is
  // destroyed.
  if (r.view->browser) {
    r.view->browser->onReady = nullptr;
    r.view->browser->onWebMessage = nullptr;
  }
  form->onMessage = nullptr;
  r.view->onRendered = nullptr;
  r.view->setMessages(nullptr);
  writeTestSummary(report);
  fclose(file);
  form.reset();
  return failed ? 1 : 0;
}

}  // namespace app
