// The control classes without windows: the factory's class table, loading from form objects,
// captions, tab layout and tab events, radio exclusivity, track-bar positions, the splitter, the
// marquee's stepping, label autosizing, image placement and the timer control's bookkeeping.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "graphics/color.h"
#include "resources/form_stream.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/control_text.h"
#include "toolkit/mirror_controls.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"
#include "toolkit/progress_marquee.h"
#include "toolkit/splitter.h"
#include "toolkit/tab_set.h"
#include "toolkit/timer_ctl.h"
#include "toolkit/track_bar.h"

namespace vcl {
namespace {

FormValue integer(int64_t v) {
  FormValue f;
  f.kind = FormValue::Integer;
  f.integer = v;
  return f;
}
// A boolean travels in the integer field as 0 or 1; the kind tells a reader of the value which of
// the two it is.
FormValue boolean(bool v) {
  FormValue f;
  f.kind = FormValue::Boolean;
  f.integer = v;
  return f;
}
// The kind decides how the text is to be read: a quoted string by default, or a bare identifier
// such as bkFlat when called through ident.
FormValue text(std::u16string v, int kind = FormValue::String) {
  FormValue f;
  f.kind = kind;
  f.text = std::move(v);
  return f;
}
FormValue ident(std::u16string v) { return text(std::move(v), FormValue::Identifier); }
// Set members are stored as identifier values in the order given, so a one-element set still
// differs from a plain identifier.
FormValue set(std::initializer_list<std::u16string> items) {
  FormValue f;
  f.kind = FormValue::Set;
  for (const auto& i : items) f.items.push_back(ident(i));
  return f;
}

// The tests dereference the result inside the call to loaded, so the node dies at the end of that
// statement. A control may therefore not keep references into the node it was loaded from.
std::unique_ptr<FormNode> node(const std::string& cls, const std::string& name,
                               std::vector<std::pair<std::string, FormValue>> props = {}) {
  auto n = std::make_unique<FormNode>();
  n->className = cls;
  n->objectName = name;
  n->properties = std::move(props);
  return n;
}

// Creates a control by class name and loads it from the node.
template <class T>
std::unique_ptr<T> loaded(const FormNode& n) {
  // The factory returns a raw pointer that the caller owns, so it is wrapped at once and a
  // throwing load cannot leak it.
  std::unique_ptr<Ctl> c(createControlByClassName(n.className));
  EXPECT_NE(dynamic_cast<T*>(c.get()), nullptr) << n.className;
  c->load(n);
  // release hands the same object to the typed pointer; with get instead, both pointers would
  // delete it.
  return std::unique_ptr<T>(static_cast<T*>(c.release()));
}

// The checks use dynamic_cast, so a subclass passes as well as the exact class. Several names
// share one class: TPanel, TSBXItem and TScrollBox all give a Panel, TCheckBox and TRadioButton a
// CheckBox, TEdit and TMemo an Edit.
TEST(ControlFactory, ClassTable) {
  struct Case {
    const char* name;
    bool (*is)(Ctl*);
  } cases[] = {
      {"TPanel", [](Ctl* c) { return dynamic_cast<Panel*>(c) != nullptr; }},
      {"TSBXItem", [](Ctl* c) { return dynamic_cast<Panel*>(c) != nullptr; }},
      {"TScrollBox", [](Ctl* c) { return dynamic_cast<Panel*>(c) != nullptr; }},
      {"TImage", [](Ctl* c) { return dynamic_cast<Image*>(c) != nullptr; }},
      {"TLabel", [](Ctl* c) { return dynamic_cast<Label*>(c) != nullptr; }},
      {"TGlossyButton", [](Ctl* c) { return dynamic_cast<GlossyBtn*>(c) != nullptr; }},
      {"TCheckBox", [](Ctl* c) { return dynamic_cast<CheckBox*>(c) != nullptr; }},
      {"TRadioButton", [](Ctl* c) { return dynamic_cast<CheckBox*>(c) != nullptr; }},
      {"TEdit", [](Ctl* c) { return dynamic_cast<Edit*>(c) != nullptr; }},
      {"TMemo", [](Ctl* c) { return dynamic_cast<Edit*>(c) != nullptr; }},
      {"TGradientPanel", [](Ctl* c) { return dynamic_cast<GradPanel*>(c) != nullptr; }},
      {"TTimer", [](Ctl* c) { return dynamic_cast<TimerCtl*>(c) != nullptr; }},
      {"TButton", [](Ctl* c) { return dynamic_cast<Button*>(c) != nullptr; }},
      {"TListView", [](Ctl* c) { return dynamic_cast<ListView*>(c) != nullptr; }},
      {"TComboBox", [](Ctl* c) { return dynamic_cast<Combo*>(c) != nullptr; }},
      {"TMarqueeBar", [](Ctl* c) { return dynamic_cast<ProgressMarquee*>(c) != nullptr; }},
      {"TProgressBar", [](Ctl* c) { return dynamic_cast<ProgressMarquee*>(c) != nullptr; }},
      {"TTabSet", [](Ctl* c) { return dynamic_cast<TabSet*>(c) != nullptr; }},
      {"TTrackBar", [](Ctl* c) { return dynamic_cast<TrackBar*>(c) != nullptr; }},
      {"TBevel", [](Ctl* c) { return dynamic_cast<Bevel*>(c) != nullptr; }},
      {"TGroupBox", [](Ctl* c) { return dynamic_cast<GroupBox*>(c) != nullptr; }},
      {"TListBox", [](Ctl* c) { return dynamic_cast<ListBox*>(c) != nullptr; }},
      {"TShape", [](Ctl* c) { return dynamic_cast<Shape*>(c) != nullptr; }},
      {"TSplitter", [](Ctl* c) { return dynamic_cast<Splitter*>(c) != nullptr; }},
      {"TPaintBox", [](Ctl* c) { return dynamic_cast<PaintBox*>(c) != nullptr; }},
  };
  for (const Case& k : cases) {
    std::unique_ptr<Ctl> c(createControlByClassName(k.name));
    ASSERT_NE(c, nullptr) << k.name;
    EXPECT_TRUE(k.is(c.get())) << k.name;
  }
  // The lookup is exact: a change of case, a trailing blank or an empty name gives null rather
  // than a fallback control, and callers have to expect that.
  for (const char* unknown : {"tpanel", "TPANEL", "TPanel ", "TOpenDialog", "TIdHTTP", "TWebBrowser", "TForm", ""}) {
    EXPECT_EQ(createControlByClassName(unknown), nullptr) << unknown;
  }
}

// No row sets both flags: the controls listed as native answer false to acceptsMouse, while of the
// drawn ones some take the mouse and others, such as TShape and TTimer, do not.
TEST(ControlFactory, NativeAndMouseFlags) {
  struct Case {
    const char* name;
    bool native, mouse;
  } cases[] = {{"TPanel", false, true},        {"TShape", false, false},      {"TBevel", false, false},
               {"TGroupBox", false, false},    {"TMarqueeBar", false, false}, {"TTimer", false, false},
               {"TGlossyButton", false, true}, {"TEdit", true, false},        {"TComboBox", true, false},
               {"TListBox", true, false},      {"TListView", true, false},    {"TTrackBar", false, true}};
  for (const Case& k : cases) {
    std::unique_ptr<Ctl> c(createControlByClassName(k.name));
    EXPECT_EQ(c->isNative(), k.native) << k.name;
    EXPECT_EQ(c->acceptsMouse(), k.mouse) << k.name;
  }
}

// A doubled ampersand becomes one literal ampersand and a single one is dropped, reading from the
// left. In "&&&x" the first two give "&" and the third goes, leaving "&x"; a lone ampersand at the
// end of "Save&" also disappears.
TEST(ControlFactory, StripAccelerators) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {{u"&OK", u"OK"},     {u"Fish && Chips", u"Fish & Chips"},
               {u"Save&", u"Save"}, {u"&&&x", u"&x"},
               {u"", u""},          {u"E&xit", u"Exit"}};
  for (const Case& k : cases) EXPECT_EQ(stripAccelerators(k.in), k.out);
}

TEST(ControlFactory, CreatingFunctionsKeepTheirRectangle) {
  Panel root;
  // A zero size must stay zero here instead of being replaced by the button's default of 57 by 27.
  GlossyBtn* b = addGlossyBtn(&root, 3, 4, 0, 0);
  EXPECT_EQ(b->width(), 0);
  EXPECT_EQ(b->height(), 0);
  EXPECT_EQ(b->parent, &root);
  PaintBox* p = addPaintBox(&root, 30, 20);
  EXPECT_EQ(p->left(), 0);
  EXPECT_EQ(p->width(), 30);
  Edit* e = addEdit(&root, 1, 2, 100, 22);
  EXPECT_FALSE(e->memo);
  // The edit has not been named at this point, and an empty name must not find it.
  EXPECT_EQ(root.findEdit(""), nullptr);
  e->name = "edtName";
  EXPECT_EQ(root.findEdit("edtName"), e);
  EXPECT_EQ(root.findLabel("edtName"), nullptr);  // typed lookups check the class
}

TEST(ControlDefaults, GlossyButtonAndTabSet) {
  GlossyBtn g;
  EXPECT_EQ(g.width(), 57);
  EXPECT_EQ(g.height(), 27);
  EXPECT_EQ(g.Color, 0xFFFFFFu);
  EXPECT_TRUE(g.ownFont);
  EXPECT_EQ(g.Font.color, 0xFFFFFFu);
  EXPECT_TRUE(g.Flat);
  EXPECT_EQ(g.GlossyLevel, 37);
  EXPECT_EQ(g.ShadowStyle, ShadowStyle::Soft);
  // Loading a node without properties has to leave usable values too, so these are read after load
  // rather than from a freshly constructed button.
  auto loadedDefault = loaded<GlossyBtn>(*node("TGlossyButton", "b"));
  EXPECT_EQ(loadedDefault->ColorFocused, 0x00FFFFu);
  EXPECT_EQ(loadedDefault->ColorDisabled, 0xC0C0C0u);
  EXPECT_EQ(loadedDefault->LightHeight, 27);
  TabSet t;
  // -1 stands for no selection, since the set has no tabs yet.
  EXPECT_EQ(t.TabIndex, -1);
  EXPECT_EQ(t.TabHeight, 24);
  EXPECT_EQ(t.TabBorderColor, 0x706453u);
  EXPECT_TRUE(t.AutoTabWidth);
}

// Panels used as separator lines get a fixed grey, 0xA0A0A4, in place of their own colour. A
// height of 1 does it, and so does the name TLine3 even at 50 by 50. Being thin is not always
// enough: at width 2 the colour 0x0080FF is replaced but 0x123456 is kept.
TEST(ControlLoading, PanelLinesAndMargins) {
  struct Case {
    const char* name;
    int width, height;
    uint32_t color, want;
  } cases[] = {{"Panel7", 50, 1, 0xFF0000, 0xA0A0A4},
               {"Panel7", 50, 50, 0xFF0000, 0xFF0000},
               {"TLine3", 50, 50, 0xFF0000, 0xA0A0A4},
               {"Panel8", 2, 40, 0x0080FF, 0xA0A0A4},
               {"Panel9", 2, 40, 0x123456, 0x123456}};
  for (const Case& k : cases) {
    // ParentBackground defaults to true and turns ParentColor on, as the last panel of this test
    // shows, so the rows switch it off to test a panel with a colour of its own.
    auto p = loaded<Panel>(*node("TPanel", k.name,
                                 {{"Width", integer(k.width)},
                                  {"Height", integer(k.height)},
                                  {"Color", integer(k.color)},
                                  {"ParentBackground", boolean(false)}}));
    EXPECT_EQ(p->Color, k.want) << k.name << " " << k.width << "x" << k.height;
  }
  // BevelKind counts towards clientInset and BevelOuter towards innerMargin, so this panel has one
  // without the other.
  auto flat = loaded<Panel>(*node("TPanel", "p", {{"BevelKind", ident(u"bkFlat")}, {"BevelOuter", ident(u"bvNone")}}));
  EXPECT_EQ(flat->clientInset, 1);
  EXPECT_EQ(flat->innerMargin, 0);
  // The inner margin is the bevel width plus the border width, 2 + 3 = 5.
  auto raised = loaded<Panel>(*node(
      "TPanel", "p", {{"BevelOuter", ident(u"bvRaised")}, {"BevelWidth", integer(2)}, {"BorderWidth", integer(3)}}));
  EXPECT_EQ(raised->clientInset, 0);
  EXPECT_EQ(raised->innerMargin, 5);
  auto defaults = loaded<Panel>(*node("TPanel", "p", {{"Caption", text(u"&Top")}}));
  EXPECT_TRUE(defaults->ParentColor);  // ParentBackground defaults to true
  EXPECT_EQ(defaults->Alignment, TextAlignment::Center);
  EXPECT_EQ(defaults->innerMargin, 1);  // raised outer bevel of width 1
  EXPECT_EQ(defaults->Caption, u"Top");
}

TEST(ControlLoading, GradientPanelColoursAndFrames) {
  // With Color2 alone, the plain Color and Color3 both take its value. A gradient panel also does
  // not follow its parent's colour, unlike a default TPanel.
  auto noColor1 = loaded<GradPanel>(*node("TGradientPanel", "g", {{"Color2", integer(0x112233)}}));
  EXPECT_EQ(noColor1->Color, 0x112233u);
  EXPECT_EQ(noColor1->Color3, 0x112233u);
  EXPECT_EQ(noColor1->ColorFrame, 0x0000FFu);
  EXPECT_FALSE(noColor1->ParentColor);
  auto both = loaded<GradPanel>(*node("TGradientPanel", "g",
                                      {{"Color1", integer(0xFFFFFF)},
                                       {"Color2", integer(0x000000)},
                                       {"Style", ident(u"vgVista")},
                                       {"Frames", set({u"gfTop", u"gfright"})},
                                       {"BevelOuter", ident(u"bvLowered")}}));
  // Given both ends of the gradient, Color becomes their half-and-half blend, a single colour
  // standing for the whole surface.
  EXPECT_EQ(both->Color, blendColor(0xFFFFFF, 0, 50));
  EXPECT_EQ(both->Style, GradientStyle::Vista);
  // The second frame name is written gfright on purpose of the check: its lower-case r must still
  // select the right edge.
  EXPECT_EQ(both->Frames, FrameEdge::Top | FrameEdge::Right);
  EXPECT_EQ(both->innerMargin, 1);
  // gfAll is one identifier that expands to the four edge flags.
  auto other = loaded<GradPanel>(*node("TGradientPanel", "g", {{"Frames", set({u"gfAll"})}}));
  EXPECT_EQ(other->Frames, FrameEdge::Top | FrameEdge::Bottom | FrameEdge::Left | FrameEdge::Right);
  EXPECT_EQ(other->Opacity, 255);
}

TEST(ControlLoading, LabelsCheckBoxesButtonsAndEdits) {
  auto label = loaded<Label>(*node(
      "TLabel", "l",
      {{"Caption", text(u"&Name")}, {"Layout", ident(u"tlCenter")}, {"EllipsisPosition", ident(u"epEndEllipsis")}}));
  EXPECT_EQ(label->Caption, u"Name");
  EXPECT_TRUE(label->Transparent);
  EXPECT_TRUE(label->ParentColor);
  EXPECT_TRUE(label->ellipsis);
  EXPECT_EQ(label->Layout, TextLayout::Center);

  // The side of the box depends on reading direction and alignment together: it is on the right
  // when right-to-left goes with taRightJustify, or left-to-right with taLeftJustify. The other
  // two pairs put it on the left, so neither property can be tested alone.
  struct Box {
    const char* bidi;
    const char* align;
    bool rtl, right;
  } boxes[] = {{"bdLeftToRight", "taRightJustify", false, false},
               {"bdLeftToRight", "taLeftJustify", false, true},
               {"bdRightToLeft", "taRightJustify", true, true},
               {"bdRightToLeft", "taLeftJustify", true, false}};
  for (const Box& k : boxes) {
    // The range constructor widens char by char, which is correct because these names are plain
    // ASCII.
    std::u16string bidi(k.bidi, k.bidi + strlen(k.bidi)), align(k.align, k.align + strlen(k.align));
    auto c = loaded<CheckBox>(*node("TRadioButton", "r", {{"BiDiMode", ident(bidi)}, {"Alignment", ident(align)}}));
    EXPECT_TRUE(c->radio);
    EXPECT_EQ(c->rightToLeft, k.rtl) << k.bidi << k.align;
    EXPECT_EQ(c->boxRight, k.right) << k.bidi << k.align;
  }

  // A modal result may come as a name or a number. mrOk and mrCancel become 1 and 2, mrYes gives
  // 0, and a number such as 6 is taken as it is.
  struct Modal {
    FormValue value;
    int want;
  } modals[] = {{ident(u"mrOk"), 1}, {ident(u"mrCancel"), 2}, {ident(u"mrYes"), 0}, {integer(6), 6}};
  for (const Modal& k : modals) {
    auto b = loaded<Button>(*node("TButton", "b", {{"ModalResult", k.value}}));
    EXPECT_EQ(b->ModalResult, k.want);
  }

  // The same two-line list feeds the memo and the combo box below: the memo joins it with CR LF
  // and adds none after the last line, the combo box makes two items of it.
  FormValue lines;
  lines.kind = FormValue::List;
  lines.items = {text(u"one"), text(u"two")};
  auto memo = loaded<Edit>(
      *node("TMemo", "m",
            {{"Lines.Strings", lines}, {"ScrollBars", ident(u"ssVertical")}, {"BorderStyle", ident(u"bsNone")}}));
  EXPECT_TRUE(memo->memo);
  EXPECT_TRUE(memo->borderless);
  EXPECT_EQ(memo->text(), u"one\r\ntwo");
  EXPECT_EQ(memo->scrollBars, ScrollBar::Vertical);
  auto edit = loaded<Edit>(*node("TEdit", "e",
                                 {{"PasswordChar", text(u"*")},
                                  {"MaxLength", integer(140)},
                                  {"Text", text(u"abc")},
                                  {"Alignment", ident(u"taCenter")}}));
  EXPECT_FALSE(edit->memo);
  EXPECT_EQ(edit->PasswordChar, u'*');
  EXPECT_EQ(edit->MaxLength, 140);
  EXPECT_EQ(edit->Alignment, TextAlignment::Center);
  EXPECT_EQ(edit->text(), u"abc");

  // csOwnerDrawFixed is mapped to the drop-down list style. Filling in items does not select one,
  // so the index stays -1.
  auto combo =
      loaded<Combo>(*node("TComboBox", "c", {{"Style", ident(u"csOwnerDrawFixed")}, {"Items.Strings", lines}}));
  EXPECT_EQ(combo->style, ComboStyle::DropDownList);
  EXPECT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemIndex(), -1);
  EXPECT_EQ(combo->extraHeight, 220);

