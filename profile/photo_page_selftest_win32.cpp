/*
 * Drives the packed photo and profile pages in a real browser view and writes pass or fail lines
 * to a report file. Each stage starts from the previous one's message: the owner script reports, a
 * capture follows, the non-owner script runs, its back click loads the profile page, and the
 * return script reports last. A shared Run holds the counters and flags that link these
 * asynchronous steps. The run ends through a posted finish message or a timeout, after which the
 * summary is written and the exit code chosen.
 */
#include "profile/photo_page_selftest_win32.h"

#include <windows.h>

#include <cstdio>
#include <memory>

#include "base/json.h"
#include "core/test_report.h"
#include "resources/asset_pack.h"
#include "shell/html_view.h"
#include "shell/page_test_window_win32.h"
#include "toolkit/form.h"

namespace app {

namespace {

constexpr unsigned kTimer = 112;
constexpr unsigned kFinish = WM_APP + 112;
constexpr size_t kMinPageSize = 1000000;
constexpr char kPng[] =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// Copies the asset into a string; a missing one comes back empty and so fails the size test in
// photoPageSelfTest.
std::string asset(const char* name) {
  size_t size = 0;
  const uint8_t* bytes = vcl::findAsset(name, &size);
  return bytes ? std::string(reinterpret_cast<const char*>(bytes), size) : std::string();
}

// deletePhoto is true for both variants, so the non-owner check proves that own, not the
// capability, hides the delete button. legacyFlag is the inverse of own. The caption contains
// markup so that the owner script can tell literal text from parsed HTML.
std::string photoFixture(bool own) {
  const char* o = own ? "true" : "false";
  const char* flag = own ? "false" : "true";
  return std::string("{\"dataUrl\":") + jsonQuote(kPng) +
         ",\"caption\":\"Fixture <img src=x>\",\"date\":\"2000-01-02T03:04:05Z\",\"own\":" + o +
         ",\"commentsAllowed\":false,\"capabilities\":{\"deletePhoto\":true,\"submitComment\":false,\"legacyFlag\":" +
         flag + "}}";
}

// Shared head of every script: post, query and the wait for two animation frames.
constexpr char kPrelude[] =
    "const post=(o)=>chrome.webview.postMessage(JSON.stringify(o));const $=(s)=>document.querySelector(s);"
    "const frames=()=>new Promise((r)=>requestAnimationFrame(()=>requestAnimationFrame(r)));"
    "const shown=(e)=>!!e&&!e.hidden&&getComputedStyle(e).display!=='none';";

// Fonts, image decoding and two frames are awaited before anything is measured. click() also fires
// on a hidden element, so clicking the flag tests that the page sends nothing for an owned photo.
// Both clicks precede the photo-verified post, so their messages are already counted when the
// checks run. The loaded search backs up fonts.check, which can return true for a family that has
// no font face.
std::string ownerScript() {
  return std::string("(async()=>{") + kPrelude + "try{window.ivraImageRender(" + photoFixture(true) +
         ");"
         "await document.fonts.load('18px \"Noto Kufi Arabic\"');await document.fonts.load('900 14px \"Font Awesome 6 "
         "Free\"');"
         "await document.fonts.ready;const img=$('#photo');await img.decode().catch(()=>{});await frames();"
         "$('#flag').click();$('#delete').click();"
         "const loaded=[...document.fonts].some((f)=>f.family.replace(/[\"']/g,'')==='Noto Kufi "
         "Arabic'&&f.status==='loaded');"
         "const font=loaded&&document.fonts.check('18px \"Noto Kufi Arabic\"');"
         "const icons=document.fonts.check('900 14px \"Font Awesome 6 Free\"');"
         "const text=document.body.innerText;"
         "const labels=['\u062d\u0630\u0641','\u0623\u0636\u0641 \u062a\u0639\u0644\u064a\u0642\u0627\u064b',"
         "'\u0625\u0636\u0627\u0641\u0629','\u0627\u0644\u062a\u0639\u0644\u064a\u0642\u0627\u062a',"
         "'\u0631\u062c\u0648\u0639','No comments'].every((l)=>text.includes(l));"
         "const own=shown($('#delete'))&&!shown($('#flag'));const draft=$('#text').disabled&&$('#send').disabled;"
         "const literal=$('[data-slot=caption]').textContent==='Fixture <img "
         "src=x>'&&!document.querySelector('img[src=\"x\"]');"
         "const photo=img.src.startsWith('data:image/png;base64,')&&img.complete&&img.naturalWidth===1;"
         "const date=$('[data-slot=date]').textContent==='2000-01-02T03:04:05Z';"
         "const local=![...document.querySelectorAll('[href],[src]')].some((e)=>/^(https?:|\\/\\/)/i.test("
         "e.getAttribute('href')||e.getAttribute('src')||''));"
         "post({action:'photo-verified',font,icons,labels,own,draft,literal,photo,date,local});"
         "}catch(e){post({action:'photo-error',message:String(e&&e.message||e)});}})();";
}

// Dispatches submit on the form itself, since a disabled button would not trigger it. Back is
// clicked after the result is posted, so the non-owner checks run before the page is replaced.
std::string nonOwnerScript() {
  return std::string("(()=>{") + kPrelude + "try{window.ivraImageRender(" + photoFixture(false) +
         ");$('#flag').click();$('#draft').dispatchEvent(new Event('submit',{cancelable:true}));"
         "post({action:'photo-nonowner',visibility:!shown($('#delete'))&&shown($('#flag')),draft:$('#text')."
         "disabled});"
         "$('#back').click();}catch(e){post({action:'photo-error',message:String(e&&e.message||e)});}})();";
}

// Renders with page 2 and reports the index of the active nav link, counted from 0, so the third
// link must be the active one. Images are decoded first because naturalWidth is 0 until the
// picture has loaded.
std::string returnScript() {
  return std::string("(async()=>{") + kPrelude + "try{window.ivraRender({name:'Fixture',portrait:" + jsonQuote(kPng) +
         ",page:2,album:[{dataUrl:" + jsonQuote(kPng) +
         "}]});"
         "const imgs=[...document.querySelectorAll('.album img')];await "
         "Promise.all(imgs.map((i)=>i.decode().catch(()=>{})));await frames();"
         "const pane=$('#pane2');const "
         "photos=!!pane&&pane.classList.contains('active')&&pane.classList.contains('show')"
         "&&shown(pane);"
         "const links=[...document.querySelectorAll('nav a')];const pageIndex=links.findIndex((a)=>a.classList."
         "contains('active'));"
         "const albumReady=imgs.length>0&&imgs[0].src===" +
         jsonQuote(kPng) +
         "&&imgs[0].naturalWidth===1;"
         "post({action:'photo-returned',photos,tabs:document.querySelectorAll('[data-page]').length,pageIndex,"
         "albumReady});"
         "}catch(e){post({action:'photo-error',message:String(e&&e.message||e)});}})();";
}

// State shared by the page callbacks, which keep a raw pointer to it, so it has to outlive the
// view and stay at one address. report is initialised from file, passed and failed, so those must
// be declared before it.
struct Run {
  FILE* file = nullptr;
  int passed = 0, failed = 0;
  TestReport report{file, passed, failed};
  std::u16string reportPath;
  std::string profilePage;
  vcl::Form* form = nullptr;
  HtmlView* view = nullptr;
  int deletes = 0, flags = 0, comments = 0;
  bool dlc = false, verified = false, back = false, finished = false;
  void check(bool pass, const char* caption) { testCheck(report, pass, caption); }
  // Posts the end request to the window's queue instead of closing from inside a browser callback;
  // after the run has ended it does nothing.
  void finish() {
    if (!finished && form && form->hwnd) PostMessageW(form->hwnd, kFinish, 0, 0);
  }
};

// Advances the test by one message. Text that is not a JSON object is dropped, as is everything
// after finished is set. Event messages only update counters, and the photo-* results compare
// those counters with what the scripts clicked.
void onPageMessage(Run& run, const std::string& text) {
  if (run.finished) return;
  JsonValue m;
  if (!parseJson(text, m) || !m.isObject()) return;
  const std::string action = m.getString("action");
  if (action == "deletePhoto") {
    ++run.deletes;
  } else if (action == "legacyFlag") {
    ++run.flags;
    run.dlc = m.getString("sourceDiscriminator") == "DLC:";
  } else if (action == "submitComment") {
    ++run.comments;
  } else if (action == "photo-verified") {
    // A repeated owner result is ignored, so its checks and the capture happen once.
    if (run.verified) return;
    run.verified = true;
    run.check(m.getBool("font") && m.getBool("icons"), "Noto and Font Awesome fonts load from embedded cache assets");
    run.check(m.getBool("labels"), "All six Arabic/English fixed labels are retained");
    run.check(m.getBool("own"), "OWN true shows delete and hides flag");
    run.check(run.flags == 0, "Owned photo exposes no report flag event");
    run.check(m.getBool("draft"), "Unsupported comment capability leaves draft and submit disabled");
    run.check(m.getBool("literal") && m.getBool("date"), "Native JSON caption/date model remains literal text");
    run.check(m.getBool("photo") && m.getBool("local"), "Photo decodes locally without browser backend URLs");
    run.check(run.deletes == 1, "Owned delete click produces only a local native bridge event");
    Run* r = &run;
    // The next script waits for the capture because it renders the photo again as not owned, which
    // would change the picture being saved.
    run.view->capturePng(run.reportPath + u".png", [r](bool ok) {
      r->check(ok, "Photo-detail engine capture");
      r->view->runScript(nonOwnerScript());
    });
  } else if (action == "photo-nonowner") {
    run.check(m.getBool("visibility") && m.getBool("draft"),
              "OWN false keeps flag visible, delete hidden, and comments disabled");
    // The flag count covers both scripts: the owner click must have added 0 and the non-owner
    // click 1.
    run.check(run.flags == 1 && run.dlc, "Nonowner flag emits a local opaque event for human-confirmed photo report");
    run.check(run.comments == 0, "Unsupported comments have no action wiring");
  } else if (action == "back") {
    run.check(!run.back, "Back produces a local bridge event");
    // Must be set before setPage, because onReady reads it to choose the script for the newly
    // loaded page.
    run.back = true;
    run.view->setPage(run.profilePage);
  } else if (action == "photo-returned") {
    run.check(m.getBool("photos") && m.getNumber("tabs") == 3 && m.getNumber("pageIndex") == 2,
              "Same HtmlView returns to profile Photos page");
    run.check(m.getBool("albumReady"), "Returned Photos page contains the decoded fixture image");
    Run* r = &run;
    run.view->capturePng(run.reportPath + u".back.png", [r](bool ok) {
      r->check(ok, "Returned album engine capture");
      r->finish();
    });
  } else if (action == "photo-error") {
    // A script exception counts as a failed check and ends the run at once, without waiting for
    // the timeout.
    run.check(false, ("Page script error: " + m.getString("message")).c_str());
    run.finish();
  }
}

}  // namespace

// Returns 2 when the report file cannot be opened, 1 when a resource is too small, the window does
// not run or a check fails, and 0 otherwise. The first two early exits happen before any window
// exists.
int photoPageSelfTest(const std::wstring& reportPath) {
  auto run = std::make_unique<Run>();
  run->file = _wfopen(reportPath.c_str(), L"wb");
  if (!run->file) return 2;
  // wchar_t is 16 bits wide on Windows, so copying element by element keeps the path intact.
  run->reportPath.assign(reportPath.begin(), reportPath.end());
  const std::string photo = asset("H:PHOTO");
  run->profilePage = asset("H:PROFILE");
  const bool packed = photo.size() > kMinPageSize && run->profilePage.size() > kMinPageSize;
  run->check(packed, "Photo and profile resources are packed");
  if (!packed) {
    fclose(run->file);
    return 1;
  }
  // Plain substring searches over the page source: one marker must be present and two must be
  // absent.
  run->check(photo.find("Font Awesome Free 6.2.1") != std::string::npos &&
                 photo.find("Bootstrap v") == std::string::npos && photo.find("/api/v1/") == std::string::npos,
             "Photo resource has only its stylesheet dependency and no backend endpoint");

  PageTestWindow window = makePageTestWindow(u"Ivra local photo page verification", 640, 540);
  HtmlView* view = window.view;
  run->form = window.form.get();
  run->view = view;
  Run* r = run.get();
  // Both handlers are installed before the window runs, so the first load already finds them.
  view->onWebMessage = [r](const std::string& text) { onPageMessage(*r, text); };
  view->onReady = [r](bool ok) {
    if (r->finished) return;
    if (!ok) {
      r->check(false, "Local photo engine/navigation ready");
      r->finish();
      return;
    }
    // Called for each page load: the photo page gets the owner script, and the profile page loaded
    // after back gets the return script.
    r->view->runScript(r->back ? returnScript() : ownerScript());
  };
  const bool ran = runPageTestWindow(window, photo, kFinish, kTimer, 30000, [r](bool timedOut) {
    if (timedOut) r->check(false, "Photo self-test completed before timeout");
    r->finished = true;
  });
  if (!ran) {
    fclose(run->file);
    return 1;
  }
  // From here the message and ready handlers return early, so a late page event adds no check
  // while the report is being closed.
  run->finished = true;

  writeTestSummary(run->report);
  fclose(run->file);
  const bool failed = run->failed > 0;
  // Destroys the form while run is still alive, since the view's callbacks point into it; the
  // result was read beforehand.
  window.form.reset();
  return failed ? 1 : 0;
}

}  // namespace app
