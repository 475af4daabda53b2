// The modal dialogs on "TFRMALERT": message, Yes/No and text input; the glossy-button clone.
#include <windows.h>

#include <string>

#include "resources/language.h"
#include "shell/dialogs.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace vcl {
namespace {

// Pixels between two neighbouring buttons.
constexpr int kGap = 8;

// The button left of the template, ending the loop with result.
GlossyBtn* addButtonLeftOf(Form& form, GlossyBtn* cancel, const std::u16string& caption, int result) {
  // Without the bar or the template no button is added, and the dialog runs on with what it has.
  Ctl* bar = form.findByName("btnbar");
  if (!cancel || !bar) return nullptr;
  // The clone is as wide as the template, so for a template at 200 with width 80 it starts at 112
  // and ends at 192, kGap short of it.
  GlossyBtn* button = cloneGlossyButton(cancel, bar, cancel->left() - cancel->width() - kGap, caption);
  button->onClick = [&form, result](Ctl*) { form.endModal(result); };
  return button;
}

// Enter and Escape pressed while the message has the focus act as they do on the form.
void keysOfMessageToForm(Form& form) {
  Edit* messageMemo = form.findEdit("mmoMsg");
  if (!messageMemo) return;
  // form.onFormKeyDown is looked up at each key press, not copied here, so a handler set or
  // replaced later is the one used. Other keys return false.
  messageMemo->onKeyDown = [&form](Ctl*, int key) {
    return (key == VK_RETURN || key == VK_ESCAPE) && form.onFormKeyDown && form.onFormKeyDown(key);
  };
}

}  // namespace

// Makes a second button with the template's size, top and look, but its own left and caption.
// Handlers are not copied: the caller sets onClick. A new appearance field of GlossyBtn must be
// added to this list, or clones will differ from their template.
GlossyBtn* cloneGlossyButton(GlossyBtn* templateButton, Ctl* parent, int left, const std::u16string& caption) {
  if (!templateButton || !parent) return nullptr;
  GlossyBtn* button =
      addGlossyBtn(parent, left, templateButton->top(), templateButton->width(), templateButton->height());
  button->className = templateButton->className;
  button->Color = templateButton->Color;
  button->ColorFrame = templateButton->ColorFrame;
  button->ColorDown = templateButton->ColorDown;
  button->ColorFocused = templateButton->ColorFocused;
  button->ColorShadow = templateButton->ColorShadow;
  button->ColorDisabled = templateButton->ColorDisabled;
  button->disabledTextColor = templateButton->disabledTextColor;
  button->disabledFaceColor = templateButton->disabledFaceColor;
  button->solidFace = templateButton->solidFace;
  button->Glossy = templateButton->Glossy;
  button->Flat = templateButton->Flat;
  button->SingleBorder = templateButton->SingleBorder;
  button->DuoStyle = templateButton->DuoStyle;
  button->AltRender = templateButton->AltRender;
  button->AltFocus = templateButton->AltFocus;
  button->Arrow = templateButton->Arrow;
  button->noShadow = templateButton->noShadow;
  button->ShadowStyle = templateButton->ShadowStyle;
  button->GlossyLevel = templateButton->GlossyLevel;
  button->LightHeight = templateButton->LightHeight;
  button->TextAlign = templateButton->TextAlign;
  button->images = templateButton->images;
  button->imagesName = templateButton->imagesName;
  button->ImageIdx = templateButton->ImageIdx;
  button->ImageOffset = templateButton->ImageOffset;
  button->ImageSpacing = templateButton->ImageSpacing;
  button->Font = templateButton->Font;
  button->ownFont = templateButton->ownFont;
  button->Anchors = templateButton->Anchors;
  // Fixed here rather than taken from the template, as the clone has just been given a Color of
  // its own.
  button->ParentColor = false;
  button->Caption = caption;
  // The fields were assigned directly after the button was made, so one repaint is requested at
  // the end.
  button->invalidate();
  return button;
}