  // One class serves both names, and the class name decides whether it is a bar or a marquee. A
  // marquee made from a form node does not run until something sets running.
  auto bar = loaded<ProgressMarquee>(*node("TProgressBar", "p"));
  EXPECT_FALSE(bar->marquee);
  EXPECT_EQ(bar->Color, 0x25B006u);
  auto marquee = loaded<ProgressMarquee>(*node("TMarqueeBar", "m", {{"Orientation", ident(u"vpbVertical")}}));
  EXPECT_TRUE(marquee->marquee);
  EXPECT_FALSE(marquee->running);
  EXPECT_TRUE(marquee->vertical);
}

TEST(ControlLoading, TimerIsNeverStartedByLoading) {
  // Two fields differ only in case: enabled takes the form's Enabled property and says whether the
  // timer should run, while Enabled stays true here whatever the form says. Mixing them up
  // compiles without complaint.
  auto timer = loaded<TimerCtl>(*node("TTimer", "t", {{"Enabled", boolean(false)}, {"Interval", integer(250)}}));
  EXPECT_FALSE(timer->enabled);
  EXPECT_TRUE(timer->Enabled);
  EXPECT_EQ(timer->Interval, 250);
  EXPECT_EQ(timer->timerId, 0u);
  // Without the property enabled is true, yet timerId stays 0: loading records the wish to run and
  // creates no system timer.
  auto on = loaded<TimerCtl>(*node("TTimer", "t"));
  EXPECT_TRUE(on->enabled);
  EXPECT_EQ(on->timerId, 0u);
}

