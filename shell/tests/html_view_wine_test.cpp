// app::HtmlView under Wine with Debian's Chromium: a view inside a form shows the fixture page of
// its pack, exchanges messages both ways, runs scripts, serves a pack picture and a range
// request, refuses navigation elsewhere, forwards mouse and keys (function keys to the owner),
// paints the page into the form, copies to the clipboard and captures a PNG of the page; views
// share environments as long as the first lives; a missing browser fails the documented way; the
// failure log and the local page verification; the view leaves COM to its owner.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/text_win32.h"
#include "browser/html_page_rules.h"
#include "core/settings_win32.h"
#include "core/tests/ui_pump_win32.h"
#include "graphics/bitmap.h"
#include "resources/asset_pack.h"
#include "shell/html_selftest.h"
#include "shell/html_view.h"
#include "shell/html_view_host_win32.h"
#include "toolkit/form.h"

namespace {

std::wstring tempDir(const wchar_t* name) {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  // Wine's process ids repeat from run to run: the tick count keeps folders apart.
  std::wstring dir =
      std::wstring(base) + name + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

std::string fixturePage() {
  size_t size = 0;
  const uint8_t* p = vcl::findAsset("H:BROWSER_FIXTURE", &size);
  return p ? std::string(reinterpret_cast<const char*>(p), size) : std::string();
}

std::string readAll(const std::wstring& path) {
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return "";
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

// The colour of a form pixel in a PNG decoded with GDI+ (0x00BBGGRR), or -1.
long pixelOf(const std::string& png, int x, int y) {
  vcl::Bitmap* b = vcl::decodeImage(reinterpret_cast<const uint8_t*>(png.data()), png.size(), false, 0);
  if (!b) return -1;
  long c = -1;
  if (x < b->width && y < b->height) {
    uint32_t argb = b->pixels()[size_t(y) * size_t(b->width) + size_t(x)];
    c = long(((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16));
  }
  vcl::deleteBitmap(b);
  return c;
}

bool closeTo(long color, int r, int g, int b) {
  if (color < 0) return false;
  auto d = [](int a, int e) { return a > e ? a - e : e - a; };
  return d(int(color & 0xFF), r) < 12 && d(int((color >> 8) & 0xFF), g) < 12 && d(int((color >> 16) & 0xFF), b) < 12;
}

class HtmlViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableW(L"IVRA_WEBVIEW_RUNTIME", nullptr);
    form = std::make_unique<vcl::Form>();
    form->initBlank(u"Browser host test", 640, 480, vcl::FormBorderStyle::Single, {});
  }
  void TearDown() override {
    form.reset();
    SetEnvironmentVariableW(L"IVRA_WEBVIEW_RUNTIME", nullptr);
  }

  app::HtmlView* addView(int left = 0, int top = 0, int width = 640, int height = 480) {
    app::HtmlView* v = vcl::addHtmlView(form.get(), left, top, width, height);
    v->Anchors = vcl::Anchor::Left | vcl::Anchor::Top | vcl::Anchor::Right | vcl::Anchor::Bottom;
    v->onReady = [this](bool ok) { readies.push_back(ok); };
    v->onWebMessage = [this](const std::string& m) { messages.push_back(m); };
    return v;
  }
  void showForm() {
    ASSERT_TRUE(form->createWindow(nullptr));
    form->realignTree();
    form->realizeTree();
    form->show(SW_SHOWNOACTIVATE);
  }
  bool has(const std::string& m) {
    for (const std::string& x : messages)
      if (x == m) return true;
    return false;
  }
  bool waitFor(const std::string& m, DWORD ms = 15000) {
    return uipump::until([&] { return has(m); }, ms);
  }
  bool script(app::HtmlView* v, const std::string& s) {
    bool done = false, ok = false;
    v->runScriptWithResult(s, [&](bool r) {
      done = true;
      ok = r;
    });
    EXPECT_TRUE(uipump::until([&] { return done; }, 10000)) << s;
    return ok;
  }

  std::unique_ptr<vcl::Form> form;
  std::vector<bool> readies;
  std::vector<std::string> messages;
};

TEST_F(HtmlViewTest, FixturePageTalksServesAndIsPainted) {
  const std::string page = fixturePage();
  ASSERT_FALSE(page.empty());
  app::HtmlView* view = addView();
  view->setPage(page);
  // Before the browser exists: scripts, copies and captures report failure.
  bool copied = true, captured = true, ran = true;
  view->copySelection([&](bool ok) { copied = ok; });
  view->capturePng(u"C:\\never.png", [&](bool ok) { captured = ok; });
  view->runScriptWithResult("1", [&](bool ok) { ran = ok; });
  EXPECT_FALSE(copied);
  EXPECT_FALSE(captured);
  EXPECT_FALSE(ran);

  showForm();
  ASSERT_TRUE(uipump::until([&] { return !readies.empty(); }, 60000)) << view->errorText();
  ASSERT_TRUE(readies[0]) << view->errorText();

  // Page to host: strings only.
  ASSERT_TRUE(waitFor("hello"));
  for (const std::string& m : messages) EXPECT_EQ(m.find("json"), std::string::npos) << m;
  // The pack picture, the range request, and nothing from outside.
  EXPECT_TRUE(waitFor("pic:48"));
  EXPECT_TRUE(waitFor("range:206:bytes 0-99/1000:100"));
  EXPECT_TRUE(waitFor("outside:blocked"));

  // Host to page, both ways back.
  view->postMessageString("ping");
  EXPECT_TRUE(waitFor("echo:ping"));
  view->postMessageJson("{\"n\":[1,\"two\"]}");
  EXPECT_TRUE(waitFor("echo:{\"n\":[1,\"two\"]}"));
  EXPECT_TRUE(script(view, "document.title === 'Browser fixture'"));
  EXPECT_FALSE(script(view, "throw new Error('no')"));
  view->runScript("chrome.webview.postMessage('from runScript')");
  EXPECT_TRUE(waitFor("from runScript"));

  // A navigation elsewhere is refused: the page stays and is not reloaded.
  const size_t readyCount = readies.size();
  view->runScript("location.href = 'https://example.com/'");
  view->runScript("location.href = location.href + '?x=1'");
  uipump::run(700);
  EXPECT_TRUE(script(view, "location.href === 'https://app.ivra.invalid/profile' && !!document.getElementById('b')"));
  EXPECT_EQ(readies.size(), readyCount);

  // Mouse: a click on the button; keys: F5 reaches the owner first, the page when the owner lets
  // it through; with Ctrl held it is not the owner's.
  HWND host = view->hwnd;
  ASSERT_TRUE(host);
  uipump::until([&] { return view->host->framesShown > 0; }, 10000);
  SendMessageW(host, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 220));
  SendMessageW(host, WM_LBUTTONUP, 0, MAKELPARAM(60, 220));
  EXPECT_TRUE(waitFor("clicked:1"));
  POINT wheelAt{100, 100};
  ClientToScreen(host, &wheelAt);
  SendMessageW(host, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(wheelAt.x, wheelAt.y));
  EXPECT_TRUE(waitFor("wheel:1"));
  std::vector<int> ownerKeys;
  bool swallow = true;
  view->onKey = [&](int vk) {
    ownerKeys.push_back(vk);
    return swallow;
  };
  SendMessageW(host, WM_KEYDOWN, VK_F5, 1);
  SendMessageW(host, WM_KEYUP, VK_F5, 1);
  swallow = false;
  SendMessageW(host, WM_KEYDOWN, VK_F6, 1);
  SendMessageW(host, WM_KEYUP, VK_F6, 1);
  SendMessageW(host, WM_KEYDOWN, 0x7C, 1);  // F13
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  SendMessageW(host, WM_KEYDOWN, VK_F7, 1);
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
  SendMessageW(host, WM_KEYDOWN, 'A', 1);
  SendMessageW(host, WM_CHAR, 'a', 1);
  EXPECT_TRUE(waitFor("key:F6"));
  EXPECT_TRUE(waitFor("key:F7"));
  EXPECT_TRUE(waitFor("key:a"));
  EXPECT_EQ(ownerKeys, (std::vector<int>{VK_F5, VK_F6}));
  EXPECT_FALSE(has("key:F5"));

  // Copying the selection lands on the clipboard.
  ASSERT_TRUE(script(view, "getSelection().selectAllChildren(document.getElementById('t')), true"));
  bool copyDone = false;
  copied = false;
  view->copySelection([&](bool ok) {
    copyDone = true;
    copied = ok;
  });
  ASSERT_TRUE(uipump::until([&] { return copyDone; }, 10000));
  EXPECT_TRUE(copied);
  std::wstring clip;
  uipump::until(
      [&] {
        if (!OpenClipboard(nullptr)) return false;
        if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
          if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
            clip = p;
            GlobalUnlock(h);
          }
        }
        CloseClipboard();
        return clip == L"Selectable fixture text";
      },
      5000);
  EXPECT_EQ(app::wideToUtf8(clip), "Selectable fixture text");

  // The capture shows the page (its background), and so does the form's own snapshot.
  const std::wstring dir = tempDir(L"ivra-htmlview-");
  const std::wstring png = dir + L"\\page.png";
  bool captureDone = false;
  captured = false;
  view->capturePng(app::fromWide(png), [&](bool ok) {
    captureDone = true;
    captured = ok;
  });
  ASSERT_TRUE(uipump::until([&] { return captureDone; }, 10000));
  EXPECT_TRUE(captured);
  std::string bytes = readAll(png);
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_TRUE(closeTo(pixelOf(bytes, 600, 400), 0xdd, 0xee, 0xff)) << std::hex << pixelOf(bytes, 600, 400);
  EXPECT_TRUE(closeTo(pixelOf(bytes, 310, 60), 0xff, 0xff, 0xff) || closeTo(pixelOf(bytes, 310, 60), 0x2a, 0x7f, 0x3f));

  uipump::run(300);
  const std::wstring snap = dir + L"\\form.png";
  ASSERT_TRUE(form->snapshot(app::fromWide(snap)));
  std::string formPng = readAll(snap);
  EXPECT_TRUE(closeTo(pixelOf(formPng, 600, 400), 0xdd, 0xee, 0xff)) << std::hex << pixelOf(formPng, 600, 400);
  std::filesystem::remove_all(dir);
}

