// The window of a self-test that checks a page in the browser: a blank form with a browser view
// over all of it, run modally until the test posts its finish message or its time runs out.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/html_view.h"
#include "toolkit/form.h"

namespace app {

struct PageTestWindow {
  std::unique_ptr<vcl::Form> form;
  HtmlView* view = nullptr;  // owned by the form
};

// A blank form of the client size, captioned, with the view anchored to every edge.
PageTestWindow makePageTestWindow(const std::u16string& caption, int width, int height);

// Sets the page and runs the window modally until finishMessage is posted to it or timeoutMs have
// passed on timer timerId; onEnd runs once as the run ends (true on the time-out). The view's and
// the form's handlers are cleared afterwards. False when the window cannot be made (the view's
// handlers cleared too).
bool runPageTestWindow(PageTestWindow& window, const std::string& page, unsigned finishMessage, unsigned timerId,
                       unsigned timeoutMs, std::function<void(bool timedOut)> onEnd);

}  // namespace app