// The timer and the registry must agree at every step, because timerTick finds the control through
// its id. An id of 0 means that no system timer exists.
TEST(TimerControl, OneSystemTimerAndRegistry) {
  TimerCtl t;
  t.setInterval(50);
  EXPECT_EQ(t.timerId, 0u);  // a stopped timer stays stopped
  t.setEnabled(true);
  const uintptr_t first = t.timerId;
  ASSERT_NE(first, 0u);
  // Enabling twice keeps the first id; a second system timer would go on ticking after its id had
  // been overwritten.
  t.setEnabled(true);
  EXPECT_EQ(t.timerId, first);
  EXPECT_EQ(timerRegistry().count(first), 1u);
  int ticks = 0;
  t.onTick = [&] { ++ticks; };
  timerTick(first);
  // A tick for an id that is not registered is ignored, so the count stays at 1.
  timerTick(first + 1000);
  EXPECT_EQ(ticks, 1);
  // Changing the interval of a running timer replaces the system timer, and the old id has to
  // leave the registry with it.
  t.setInterval(80);
  EXPECT_NE(t.timerId, first);
  EXPECT_EQ(timerRegistry().count(first), 0u);
  {
    // Destroying a running timer must remove its entry, or the registry would keep a pointer to a
    // dead control. The check for an empty registry at the end covers this.
    TimerCtl gone;
    gone.setEnabled(true);
    EXPECT_EQ(timerRegistry().count(gone.timerId), 1u);
  }
  t.setEnabled(false);
  // The registry is shared by all timers of the process, so this holds just as long as no other
  // test leaves a timer running.
  EXPECT_TRUE(timerRegistry().empty());
}

