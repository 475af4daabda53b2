// The message loop and modal forms: nested loops per modal form, owners that stay enabled, the
// stack of running modal forms, and ending all modal forms over a window.
#pragma once

#include <string>
#include <vector>

#include "graphics/win_handles.h"

namespace vcl {

class Form;

std::vector<Form*>& modalStack();
void leaveModalStack(Form* form);

void runMessageLoop();
void pumpPendingMessages();
void setOwnerStaysEnabled(HWND window, bool on);
bool isExemptOwner(HWND window);
// Ends every modal form whose owner chain reaches the window and cancels the system dialogs
// (message boxes, file and colour dialogs) owned by it.
void closeModalsOwnedBy(HWND window);
Form* findModalForm(const std::string& resourceName, HWND owner);

}  // namespace vcl
