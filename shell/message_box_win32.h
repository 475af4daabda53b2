// The task-dialog function behind vcl::messageBox, looked up once in comctl32; replaceable so that
// tests can take the MessageBoxW path.
#pragma once

#include <windows.h>
#include <commctrl.h>

namespace vcl {

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
// Null when comctl32 has no task dialogs.
TaskDialogIndirectFn& taskDialogFunction();

// The MessageBoxW flags of the UI language: right-to-left reading, right-aligned, in Arabic; none in
// English. Every message box of the program adds them.
UINT messageBoxLanguageFlags();

}  // namespace vcl