TEST(TabLayout, EvenAndNaturalWidths) {
  // The arguments are the natural widths, the total width, the starting offset and whether natural
  // widths are used. Without them the room is split evenly, 300 / 3 = 100.
  auto even = layoutTabSpans({10, 10, 10}, 300, 0, false);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(even[size_t(i)].width, 100);
  EXPECT_EQ(even[2].left, 200);
  // The last tab takes the rounding remainder, 301 - 2 * 100 = 101, so the row ends exactly at the
  // right edge.
  auto odd = layoutTabSpans({10, 10, 10}, 301, 0, false);
  EXPECT_EQ(odd[2].width, 101);
  auto natural = layoutTabSpans({100, 60}, 400, 5, true);
  EXPECT_EQ(natural[0].left, 5);
  EXPECT_EQ(natural[1].left, 105);
  EXPECT_EQ(natural[1].width, 60);
  // The natural widths add up to 600 for a room of 300, so each is halved to 200, 40 and 60, and
  // then 40 is raised to 48. The others do not give up those 8 pixels, so the row ends at 308.
  auto shrunk = layoutTabSpans({400, 80, 120}, 300, 0, true);
  EXPECT_EQ(shrunk[0].width, 200);
  EXPECT_EQ(shrunk[1].width, 48);  // 40 would be narrower than the floor
  EXPECT_EQ(shrunk[2].width, 60);
  EXPECT_EQ(shrunk[1].left, 200);
  EXPECT_EQ(shrunk[2].left, 248);
  // An offset of 10 in a width of 10 leaves a room of 0; scaling by that would collapse the tabs,
  // so the natural widths stay.
  auto noRoom = layoutTabSpans({400, 200}, 10, 10, true);
  EXPECT_EQ(noRoom[0].width, 400);  // nothing to shrink into
  EXPECT_TRUE(layoutTabSpans({}, 300, 0, true).empty());
  // Content is centred, (100 - 40) / 2 = 30. When it is wider than the tab, as 40 in 30, centring
  // would give -5 and the offset is held at 2 instead.
  EXPECT_EQ(tabContentOffset(100, 40, 0, false), 30);
  EXPECT_EQ(tabContentOffset(30, 40, 0, true), 2);
}