// Common set-up of the three dialogs below, which then fill in the message, buttons and keys. When
// it returns false they return false too, which their callers cannot tell from a refusal by the
// user.
bool prepareAlertForm(Form& form, HWND owner, const std::u16string& title, AlertKind kind) {
  installControlClasses();
  if (!form.loadFromPack("TFRMALERT", owner)) return false;
  // The first toolkit form up the owner chain that wants to style its dialogs gets this one.
  for (HWND w = owner; w; w = GetWindow(w, GW_OWNER)) {
    // Owners that are not toolkit forms, or have no handler, are passed over and the walk goes on
    // upwards.
    Form* ownerForm = Form::fromWindow(w);
    if (ownerForm && ownerForm->onDialogOpened) {
      ownerForm->onDialogOpened(&form);
      break;
    }
  }
  if (Label* titleLabel = form.findLabel("lblTitle")) titleLabel->setText(u"Ivra");
  if (GlossyBtn* titleButton = form.findGlossyBtn("btnTitle")) titleButton->setCaption(title.empty() ? u"Ivra" : title);
  for (int i = 1; i <= 5; ++i) {
    // Builds the names "I1" to "I5". Only the icon whose number equals kind stays visible; a kind
    // outside 1 to 5 would hide them all.
    const char name[3] = {'I', char('0' + i), 0};
    if (Image* icon = form.findImage(name)) icon->setVisible(i == int(kind));
  }
  // White on the dark face of the OK button: the face is painted in its colour alone.
  if (GlossyBtn* ok = form.findGlossyBtn("btnCancel")) ok->solidFace = true;
  // The Arabic UI's messages start at the right; Arabic text is read right to left (the edit
  // turns that on for text with Arabic letters).
  if (Edit* messageMemo = form.findEdit("mmoMsg"); messageMemo && app::uiLanguage == 1) {
    messageMemo->Alignment = TextAlignment::Right;
    if (messageMemo->hwnd) {
      // An edit window that already exists holds its alignment in its style too. ES_CENTER is
      // cleared first because it shares the alignment bits with ES_RIGHT.
      const LONG style = GetWindowLongW(messageMemo->hwnd, GWL_STYLE);
      SetWindowLongW(messageMemo->hwnd, GWL_STYLE, (style & ~LONG(ES_CENTER)) | ES_RIGHT);
    }
  }
  Form* dialog = &form;
  // Closing gives 0, which none of the dialogs here counts as acceptance.
  if (Image* close = form.findImage("Image2")) close->onClick = [dialog](Ctl*) { dialog->endModal(0); };
  // Holds the pointer by value, so the handler stays usable after this function returns, as long
  // as the form lives.
  auto drag = [dialog](Ctl*, int, int, MouseButton button) {
    if (button == MouseButton::Left) dialog->beginDragMove();
  };
  if (Ctl* titleBar = form.findByName("pnlTT")) titleBar->onMouseDown = drag;
  if (Ctl* titleLabel = form.findByName("lblTitle")) titleLabel->onMouseDown = drag;
  return true;
}

// Returns true only for the second button. OK, Enter and Escape end with 1 and the close image
// with 0, so without a secondCaption the result is false however the dialog ends.
bool showMessageDialog(HWND owner, const std::u16string& message, const std::u16string& title,
                       const std::u16string& secondCaption, const std::function<void(Form*)>& customise) {
  Form form;
  if (!prepareAlertForm(form, owner, title, AlertKind::Message)) return false;
  if (Edit* messageMemo = form.findEdit("mmoMsg")) messageMemo->setText(message);
  // Runs before the button and key handlers are set, so changes it makes to the caption or click
  // of btnCancel, or to onFormKeyDown, are overwritten; changes to the message text remain.
  if (customise) customise(&form);
  GlossyBtn* cancel = form.findGlossyBtn("btnCancel");
  if (cancel) {
    cancel->setCaption(app::tr(u"OK"));
    cancel->onClick = [&form](Ctl*) { form.endModal(1); };
    if (!secondCaption.empty()) addButtonLeftOf(form, cancel, secondCaption, 2);
  }
  form.onFormKeyDown = [&form](int key) {
    if (key != VK_RETURN && key != VK_ESCAPE) return false;
    form.endModal(1);
    return true;
  };
  keysOfMessageToForm(form);
  return form.showModal(owner) == 2;
}

