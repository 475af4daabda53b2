/*
 * Builds a form filled by a browser view and runs it modally, ending on the finish message or the
 * timer, whichever is handled first.
 */
#include "shell/page_test_window_win32.h"

#include <windows.h>

namespace app {

PageTestWindow makePageTestWindow(const std::u16string& caption, int width, int height) {
  PageTestWindow w;
  w.form = std::make_unique<vcl::Form>();
  w.form->initBlank(caption, width, height, vcl::FormBorderStyle::Single, {});
  w.view = vcl::addHtmlView(w.form.get(), 0, 0, width, height);
  w.view->Anchors = vcl::Anchor::Left | vcl::Anchor::Top | vcl::Anchor::Right | vcl::Anchor::Bottom;
  return w;
}

bool runPageTestWindow(PageTestWindow& w, const std::string& page, unsigned finishMessage, unsigned timerId,
                       unsigned timeoutMs, std::function<void(bool timedOut)> onEnd) {
  vcl::Form& form = *w.form;
  // The other event may still arrive while the loop winds down; it then finds this flag set and is
  // passed on, so onEnd runs once.
  bool ended = false;
  form.onMessage = [&](unsigned msg, vcl::WParam wParam, vcl::LParam, vcl::LResult& result) {
    const bool timedOut = msg == WM_TIMER && wParam == timerId;
    if ((msg != finishMessage && !timedOut) || ended) return false;
    ended = true;
    if (onEnd) onEnd(timedOut);
    KillTimer(form.hwnd, timerId);
    form.endModal(0);
    result = 0;
    return true;
  };
  w.view->setPage(page);
  const bool made = form.createWindow(nullptr);
  if (made) {
    form.realignTree();
    form.realizeTree();
    form.setTimer(timerId, timeoutMs);
    form.showModal(nullptr);
  }
  w.view->onReady = nullptr;
  w.view->onWebMessage = nullptr;
  // The handler holds references to ended, onEnd and the ids of this call, so it must not stay on
  // the form after the return.
  form.onMessage = nullptr;
  return made;
}

}  // namespace app