// The natural width of a tab: its caption in the control's font plus 22.
int natural(const TabSet& t, const std::u16string& caption) {
  // Measuring with the tab set's own font keeps the expected positions right whatever font the
  // machine supplies.
  return controlTextSize(t.effectiveFont(), caption).width + 22;
}

TEST(TabSetModel, AddRemoveSelectAndNotify) {
  TabSet t;
  t.resize(300, 24);
  std::vector<int> changes;
  t.onTabChange = [&](TabSet*, int i) { changes.push_back(i); };
  // The first tab added to an empty set becomes the selected one, and this does not call
  // onTabChange; the second leaves the selection alone.
  EXPECT_EQ(t.addTab(u"abc", -1), 0);
  EXPECT_EQ(t.TabIndex, 0);
  EXPECT_EQ(t.addTab(u"abcdef", -1), 1);
  const int w0 = natural(t, u"abc"), w1 = natural(t, u"abcdef");
  EXPECT_EQ(t.tabs[1].left, w0);
  EXPECT_EQ(t.tabs[1].width, w1);
  EXPECT_EQ(t.tabs[1].id, 1);
  EXPECT_TRUE(changes.empty());
  // None of these four calls may notify: tab 0 is already selected, the move to 1 asks for
  // silence, and 5 and -1 are out of range and ignored, so the index ends at 1.
  t.setTabIndex(0, true);
  t.setTabIndex(1, false);
  t.setTabIndex(5, true);
  t.setTabIndex(-1, true);
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(t.TabIndex, 1);
  t.setTabIndex(0, true);
  EXPECT_EQ(changes, std::vector<int>{0});
  // A tab covers its left edge but not its right one: x = w0 already belongs to the second tab,
  // and x = w0 + w1 is past the last.
  EXPECT_EQ(t.tabAt(w0 - 1), 0);
  EXPECT_EQ(t.tabAt(w0), 1);
  EXPECT_EQ(t.tabAt(w0 + w1), -1);
  // A new id is one above the largest in use, not the index or the last id plus one: with ids 7
  // and 1 the next is 8.
  t.tabs[0].id = 7;
  EXPECT_EQ(t.tabs[t.addTab(u"x", -1)].id, 8);
  t.setTabIndex(2, false);
  t.removeTab(2);  // the selected last tab: the new last is selected, without notification
  EXPECT_EQ(t.TabIndex, 1);
  EXPECT_EQ(changes.size(), 1u);
  // An index out of range removes nothing.
  t.removeTab(9);
  EXPECT_EQ(t.tabs.size(), 2u);
  // Removing index 0 twice takes both remaining tabs, and an empty set goes back to -1.
  t.removeTab(0);
  t.removeTab(0);
  EXPECT_EQ(t.TabIndex, -1);
}

// Tab 0 covers 0 to w - 1 and tab 1 covers w to 2w - 1, with the close box at the right end of
// each. A press there reports the index through onTabClose and does not select; the tab itself
// stays, and removing it is left to the handler.
TEST(TabSetModel, CloseBoxPress) {
  TabSet t;
  t.resize(400, t.height());
  t.CloseTab = true;
  t.addTab(u"abc", -1);
  t.addTab(u"abc", -1);
  const int w = natural(t, u"abc") + 16;  // with the close box
  ASSERT_EQ(t.tabs[1].left, w);
  t.mouseDown(w + w - 18, 5, MouseButton::Left);  // without onTabClose the press selects
  EXPECT_EQ(t.TabIndex, 1);
  std::vector<int> closed;
  t.onTabClose = [&](TabSet*, int i) { closed.push_back(i); };
  t.mouseDown(w - 1, 5, MouseButton::Left);
  EXPECT_EQ(closed, std::vector<int>{0});
  EXPECT_EQ(t.TabIndex, 1);
  t.mouseDown(w - 19, 5, MouseButton::Left);  // just left of the close box
  EXPECT_EQ(t.TabIndex, 0);
  // A tab that is not closable has no active close box, so a press at its right edge selects it
  // like any other press.
  t.tabs[1].closable = false;
  t.mouseDown(2 * w - 1, 5, MouseButton::Left);
  EXPECT_EQ(t.TabIndex, 1);
  t.mouseDown(5, 5, MouseButton::Right);  // right button: nothing
  EXPECT_EQ(t.TabIndex, 1);
  EXPECT_EQ(closed.size(), 1u);
}

