// The notification toast: one process-wide form, shown without activation, half transparent and
// topmost, ended by its own timer 1 through a posted task (never from inside its own messages).
#include <windows.h>

#include <memory>
#include <string>

#include "core/net_client.h"
#include "shell/dialogs.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/panels.h"

namespace vcl {
namespace {

// Keeps at most one toast form in a function-level static and replaces it whenever a new text is
// shown. showToast sizes, centres and shows the form, then hands it to that shared slot. The timer
// handler only posts the closing, matched by serial number. The shared state has no lock, so calls
// belong on the UI thread.
constexpr UINT_PTR kToastTimer = 1;
constexpr UINT kToastMilliseconds = 2500;
constexpr BYTE kToastAlpha = 190;

struct Toast {
  std::unique_ptr<Form> form;
  unsigned serial = 0;  // tells a posted end from the toast that replaced its own
};

Toast& toast() {
  static Toast t;
  return t;
}

void snapshotIfAsked(Form& form) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"IVRA_TOAST_SNAP", path, MAX_PATH);
  // Zero means unset or empty; MAX_PATH or more means the path did not fit the buffer.
  if (n == 0 || n >= MAX_PATH) return;
  form.snapshot(std::u16string(path, path + n));
}

}  // namespace

Form* currentToast() { return toast().form.get(); }

void closeToast() {
  Toast& t = toast();
  if (!t.form) return;
  if (t.form->hwnd) KillTimer(t.form->hwnd, kToastTimer);
  t.form.reset();
}

void showToast(const std::u16string& text) {
  installControlClasses();
  closeToast();
  auto form = std::make_unique<Form>();
  if (!form->loadFromPack("TFRMNOTIFICATION", nullptr)) return;
  if (Label* label = form->findLabel("lblN")) {
    label->AutoSize = true;
    label->setText(text);
    // The form only grows: a label at 20 that is 300 wide needs 344, leaving 24 to its right.
    const int wanted = label->left() + label->width() + 24;
    if (wanted > form->width()) form->setClientSize(wanted, form->height());
  }
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  form->place(work.left + ((work.right - work.left) - form->width()) / 2,
              work.top + ((work.bottom - work.top) - form->height()) / 2, form->width(), form->height());
  const unsigned serial = ++toast().serial;
  Form* raw = form.get();
  // The raw pointer stays valid when ownership moves to the shared slot, since the form itself
  // does not move.
  form->onMessage = [raw, serial](unsigned msg, WParam wParam, LParam, LResult& result) {
    if (msg != WM_TIMER || wParam != kToastTimer) return false;
    KillTimer(raw->hwnd, kToastTimer);
    net::postToUi([serial] {
      // If toast 5 replaces toast 4 before this task runs, 5 differs from 4 and the new toast
      // stays.
      if (toast().serial == serial) closeToast();
    });
    result = 0;
    return true;
  };
  form->show(SW_SHOWNOACTIVATE);
  if (HWND h = form->hwnd) {
    // The layered style must be set before the alpha call can work; 190 of 255 is about 75%
    // opaque.
    SetWindowLongW(h, GWL_EXSTYLE, GetWindowLongW(h, GWL_EXSTYLE) | WS_EX_LAYERED | WS_EX_TOOLWINDOW);
    SetLayeredWindowAttributes(h, 0, kToastAlpha, LWA_ALPHA);
    SetWindowPos(h, HWND_TOPMOST, form->left(), form->top(), 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    SetTimer(h, kToastTimer, kToastMilliseconds, nullptr);
  }
  snapshotIfAsked(*form);
  toast().form = std::move(form);
}

}  // namespace vcl
