#include <windows.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "toolkit/form.h"
#include "toolkit/modal.h"

namespace vcl {
namespace {

std::set<HWND>& exemptOwners() {
  static std::set<HWND> owners;
  return owners;
}

bool ownerChainReaches(HWND start, HWND target) {
  HWND w = start;
  for (int i = 0; i < 16 && w; ++i) {
    if (w == target) return true;
    HWND next = GetWindow(w, GW_OWNER);
    if (!next) next = GetParent(w);
    w = next;
  }
  return false;
}

// The system's dialogs (message boxes, file and colour dialogs: class "#32770") of this thread
// whose owner chain reaches the window.
struct OwnedDialogs {
  HWND window;
  std::vector<HWND> found;
};

BOOL CALLBACK collectOwnedDialog(HWND w, LPARAM param) {
  auto* d = reinterpret_cast<OwnedDialogs*>(param);
  wchar_t cls[8] = {};
  if (w != d->window && GetClassNameW(w, cls, 8) && std::wstring_view(cls) == L"#32770" &&
      ownerChainReaches(GetWindow(w, GW_OWNER), d->window))
    d->found.push_back(w);
  return TRUE;
}

}  // namespace

std::vector<Form*>& modalStack() {
  static std::vector<Form*> stack;
  return stack;
}

void leaveModalStack(Form* form) {
  auto& s = modalStack();
  s.erase(std::remove(s.begin(), s.end(), form), s.end());
}

void runMessageLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void pumpPendingMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(int(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void setOwnerStaysEnabled(HWND window, bool on) {
  if (!window) return;
  if (on) {
    exemptOwners().insert(window);
  } else {
    exemptOwners().erase(window);
  }
  if (Form* f = Form::fromWindow(window)) f->ownerStaysEnabled = on;
}

bool isExemptOwner(HWND window) {
  if (!window) return false;
  if (exemptOwners().count(window)) return true;
  Form* f = Form::fromWindow(window);
  return f && f->ownerStaysEnabled;
}

int Form::showModal(HWND owner) {
  if (!hwnd || !IsWindow(hwnd)) return 0;
  if (!owner) owner = GetActiveWindow();
  if (owner == hwnd) owner = nullptr;
  bool exempt = isExemptOwner(owner);
  bool disabledOwner = false;
  if (owner && (forceOwnerDisable || !exempt)) {
    EnableWindow(owner, FALSE);
    disabledOwner = true;
  }
  modalOwner = owner;
  modalStack().push_back(this);
  modalRunning = true;
  modalResult = 0;
  if (Position == FormPosition::OwnerCenter && owner) {
    centerOver(owner);
  } else if (Position == FormPosition::ScreenCenter) {
    centerOver(nullptr);
  }
  show(SW_SHOW);
  if (hwnd) SetForegroundWindow(hwnd);
  MSG msg;
  while (modalRunning) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(int(msg.wParam));
      break;
    }
    if (got == -1) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  leaveModalStack(this);
  if (disabledOwner) {
    EnableWindow(owner, TRUE);
    SetForegroundWindow(owner);
  } else if (owner && hwnd && GetForegroundWindow() == hwnd) {
    SetForegroundWindow(owner);
  }
  if (hwnd) ShowWindow(hwnd, SW_HIDE);
  return modalResult;
}

void Form::endModal(int result) {
  modalResult = result;
  modalRunning = false;
  hide();
}

void closeModalsOwnedBy(HWND window) {
  std::vector<Form*> copy = modalStack();
  for (Form* f : copy) {
    if (f->modalOwner && ownerChainReaches(f->modalOwner, window)) f->endModal(0);
  }
  // The system's own dialogs run loops of their own: cancelled as their Cancel button would.
  if (window) {
    OwnedDialogs dialogs{window, {}};
    EnumThreadWindows(GetCurrentThreadId(), collectOwnedDialog, reinterpret_cast<LPARAM>(&dialogs));
    for (HWND d : dialogs.found) PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
  }
  PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
}

Form* findModalForm(const std::string& resourceName, HWND owner) {
  for (Form* f : modalStack()) {
    if (f->resourceName != resourceName) continue;
    if (owner && f->modalOwner != owner) continue;
    if (f->hwnd && IsWindowVisible(f->hwnd)) return f;
  }
  return nullptr;
}

}  // namespace vcl