TEST(TabSetModel, LoadsTabsAndFonts) {
  FormValue tabs;
  tabs.kind = FormValue::Collection;
  tabs.collection.resize(2);
  tabs.collection[0].properties["Caption"] = text(u"General");
  tabs.collection[1].properties["Caption"] = text(u"Sound");
  // The first tab leaves out ImageIndex and Modified, so the two together cover both given and
  // default properties. The ids follow the order in the collection.
  tabs.collection[1].properties["ImageIndex"] = integer(3);
  tabs.collection[1].properties["Modified"] = boolean(true);
  auto t = loaded<TabSet>(*node("TTabSet", "ts",
                                {{"Tabs", tabs},
                                 {"Width", integer(500)},
                                 {"SelectedFont.Style", set({u"fsBold"})},
                                 {"SelectedFont.Height", integer(-13)},
                                 {"TabIndex", integer(1)}}));
  ASSERT_EQ(t->tabs.size(), 2u);
  EXPECT_EQ(t->tabs[1].id, 1);
  EXPECT_EQ(t->tabs[1].imageIndex, 3);
  EXPECT_TRUE(t->tabs[1].modified);
  EXPECT_FALSE(t->tabs[0].modified);
  EXPECT_TRUE(t->SelectedFont.bold);
  EXPECT_EQ(t->SelectedFont.height, -13);
  // No ModifiedFont is given, so its name comes from the defaults while SelectedFont takes the
  // loaded style and height.
  EXPECT_EQ(t->ModifiedFont.name, u"Tahoma");
  EXPECT_EQ(t->ModifiedTabStartColor, 0x99E9FFu);
  EXPECT_EQ(t->TabIndex, 1);
}

TEST(RadioButtons, ExclusiveWithinTheParent) {
  Panel group, other;
  auto make = [](Ctl* parent, bool radio) {
    CheckBox* c = addCheckBox(parent, 0, 0, 80, 20);
    c->radio = radio;
    return c;
  };
  CheckBox* a = make(&group, true);
  CheckBox* b = make(&group, true);
  CheckBox* plain = make(&group, false);
  CheckBox* elsewhere = make(&other, true);
  int notifiedA = 0, notifiedB = 0;
  a->onCheckChanged = [&](Ctl*) { ++notifiedA; };
  b->onCheckChanged = [&](Ctl*) { ++notifiedB; };
  // Setting the field directly skips click, so it neither notifies nor unchecks siblings. That
  // lets both start out checked before the radios are used.
  plain->checked = true;
  elsewhere->checked = true;
  EXPECT_TRUE(a->click());
  EXPECT_TRUE(a->checked);
  EXPECT_EQ(notifiedA, 1);
  EXPECT_TRUE(b->click());
  EXPECT_TRUE(b->checked);
  EXPECT_FALSE(a->checked);
  EXPECT_EQ(notifiedA, 1);  // the unchecked sibling is not told
  EXPECT_EQ(notifiedB, 1);
  EXPECT_TRUE(plain->checked);      // check boxes are not radio siblings
  EXPECT_TRUE(elsewhere->checked);  // nor are radios of another parent
  b->click();                       // a checked radio stays checked, no notification
  EXPECT_TRUE(b->checked);
  EXPECT_EQ(notifiedB, 1);
  int clicks = 0;
  plain->onClick = [&](Ctl*) { ++clicks; };
  // A check box toggles on click, so this turns plain off, and its onClick runs as well.
  plain->click();
  EXPECT_FALSE(plain->checked);
  EXPECT_EQ(clicks, 1);
  // Disabling the parent is enough: click on the child returns false, changes nothing and calls no
  // handler, although the child's own Enabled was not touched.
  group.Enabled = false;
  EXPECT_FALSE(plain->click());
  EXPECT_FALSE(plain->checked);
  EXPECT_EQ(clicks, 1);
}

// The thumb's centre travels from 6 pixels inside the left edge to 6 inside the right, so a width
// of 112 leaves 100 pixels for the range 0 to 100. Hence x = 56 gives 56 - 6 = 50, and positions
// outside the travel are clamped to Min or Max.
TEST(TrackBarModel, PositionsAndClamping) {
  TrackBar t;
  t.resize(112, t.height());
  t.Min = 0;
  t.Max = 100;
  struct Case {
    int x, want;
  } cases[] = {{6, 0}, {56, 50}, {106, 100}, {500, 100}, {0, 0}, {-4000, 0}, {57, 51}};
  for (const Case& k : cases) EXPECT_EQ(t.positionAt(k.x), k.want) << k.x;
  // A width of 12 leaves no travel at all, and the scale would divide by zero; the answer is then
  // Min, here 3.
  TrackBar narrow;
  narrow.resize(12, narrow.height());
  narrow.Min = 3;
  narrow.Max = 9;
  EXPECT_EQ(narrow.positionAt(11), 3);
  int changes = 0;
  t.onChange = [&](Ctl*) { ++changes; };
  // The position is clamped before it is compared, so 150 is stored as 100 and a later 100 counts
  // as unchanged.
  t.setPosition(150, false);
  EXPECT_EQ(t.Position, 100);
  EXPECT_EQ(changes, 0);
  t.setPosition(100, true);  // unchanged: no notification
  EXPECT_EQ(changes, 0);
  // The press jumps to the pointer and starts a drag. The two changes counted below are the press
  // and the first move; the move after the release is ignored.
  t.mouseDown(56, 10, MouseButton::Left);
  EXPECT_EQ(t.Position, 50);
  t.mouseMove(6, 10);
  EXPECT_EQ(t.Position, 0);
  t.mouseUp(6, 10, MouseButton::Left);
  t.mouseMove(106, 10);
  EXPECT_EQ(t.Position, 0);
  EXPECT_EQ(changes, 2);
  // Assigning the field bypasses setPosition, so there is no clamping and no notification.
  t.Position = 50;
  EXPECT_EQ(t.thumbOffset(), 50);
}