TEST_F(HtmlViewTest, EnvironmentIsSharedWhileItsMakerLives) {
  app::HtmlView* first = addView(0, 0, 320, 240);
  first->setPage(fixturePage());
  showForm();
  ASSERT_TRUE(uipump::until([&] { return readies.size() >= 1; }, 60000)) << first->errorText();
  app::HtmlView* second = addView(320, 0, 320, 240);
  second->setPage(fixturePage());
  second->realizeWindow();
  ASSERT_TRUE(uipump::until([&] { return readies.size() >= 2; }, 30000)) << second->errorText();
  ASSERT_TRUE(first->state->environment);
  EXPECT_EQ(first->state->environment, second->state->environment);

  // Once the first view is gone, a new view makes an environment of its own.
  auto remembered = first->state->environment;
  form->children.erase(form->children.begin());
  readies.clear();
  app::HtmlView* third = addView(0, 240, 320, 240);
  third->setPage(fixturePage());
  third->realizeWindow();
  ASSERT_TRUE(uipump::until([&] { return !readies.empty(); }, 30000)) << third->errorText();
  EXPECT_TRUE(readies[0]);
  EXPECT_NE(third->state->environment, second->state->environment);
  EXPECT_EQ(second->state->environment, remembered);
}

TEST_F(HtmlViewTest, MissingBrowserFailsLikeAMissingRuntime) {
  SetEnvironmentVariableW(L"IVRA_WEBVIEW_RUNTIME", L"C:\\no-such-browser");
  const std::wstring log = app::dataDir() + L"\\Diagnostics\\webview-events.log";
  DeleteFileW(log.c_str());
  app::HtmlView* view = addView();
  view->setPage(fixturePage());
  showForm();
  ASSERT_TRUE(uipump::until([&] { return !readies.empty(); }, 10000));
  EXPECT_FALSE(readies[0]);
  EXPECT_EQ(view->errorText(), "environment creation 0x80070002");
  EXPECT_EQ(GetFileAttributesW(log.c_str()), INVALID_FILE_ATTRIBUTES);
  bool ran = true;
  view->runScriptWithResult("1", [&](bool ok) { ran = ok; });
  EXPECT_FALSE(ran);
}

