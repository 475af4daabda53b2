// app::HtmlView: a native control that shows one HTML document, the page text its owner hands it,
// under a fixed virtual origin in an embedded browser (the engine of browser/), and answers
// every request of the page from that text, the asset pack or its table of local files. Towards
// its owner it reports readiness, the string messages the page posts and the function keys
// pressed in it; it runs scripts, copies the page's selection and photographs the page.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "browser/html_range.h"
#include "toolkit/native.h"

namespace browser {
class Environment;
class View;
}  // namespace browser

namespace vcl {
struct Bitmap;
}

namespace app {

class HtmlView : public vcl::Native {
 public:
  // Shared between the view and every pending browser callback, which holds it weakly.
  struct State {
    HtmlView* owner = nullptr;  // null once the view is destroyed: callbacks then do nothing
    bool ready = false;         // the last navigation of the page completed
    long errorCode = 0;
    const char* stage = "initialization";
    std::string pageHtml;
    std::map<std::u16string, std::u16string> localFiles;  // full request URL -> file path
    // Answers kept in memory: full request URL (UTF-8) -> content type and bytes.
    std::map<std::string, std::pair<std::string, std::string>> memoryFiles;
    std::shared_ptr<browser::Environment> environment;
    std::shared_ptr<browser::View> view;
  };

  std::shared_ptr<State> state;
  std::function<void(bool ok)> onReady;
  std::function<void(const std::string& message)> onWebMessage;
  std::function<bool(int virtualKey)> onKey;

  HtmlView();
  ~HtmlView() override;

  void setPage(const std::string& html);
  // Serves the bytes at that full URL under the page origin until cleared; the type must be a
  // plain MIME type. clearMemoryFiles wipes what was kept.
  void setMemoryFile(const std::string& url, const std::string& contentType, std::string bytes);
  void clearMemoryFiles();
  void runScript(const std::string& script);
  void runScriptWithResult(const std::string& script, std::function<void(bool ok)> done);
  void copySelection(std::function<void(bool ok)> done);
  void capturePng(const std::u16string& path, std::function<void(bool ok)> done);
  // Messages to the page's chrome.webview "message" listeners: a JSON value, or a string.
  void postMessageJson(const std::string& json);
  void postMessageString(const std::string& text);
  // "<stage> 0x%08lX".
  std::string errorText() const;

  static RangeAnswer serveRange(const uint8_t* bytes, uint64_t size, std::string_view contentTypeLine,
                                std::string_view cacheValue, std::string_view rangeHeader) {
    return app::serveRange(bytes, size, contentTypeLine, cacheValue, rangeHeader);
  }
  // Appends one line for a failed browser process to Diagnostics\webview-events.log.
  static void logProcessFailure(int kind, int reason, long exitCode);

  void createWindow() override;
  void syncWindow() override;
  bool acceptsMouse() override { return true; }

  // The host window's side (html_view_host_win32.cpp).
  struct Host;
  std::unique_ptr<Host> host;

 private:
  void fail(const char* stage, long code);
  void environmentReady(long code, std::shared_ptr<browser::Environment> env);
  void controllerReady(long code, std::shared_ptr<browser::View> view);
  void installHandlers();
};

}  // namespace app

namespace vcl {
// A new browser view as the last child of the parent (callers anchor it themselves).
app::HtmlView* addHtmlView(Ctl* parent, int left, int top, int width, int height);
}  // namespace vcl
