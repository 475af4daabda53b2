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

constexpr int kGap = 8;

// The button left of the template, ending the loop with result.
GlossyBtn* addButtonLeftOf(Form& form, GlossyBtn* cancel, const std::u16string& caption, int result) {
  Ctl* bar = form.findByName("btnbar");
  if (!cancel || !bar) return nullptr;
  GlossyBtn* b = cloneGlossyButton(cancel, bar, cancel->left() - cancel->width() - kGap, caption);
  b->onClick = [&form, result](Ctl*) { form.endModal(result); };
  return b;
}

// Enter and Escape pressed while the message has the focus act as they do on the form.
void keysOfMessageToForm(Form& form) {
  Edit* m = form.findEdit("mmoMsg");
  if (!m) return;
  m->onKeyDown = [&form](Ctl*, int key) {
    return (key == VK_RETURN || key == VK_ESCAPE) && form.onFormKeyDown && form.onFormKeyDown(key);
  };
}

}  // namespace

GlossyBtn* cloneGlossyButton(GlossyBtn* t, Ctl* parent, int left, const std::u16string& caption) {
  if (!t || !parent) return nullptr;
  GlossyBtn* b = addGlossyBtn(parent, left, t->top(), t->width(), t->height());
  b->className = t->className;
  b->Color = t->Color;
  b->ColorFrame = t->ColorFrame;
  b->ColorDown = t->ColorDown;
  b->ColorFocused = t->ColorFocused;
  b->ColorShadow = t->ColorShadow;
  b->ColorDisabled = t->ColorDisabled;
  b->disabledTextColor = t->disabledTextColor;
  b->disabledFaceColor = t->disabledFaceColor;
  b->Glossy = t->Glossy;
  b->Flat = t->Flat;
  b->SingleBorder = t->SingleBorder;
  b->DuoStyle = t->DuoStyle;
  b->AltRender = t->AltRender;
  b->AltFocus = t->AltFocus;
  b->Arrow = t->Arrow;
  b->noShadow = t->noShadow;
  b->ShadowStyle = t->ShadowStyle;
  b->GlossyLevel = t->GlossyLevel;
  b->LightHeight = t->LightHeight;
  b->TextAlign = t->TextAlign;
  b->images = t->images;
  b->imagesName = t->imagesName;
  b->ImageIdx = t->ImageIdx;
  b->ImageOffset = t->ImageOffset;
  b->ImageSpacing = t->ImageSpacing;
  b->Font = t->Font;
  b->ownFont = t->ownFont;
  b->Anchors = t->Anchors;
  b->ParentColor = false;
  b->Caption = caption;
  b->invalidate();
  return b;
}

bool prepareAlertForm(Form& form, HWND owner, const std::u16string& title, AlertKind kind) {
  installControlClasses();
  if (!form.loadFromPack("TFRMALERT", owner)) return false;
  // The first toolkit form up the owner chain that wants to style its dialogs gets this one.
  for (HWND w = owner; w; w = GetWindow(w, GW_OWNER)) {
    Form* f = Form::fromWindow(w);
    if (f && f->onDialogOpened) {
      f->onDialogOpened(&form);
      break;
    }
  }
  if (Label* l = form.findLabel("lblTitle")) l->setText(u"Ivra");
  if (GlossyBtn* b = form.findGlossyBtn("btnTitle")) b->setCaption(title.empty() ? u"Ivra" : title);
  for (int i = 1; i <= 5; ++i) {
    const char name[3] = {'I', char('0' + i), 0};
    if (Image* icon = form.findImage(name)) icon->setVisible(i == int(kind));
  }
  Form* f = &form;
  if (Image* close = form.findImage("Image2")) close->onClick = [f](Ctl*) { f->endModal(0); };
  auto drag = [f](Ctl*, int, int, MouseButton button) {
    if (button == MouseButton::Left) f->beginDragMove();
  };
  if (Ctl* p = form.findByName("pnlTT")) p->onMouseDown = drag;
  if (Ctl* l = form.findByName("lblTitle")) l->onMouseDown = drag;
  return true;
}

bool showMessageDialog(HWND owner, const std::u16string& message, const std::u16string& title,
                       const std::u16string& secondCaption, const std::function<void(Form*)>& customise) {
  Form form;
  if (!prepareAlertForm(form, owner, title, AlertKind::Message)) return false;
  if (Edit* m = form.findEdit("mmoMsg")) m->setText(message);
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

bool confirmYesNo(HWND owner, const std::u16string& message) {
  Form form;
  if (!prepareAlertForm(form, owner, u"", AlertKind::Question)) return false;
  if (Edit* m = form.findEdit("mmoMsg")) m->setText(message);
  GlossyBtn* cancel = form.findGlossyBtn("btnCancel");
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

bool inputBox(HWND owner, const std::u16string& title, const std::u16string& message, std::u16string& text) {
  Form form;
  if (!prepareAlertForm(form, owner, title, AlertKind::Question)) return false;
  if (Edit* m = form.findEdit("mmoMsg")) {
    m->setText(message);
    m->setBounds(m->left(), m->top(), m->width(), 36);
  }
  Edit* edit = addEdit(&form, 74, 102, 280, 22);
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
  app::setDialogCloseHandler([&form] { form.endModal(1); }, [&form] { form.endModal(0); }, edit);
  form.onShow = [edit] {
    edit->setFocus();
    edit->selectAll();
  };
  if (form.showModal(owner) != 1) return false;
  text = edit->text();
  return true;
}

}  // namespace vcl

namespace app {

void bindDialogTitleBar(vcl::Form* form, const std::string& closeImageName, const std::string& extraControlName) {
  if (!form) return;
  auto drag = [form](vcl::Ctl*, int, int, vcl::MouseButton button) {
    if (button == vcl::MouseButton::Left) form->beginDragMove();
  };
  for (const std::string& n : {std::string("pnlTT"), std::string("lblTitle"), extraControlName}) {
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
