/*
 * Turns class names from a form into new controls and gathers the helpers that need the concrete
 * control types. A name is looked up in a table whose entries point to instances of one creating
 * template, so adding a form class means adding a row. The typed add and find functions are thin
 * wrappers over shared templates. The parsing helpers map identifiers to enum values, and the
 * caption helper joins translation with the removal of accelerator marks.
 */
#include "toolkit/control_factory.h"

#include "resources/form_stream.h"
#include "resources/language.h"
#include "toolkit/buttons.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/progress_marquee.h"
#include "toolkit/splitter.h"
#include "toolkit/tab_set.h"
#include "toolkit/timer_ctl.h"
#include "toolkit/track_bar.h"

namespace vcl {
namespace {

template <class T>
Ctl* make() {
  // Ownership passes to the caller as a raw pointer; Ctl::addChild later wraps it in the parent's
  // list.
  return new T;
}

// Plain function pointers are enough because each make<T> instance has the same signature and
// captures nothing.
struct ClassEntry {
  const char* name;
  Ctl* (*create)();
};

// In the order the names are tested; the first exact match wins.
const ClassEntry kClasses[] = {
    {"TPanel", &make<Panel>},
    {"TSBXItem", &make<Panel>},
    {"TScrollBox", &make<Panel>},
    {"TImage", &make<Image>},
    {"TLabel", &make<Label>},
    {"TGlossyButton", &make<GlossyBtn>},
    {"TCheckBox", &make<CheckBox>},
    {"TRadioButton", &make<CheckBox>},
    {"TEdit", &make<Edit>},
    {"TMemo", &make<Edit>},
    {"TGradientPanel", &make<GradPanel>},
    {"TTimer", &make<TimerCtl>},
    {"TButton", &make<Button>},
    {"TListView", &make<ListView>},
    {"TComboBox", &make<Combo>},
    {"TMarqueeBar", &make<ProgressMarquee>},
    {"TProgressBar", &make<ProgressMarquee>},
    {"TTabSet", &make<TabSet>},
    {"TTrackBar", &make<TrackBar>},
    {"TBevel", &make<Bevel>},
    {"TGroupBox", &make<GroupBox>},
    {"TListBox", &make<ListBox>},
    {"TShape", &make<Shape>},
    {"TSplitter", &make<Splitter>},
    {"TPaintBox", &make<PaintBox>},
};

}  // namespace

// Several names share one class, such as TCheckBox and TRadioButton. The new object doesn't know
// which name made it; CheckBox::load finds out from the node's class name.
Ctl* createControlByClassName(const std::string& className) {
  for (const ClassEntry& e : kClasses) {
    if (className == e.name) return e.create();
  }
  return nullptr;
}

Panel* addPanel(Ctl* parent, int l, int t, int w, int h) { return addControl<Panel>(parent, l, t, w, h); }
Image* addImage(Ctl* parent, int l, int t, int w, int h) { return addControl<Image>(parent, l, t, w, h); }
Label* addLabel(Ctl* parent, int l, int t, int w, int h) { return addControl<Label>(parent, l, t, w, h); }
GlossyBtn* addGlossyBtn(Ctl* parent, int l, int t, int w, int h) { return addControl<GlossyBtn>(parent, l, t, w, h); }
Button* addButton(Ctl* parent, int l, int t, int w, int h) { return addControl<Button>(parent, l, t, w, h); }
CheckBox* addCheckBox(Ctl* parent, int l, int t, int w, int h) { return addControl<CheckBox>(parent, l, t, w, h); }
Edit* addEdit(Ctl* parent, int l, int t, int w, int h) { return addControl<Edit>(parent, l, t, w, h); }
PaintBox* addPaintBox(Ctl* parent, int w, int h) { return addControl<PaintBox>(parent, 0, 0, w, h); }

// These members of Ctl are defined here, where the headers of the concrete classes are included;
// ctl.cpp doesn't include them.
ListView* Ctl::findListView(std::string_view n) { return findAs<ListView>(n); }
GlossyBtn* Ctl::findGlossyBtn(std::string_view n) { return findAs<GlossyBtn>(n); }
Panel* Ctl::findPanel(std::string_view n) { return findAs<Panel>(n); }
Label* Ctl::findLabel(std::string_view n) { return findAs<Label>(n); }
ProgressMarquee* Ctl::findProgressMarquee(std::string_view n) { return findAs<ProgressMarquee>(n); }
Image* Ctl::findImage(std::string_view n) { return findAs<Image>(n); }
GradPanel* Ctl::findGradPanel(std::string_view n) { return findAs<GradPanel>(n); }
TabSet* Ctl::findTabSet(std::string_view n) { return findAs<TabSet>(n); }
TrackBar* Ctl::findTrackBar(std::string_view n) { return findAs<TrackBar>(n); }
CheckBox* Ctl::findCheckBox(std::string_view n) { return findAs<CheckBox>(n); }
Combo* Ctl::findCombo(std::string_view n) { return findAs<Combo>(n); }
Edit* Ctl::findEdit(std::string_view n) { return findAs<Edit>(n); }

std::u16string stripAccelerators(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'&') {
      // A pair is consumed as one unit, so "&Save && Exit" becomes "Save & Exit". The bounds test
      // comes first, and a lone mark at the end of the text is dropped.
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == u'&') {
      out += u'&';
      // Skips the second mark of the pair; otherwise it would be examined again as the start of a
      // new one.
      ++i;
    }
  }
  return out;
}

// A missing or unknown identifier gives the caller's default, so each control class can choose its
// own.
TextAlignment parseAlignment(const FormNode& node, TextAlignment defaultValue) {
  const std::string a = propIdent(node, "Alignment");
  if (a == "taLeftJustify") return TextAlignment::Left;
  if (a == "taRightJustify") return TextAlignment::Right;
  if (a == "taCenter") return TextAlignment::Center;
  return defaultValue;
}

BevelCut parseBevel(std::string_view id, BevelCut defaultValue) {
  if (id == "bvNone") return BevelCut::None;
  if (id == "bvRaised") return BevelCut::Raised;
  if (id == "bvLowered") return BevelCut::Lowered;
  if (id == "bvSpace") return BevelCut::Space;
  return defaultValue;
}

// Translation comes first, so the lookup sees the caption with its marks as stored, and marks
// inside the translated text are removed too.
std::u16string loadCaption(const std::u16string& caption) { return stripAccelerators(app::tr(caption)); }

}  // namespace vcl
