// Reading the login dialog's state in the lobby's self-tests.
#pragma once

#include <windows.h>

#include <string>

#include "login/login_dialog_win32.h"
#include "toolkit/native_controls.h"

namespace app::login_probe {

inline int clientHeight(const LoginCtx& ctx) {
  RECT r{};
  if (ctx.form.hwnd) GetClientRect(ctx.form.hwnd, &r);
  return int(r.bottom);
}

inline std::u16string textOf(const vcl::Edit* e) { return e ? e->text() : std::u16string(); }
inline bool showing(const vcl::Ctl* c) { return c && c->isShowing(); }

}  // namespace app::login_probe