// Yes and Enter give true; No, Escape and the close image give false.
bool confirmYesNo(HWND owner, const std::u16string& message, const std::u16string& title) {
  Form form;
  if (!prepareAlertForm(form, owner, title, AlertKind::Question)) return false;
  if (Edit* messageMemo = form.findEdit("mmoMsg")) messageMemo->setText(message);
  GlossyBtn* cancel = form.findGlossyBtn("btnCancel");
  // The bar is checked first because without it the Yes button could not be added, and btnCancel
  // would be left as a lone No. The keys still answer in that case.
  if (cancel && form.findByName("btnbar")) {
    cancel->setCaption(app::tr(u"No"));
    cancel->onClick = [&form](Ctl*) { form.endModal(0); };
    addButtonLeftOf(form, cancel, app::tr(u"Yes"), 1);
  }
  form.onFormKeyDown = [&form](int key) {
    if (key == VK_RETURN) {
      form.endModal(1);
      return true;
    }
    if (key == VK_ESCAPE) {
      form.endModal(0);
      return true;
    }
    return false;
  };
  keysOfMessageToForm(form);
  return form.showModal(owner) == 1;
}

// text supplies the initial content and is overwritten only on acceptance; after cancelling or a
// failed load it keeps its old value.
bool inputBox(HWND owner, const std::u16string& title, const std::u16string& message, std::u16string& text) {
  Form form;
  if (!prepareAlertForm(form, owner, title, AlertKind::Question)) return false;
  if (Edit* messageMemo = form.findEdit("mmoMsg")) {
    messageMemo->setText(message);
    // Holds the message to a height of 36 so that it shares the form with the edit box added next.
    messageMemo->setBounds(messageMemo->left(), messageMemo->top(), messageMemo->width(), 36);
  }
  Edit* edit = addEdit(&form, 74, 102, 280, 22);
  // The limit, the initial text and the font are set before realizeWindow(), so that the window
  // starts out with them.
  edit->MaxLength = 140;
  edit->storedText = text;
  edit->Font.name = u"Tahoma";
  edit->Font.height = -12;
  edit->ownFont = true;
  edit->realizeWindow();
  GlossyBtn* cancel = form.findGlossyBtn("btnCancel");
  if (cancel && form.findByName("btnbar")) {
    cancel->setCaption(app::tr(u"OK"));
    cancel->onClick = [&form](Ctl*) { form.endModal(1); };
    addButtonLeftOf(form, cancel, app::tr(u"Cancel"), 0);
  }
  // This dialog sets no onFormKeyDown; Enter and Escape are caught by the edit box, which onShow
  // gives the focus. The callbacks refer to the local form, which outlives the modal loop.
  app::setDialogCloseHandler([&form] { form.endModal(1); }, [&form] { form.endModal(0); }, edit);
  form.onShow = [edit] {
    // Left to onShow because the form is not on screen before showModal().
    edit->setFocus();
    edit->selectAll();
  };
  if (form.showModal(owner) != 1) return false;
  // Read while form still exists, since the edit box belongs to it.
  text = edit->text();
  return true;
}

}  // namespace vcl

namespace app {

// Gives an already loaded form its drag areas, close image and Escape key; controls it lacks are
// skipped. It replaces onFormKeyDown, so a caller with its own key handling must set that
// afterwards.
void bindDialogTitleBar(vcl::Form* form, const std::string& closeImageName, const std::string& extraControlName) {
  if (!form) return;
  auto drag = [form](vcl::Ctl*, int, int, vcl::MouseButton button) {
    if (button == vcl::MouseButton::Left) form->beginDragMove();
  };
  for (const std::string& n : {std::string("pnlTT"), std::string("lblTitle"), extraControlName}) {
    // An empty extraControlName means there is no further drag area.
    if (n.empty()) continue;
    if (vcl::Ctl* c = form->findByName(n)) c->onMouseDown = drag;
  }
  if (vcl::Image* close = form->findImage(closeImageName)) {
    close->hoverColor = vcl::rgb(255, 205, 195);
    close->onClick = [form](vcl::Ctl*) { form->endModal(0); };
  }
  form->onFormKeyDown = [form](int key) {
    if (key != VK_ESCAPE) return false;
    form->endModal(0);
    return true;
  };
}

// Replaces the control's onKeyDown. Enter and Escape count as handled even when their callback is
// empty, and other keys return false. Whatever the callbacks refer to must live as long as the
// handler.
void setDialogCloseHandler(std::function<void()> accept, std::function<void()> cancel, vcl::Ctl* control) {
  if (!control) return;
  control->onKeyDown = [accept = std::move(accept), cancel = std::move(cancel)](vcl::Ctl*, int key) {
    if (key == VK_RETURN) {
      if (accept) accept();
      return true;
    }
    if (key == VK_ESCAPE) {
      if (cancel) cancel();
      return true;
    }
    return false;
  };
}

}  // namespace app