// The engine talks to the browser over a socket and needs no COM: a working view leaves the
// thread's apartment to its owner, who may still enter either kind.
TEST_F(HtmlViewTest, LeavesTheComApartmentToItsOwner) {
  app::HtmlView* view = addView();
  view->setPage(fixturePage());
  showForm();
  ASSERT_TRUE(uipump::until([&] { return !readies.empty(); }, 60000)) << view->errorText();
  ASSERT_TRUE(readies[0]) << view->errorText();
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  EXPECT_EQ(hr, S_OK) << std::hex << hr;
  if (SUCCEEDED(hr)) CoUninitialize();
}

TEST(HtmlViewLog, AppendsAndTruncates) {
  const std::wstring log = app::dataDir() + L"\\Diagnostics\\webview-events.log";
  DeleteFileW(log.c_str());
  app::HtmlView::logProcessFailure(1, 3, -1073741819L);
  app::HtmlView::logProcessFailure(0, 0, 0);
  std::string text = readAll(log);
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_NE(text.find("Z kind=1 reason=3 exit=-1073741819 freeRamMB="), std::string::npos) << text;
  EXPECT_NE(text.find("Z kind=0 reason=0 exit=0 freeRamMB="), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

  // Past 128 KiB the log starts again with the new line.
  FILE* f = _wfopen(log.c_str(), L"ab");
  ASSERT_TRUE(f);
  std::string filler(131072, 'x');
  fwrite(filler.data(), 1, filler.size(), f);
  fclose(f);
  app::HtmlView::logProcessFailure(9, 0, 0);
  text = readAll(log);
  EXPECT_EQ(text.find("kind=9"), 21u) << text.substr(0, 60);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST(HtmlSelfTest, LocalPageBridgeAndCapture) {
  const std::wstring dir = tempDir(L"ivra-htmlself-");
  const std::wstring report = dir + L"\\report.txt";
  EXPECT_EQ(app::runHtmlSelfTest(app::fromWide(report), false), 0) << readAll(report);
  EXPECT_EQ(readAll(report), "PASS Local-only script bridge\nPASS Engine PNG capture\n");
  EXPECT_EQ(readAll(report + L".png").substr(0, 4), "\x89PNG");

  // The fixture pack has no profile page.
  EXPECT_EQ(app::runHtmlSelfTest(app::fromWide(report), true), 1);
  EXPECT_EQ(readAll(report), "FAIL missing profile template\n");
  EXPECT_EQ(app::runHtmlSelfTest(u"Z:\\no\\such\\folder\\report.txt", false), 2);

  SetEnvironmentVariableW(L"IVRA_WEBVIEW_RUNTIME", L"C:\\no-such-browser");
  EXPECT_EQ(app::runHtmlSelfTest(app::fromWide(report), false), 1);
  SetEnvironmentVariableW(L"IVRA_WEBVIEW_RUNTIME", nullptr);
  EXPECT_EQ(readAll(report),
            "FAIL WebView2 environment creation 0x80070002\nFAIL Local-only script bridge\nFAIL Engine PNG capture\n");
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A data directory of the test's own: browser profiles and the failure log.
  const std::wstring data = tempDir(L"ivra-htmlview-data-");
  SetEnvironmentVariableW(L"IVRA_DATA_DIR", data.c_str());
  if (!vcl::loadAssetPack()) return 3;
  vcl::startGraphics();
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(data, ec);
  return rc;
}
