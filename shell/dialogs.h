// The program's standard small windows: the notification toast, the system message box, and the
// modal dialogs on the pack form "TFRMALERT" (a message with an optional second button, a Yes/No
// question, a one-line text input); plus the title-bar and Enter/Escape wiring any dialog form
// uses. UI thread only; the modal ones run a nested loop and return when it ends.
#pragma once

#include <functional>
#include <string>

#include "graphics/win_handles.h"

namespace vcl {

class Ctl;
class Form;
class GlossyBtn;

// Shows the text for 2500 ms in the middle of the work area without taking the focus; a toast
// already shown is replaced. Nothing is shown when the pack has no "TFRMNOTIFICATION".
void showToast(const std::u16string& text);
// The toast now shown (null when none); for tests and for closing it early.
Form* currentToast();
void closeToast();

// A modal system message box with OK and the title "Ivra" (a task dialog where the system has one).
void messageBox(HWND owner, const std::u16string& text);

// The kinds of alert dialog; each number is the one of the form's icon shown ("I1" ... "I5").
enum class AlertKind { Message = 1, Question = 4 };

// Loads and prepares "TFRMALERT" for a dialog of that kind (a question also serves the input box).
bool prepareAlertForm(Form& form, HWND owner, const std::u16string& title, AlertKind kind);
// True when the second button was chosen.
bool showMessageDialog(HWND owner, const std::u16string& message, const std::u16string& title = {},
                       const std::u16string& secondCaption = {}, const std::function<void(Form*)>& customise = {});
// True for Yes. An empty title shows the product name.
bool confirmYesNo(HWND owner, const std::u16string& message, const std::u16string& title = {});
// True when confirmed; text then holds the entry (at most 140 characters).
bool inputBox(HWND owner, const std::u16string& title, const std::u16string& message, std::u16string& text);

// A glossy button like the template (class, colours, style, images, font, anchors) in the parent at
// left and the template's top and size, with ParentColor cleared and the caption.
GlossyBtn* cloneGlossyButton(GlossyBtn* templateButton, Ctl* parent, int left, const std::u16string& caption);

}  // namespace vcl

namespace app {

// "pnlTT", "lblTitle" and the extra control drag the window; the close image (hover colour
// RGB(255,205,195)) and Escape end the modal loop with 0. Missing controls are skipped.
void bindDialogTitleBar(vcl::Form* form, const std::string& closeImageName, const std::string& extraControlName);
// Enter runs accept and Escape cancel (each when set) on the control's keys, both reported handled.
void setDialogCloseHandler(std::function<void()> accept, std::function<void()> cancel, vcl::Ctl* control);

}  // namespace app