TEST(SplitterModel, ResizesTheTouchingSibling) {
  Panel parent;
  parent.resize(600, 300);
  Panel* left = addPanel(&parent, 0, 0, 200, 300);
  left->Align = Align::Left;
  Splitter* s = addControl<Splitter>(&parent, 200, 0, 4, 300);
  s->Align = Align::Left;
  Panel* rest = addPanel(&parent, 204, 0, 396, 300);
  rest->Align = Align::Client;
  Panel* inner = addPanel(left, 0, 0, 10, 10);
  inner->Align = Align::Client;
  // Bounds have to be settled first, because the splitter picks the sibling whose edge touches its
  // own: left ends at 200, where the bar begins.
  parent.realign();
  int moved = 0;
  s->onMoved = [&](Ctl*) { ++moved; };
  s->mouseDown(2, 10, MouseButton::Left);
  ASSERT_EQ(s->target, left);
  // Coordinates are relative to the bar. It was pressed at 2, so 52 means 50 to the right: left
  // grows from 200 to 250 and the client-aligned panel starts after the bar at 254.
  s->mouseMove(52, 10);
  EXPECT_EQ(left->width(), 250);
  EXPECT_EQ(s->left(), 250);
  EXPECT_EQ(rest->left(), 254);
  EXPECT_EQ(inner->width(), 250);  // what is aligned inside follows
  // A shift of -300 would give a negative width, so the sibling stops at the minimum of 30.
  s->mouseMove(2 - 300, 10);
  EXPECT_EQ(left->width(), 30);
  s->mouseUp(0, 0, MouseButton::Left);
  // The two moves and the release together give one onMoved call; after the release the drag is
  // over and further moves have no effect.
  EXPECT_EQ(moved, 1);
  s->mouseMove(100, 10);
  EXPECT_EQ(left->width(), 30);

  // A right-aligned sibling grows when the bar moves left.
  Panel parent2;
  parent2.resize(600, 100);
  Splitter* s2 = addControl<Splitter>(&parent2, 396, 0, 4, 100);
  s2->Align = Align::Right;
  Panel* right = addPanel(&parent2, 400, 0, 200, 100);
  right->Align = Align::Right;
  parent2.realign();
  s2->mouseDown(0, 0, MouseButton::Left);
  ASSERT_EQ(s2->target, right);
  // The sign is reversed for a right-aligned sibling: 40 to the left turns 200 into 200 + 40 =
  // 240.
  s2->mouseMove(-40, 0);
  EXPECT_EQ(right->width(), 240);
}

TEST(MirrorControls, ControlsChangeSidesWithinTheirOwnParent) {
  Panel root;
  root.resize(300, 200);
  Panel* page = addPanel(&root, 20, 10, 200, 100);
  Label* label = addControl<Label>(page, 10, 5, 50, 20);
  Label* count = addControl<Label>(page, 150, 5, 30, 20);
  count->Alignment = TextAlignment::Right;
  CheckBox* box = addControl<CheckBox>(page, 10, 40, 80, 20);
  Edit* edit = addControl<Edit>(page, 100, 40, 90, 20);
  // The edit starts anchored left and not right, so that the swap of the two anchors is visible
  // afterwards.
  edit->Anchors = edit->Anchors.without(Anchor::Right).with(Anchor::Left);
  Panel* header = addPanel(page, 0, 0, 200, 4);
  header->Align = Align::Top;

  mirrorControls(&root);

  // The new left is the parent's width minus the old left and the width. For count that is 200 -
  // 150 - 30 = 20 and for box 200 - 10 - 80 = 110.
  EXPECT_EQ(page->left(), 300 - 20 - 200);
  EXPECT_EQ(label->left(), 200 - 10 - 50);  // within the page, not the root
  EXPECT_EQ(label->Alignment, TextAlignment::Right);
  EXPECT_EQ(count->left(), 20);
  EXPECT_EQ(count->Alignment, TextAlignment::Left);
  EXPECT_TRUE(box->rightToLeft && box->boxRight);
  EXPECT_EQ(box->left(), 110);
  EXPECT_EQ(edit->Alignment, TextAlignment::Right);
  EXPECT_TRUE(edit->Anchors.has(Anchor::Right) && !edit->Anchors.has(Anchor::Left));
  EXPECT_EQ(header->left(), 0);  // aligned controls keep their place
}

TEST(MarqueeModel, StepsOnlyRunningShowingMarquees) {
  Panel root;
  auto* running = addControl<ProgressMarquee>(&root, 0, 0, 100, 10);
  auto* stopped = addControl<ProgressMarquee>(&root, 0, 0, 100, 10);
  auto* hidden = addControl<ProgressMarquee>(&root, 0, 0, 100, 10);
  auto* bar = addControl<ProgressMarquee>(&root, 0, 0, 100, 10);
  // Each of the three idle controls fails a different condition: not running, not visible, not a
  // marquee. The first one is left at its defaults, which let it run.
  stopped->running = false;
  hidden->Visible = false;
  bar->marquee = false;
  running->MarqueeSpeed = 3;
  root.stepMarquees();
  root.stepMarquees();
  // Two steps move the phase by 4, so one step is 2, even with MarqueeSpeed set to 3.
  EXPECT_EQ(running->phase, 4);
  EXPECT_EQ(stopped->phase, 0);
  EXPECT_EQ(hidden->phase, 0);
  EXPECT_EQ(bar->phase, 0);
  for (int i = 0; i < 200; ++i) running->step();  // wraps by its period of 280
  // 200 more steps add 400, and 404 - 280 = 124.
  EXPECT_EQ(running->phase, (4 + 400) % 280);
}

TEST(LabelModel, AutoSizeKeepsTheAlignedEdge) {
  Panel root;
  root.resize(400, root.height());
  const TextSize size = controlTextSize(root.Font, u"0123456789");
  ASSERT_GT(size.width, 0);
  const int w = size.width;
  // The label starts out spanning 100 to 200. Right alignment keeps the edge at 200, centring
  // keeps the middle at 150, and a label aligned to the top is not resized at all, because its
  // width belongs to the layout.
  struct Case {
    TextAlignment alignment;
    Align align;
    int wantLeft, wantWidth;
  } cases[] = {{TextAlignment::Left, Align::None, 100, w},
               {TextAlignment::Right, Align::None, 200 - w, w},
               {TextAlignment::Center, Align::None, 100 + (100 - w) / 2, w},
               {TextAlignment::Right, Align::Top, 100, 100}};
  for (const Case& k : cases) {
    Label* l = addLabel(&root, 100, 10, 100, 20);
    l->Alignment = k.alignment;
    l->Align = k.align;
    l->setText(u"0123456789");
    EXPECT_EQ(l->left(), k.wantLeft) << int(k.alignment) << " " << int(k.align);
    EXPECT_EQ(l->width(), k.wantWidth) << int(k.alignment) << " " << int(k.align);
  }
  Label* empty = addLabel(&root, 0, 0, 50, 50);
  // Assigning Caption directly does not resize the label; it gives setText a real change to an
  // empty text.
  empty->Caption = u"x";
  empty->setText(u"");
  // An empty label keeps a width of 1 and the height of one line, so it does not collapse to
  // nothing.
  EXPECT_EQ(empty->width(), 1);
  EXPECT_EQ(empty->height(), controlTextSize(root.Font, u"").height);
  EXPECT_GT(empty->height(), 0);
  Label* wrap = addLabel(&root, 0, 0, 50, 50);
  // A wrapping label keeps its width, since that is what the text is broken against.
  wrap->WordWrap = true;
  wrap->setText(u"long text");
  EXPECT_EQ(wrap->width(), 50);
}

TEST(ImageModel, Placement) {
  Image img;
  img.resize(40, 40);
  // The image is 40 by 40. Centring a 20 by 10 picture gives 10 and 15. Proportional stretching
  // fits the tighter side, so 100 by 50 becomes 40 by 20 at top 10, and 10 by 20 is enlarged to 20
  // by 40 at left 10. A drawSize of 24 gives a centred square at (40 - 24) / 2 = 8, whatever the
  // picture's shape.
  struct Case {
    bool center, stretch, proportional;
    int drawSize, pw, ph;
    ImagePlacement want;
  } cases[] = {
      {false, false, false, 0, 100, 50, {0, 0, 100, 50, false}},
      {true, false, false, 0, 20, 10, {10, 15, 20, 10, false}},
      {false, true, true, 0, 100, 50, {0, 10, 40, 20, true}},
      {false, true, false, 0, 100, 50, {0, 0, 40, 40, true}},
      {false, true, true, 0, 10, 20, {10, 0, 20, 40, true}},
      {false, false, false, 24, 100, 50, {8, 8, 24, 24, true}},
  };
  for (const Case& k : cases) {
    img.Center = k.center;
    img.Stretch = k.stretch;
    img.Proportional = k.proportional;
    img.drawSize = k.drawSize;
    ImagePlacement p = placeImage(img, k.pw, k.ph);
    EXPECT_EQ(p.left, k.want.left) << k.pw << "x" << k.ph;
    EXPECT_EQ(p.top, k.want.top) << k.pw << "x" << k.ph;
    EXPECT_EQ(p.width, k.want.width) << k.pw << "x" << k.ph;
    EXPECT_EQ(p.height, k.want.height) << k.pw << "x" << k.ph;
    EXPECT_EQ(p.scaled, k.want.scaled);
  }
}

TEST(GlossyButtonModel, ClickRoutingWithoutAForm) {
  // The value serves as a non-null marker and must not be dereferenced.
  PopupMenu* menu = reinterpret_cast<PopupMenu*>(uintptr_t(1));  // never opened without a form
  struct Case {
    bool duo, hasMenu, hasClick;
    int pressX;
    int wantClicks;
  } cases[] = {{false, false, true, 10, 1}, {false, true, true, 10, 1}, {true, false, true, 95, 1},
               {true, true, true, 79, 1},   {true, true, true, 80, 1},  {true, true, false, 10, 0}};
  for (const Case& k : cases) {
    GlossyBtn b;
    b.resize(100, b.height());
    b.DuoStyle = k.duo;
    b.dropDownMenu = k.hasMenu ? menu : nullptr;
    int clicks = 0, popups = 0;
    if (k.hasClick) b.onClick = [&](Ctl*) { ++clicks; };
    b.onBeforePopup = [&](Ctl*) { ++popups; };
    // The press comes first because click itself has no coordinates; the button remembers where it
    // was pressed and uses that to choose between main part and arrow.
    b.mouseDown(k.pressX, 5, MouseButton::Left);
    EXPECT_TRUE(b.click());
    EXPECT_EQ(clicks, k.wantClicks) << k.duo << k.hasMenu << k.hasClick << k.pressX;
    // Without a form no menu can open, so onBeforePopup must stay silent too, and a press that
    // might have opened one goes to onClick if there is a handler.
    EXPECT_EQ(popups, 0);
  }
  GlossyBtn split;
  split.resize(100, split.height());
  split.mouseDown(80, 0, MouseButton::Left);
  // On a button 100 wide the arrow part begins after x = 80, so 80 and 81 are the two sides of the
  // boundary.
  EXPECT_TRUE(split.pressInArrowPart() == false);  // x 80 is drawn as the main part
  split.mouseDown(81, 0, MouseButton::Left);
  EXPECT_TRUE(split.pressInArrowPart());
  GlossyBtn disabled;
  disabled.Enabled = false;
  int clicks = 0;
  disabled.onClick = [&](Ctl*) { ++clicks; };
  EXPECT_FALSE(disabled.click());
  EXPECT_EQ(clicks, 0);
}

}  // namespace
}  // namespace vcl
