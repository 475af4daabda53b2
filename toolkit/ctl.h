// The base of every toolkit control and of the form: a rectangle inside its parent's client area,
// loaded from a form object, laid out by Align and Anchors, hit-tested and painted by its form, and
// wired through std::function events. Portable; what touches a window goes through the form.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/font.h"
#include "graphics/win_handles.h"
#include "toolkit/flags.h"

namespace vcl {

struct FormNode;
class Form;
class PopupMenu;
class ListView;
class GlossyBtn;
class Panel;
class Label;
class ProgressMarquee;
class Image;
class GradPanel;
class TabSet;
class TrackBar;
class CheckBox;
class Combo;
class Edit;

// Where realign puts a control in its parent's client rectangle: against one edge, over what the
// edges leave, or nowhere (None and Custom are moved by their anchors instead). The numbers are
// the order of the form stream's identifiers, alNone to alCustom.
enum class Align { None = 0, Top = 1, Bottom = 2, Left = 3, Right = 4, Client = 5, Custom = 6 };

// The parent's edges a control keeps its distance to when the parent is resized.
enum class Anchor : uint8_t { Left = 1, Top = 2, Right = 4, Bottom = 8 };
template <>
inline constexpr bool kIsFlag<Anchor> = true;
using AnchorSet = Flags<Anchor>;

// The mouse button of a press or a release.
enum class MouseButton : uint8_t { Left = 0, Right = 1, Middle = 2 };

class Ctl {
 public:
  std::string className;
  std::string name;  // object name, the key for lookups
  Ctl* parent = nullptr;
  Form* form = nullptr;
  std::vector<std::unique_ptr<Ctl>> children;  // z-order: the last is on top

  int clientInset = 0;  // from the top-left corner to the client origin, in x and y
  int innerMargin = 0;  // kept free inside the client area by aligned children
  bool Visible = true, Enabled = true;
  vcl::Align Align = vcl::Align::None;
  AnchorSet Anchors = Anchor::Left | Anchor::Top;
  vcl::Color Color = 0;
  bool ParentColor = false;
  bool ownFont = false;
  vcl::Font Font;
  std::u16string Caption, Hint;
  int Tag = 0;
  bool ShowHint = false, ParentShowHint = true;
  int Cursor = 0;
  bool hovered = false, pressed = false;
  PopupMenu* popupMenu = nullptr;
  std::string popupMenuName;

  std::function<void(Ctl*)> onClick;
  std::function<void(Ctl*)> onDblClick;
  std::function<void(Ctl*)> onMouseEnter;
  std::function<void(Ctl*)> onMouseLeave;
  // A native control took or lost the keyboard focus.
  std::function<void(Ctl*)> onFocusIn;
  std::function<void(Ctl*)> onFocusOut;
  std::function<void(Ctl*)> onChange;
  std::function<void(Ctl*)> onResize;
  std::function<void(Ctl*, int x, int y, MouseButton button)> onMouseDown;
  std::function<void(Ctl*, int x, int y, MouseButton button)> onMouseUp;
  std::function<void(Ctl*, int x, int y)> onMouseMove;
  std::function<bool(Ctl*, wchar_t ch)> onKeyPress;
  std::function<bool(Ctl*, int virtualKey)> onKeyDown;
  std::function<void(Ctl*)> onContextClick;

  Ctl() = default;
  Ctl(const Ctl&) = delete;
  Ctl& operator=(const Ctl&) = delete;
  virtual ~Ctl();

  virtual void load(const FormNode& node);
  virtual void paint(HDC dc, int x, int y) {}
  virtual void resolveLinks() {}
  virtual void mouseDown(int x, int y, MouseButton button) {}
  virtual void mouseUp(int x, int y, MouseButton button) {}
  virtual void mouseMove(int x, int y) {}
  virtual void mouseWheel(int delta) {}
  virtual bool keyDown(int virtualKey) { return false; }
  virtual bool wantsKeyFocus() { return false; }
  virtual void hoverChanged() { invalidate(); }
  virtual bool isNative() { return false; }
  virtual bool acceptsMouse() { return true; }
  virtual void syncWindow() {}
  virtual bool click();
  virtual void resize(int width, int height);

  // Tree and lookup.
  void addChild(Ctl* child);
  void addChild(std::unique_ptr<Ctl> child) { addChild(child.release()); }
  void bringToFront();
  Ctl* findByName(std::string_view objectName);
  template <class T>
  T* findAs(std::string_view objectName) {
    return dynamic_cast<T*>(findByName(objectName));
  }
  // Typed lookups; defined with the control classes.
  ListView* findListView(std::string_view n);
  GlossyBtn* findGlossyBtn(std::string_view n);
  Panel* findPanel(std::string_view n);
  Label* findLabel(std::string_view n);
  ProgressMarquee* findProgressMarquee(std::string_view n);
  Image* findImage(std::string_view n);
  GradPanel* findGradPanel(std::string_view n);
  TabSet* findTabSet(std::string_view n);
  TrackBar* findTrackBar(std::string_view n);
  CheckBox* findCheckBox(std::string_view n);
  Combo* findCombo(std::string_view n);
  Edit* findEdit(std::string_view n);

  // State and geometry. Left and Top are relative to the parent's client origin; they and the size
  // change only through setBounds, place and resize.
  int left() const { return left_; }
  int top() const { return top_; }
  int width() const { return width_; }
  int height() const { return height_; }
  struct Point {
    int x = 0, y = 0;
  };
  Point formOffset() const;
  bool isShowing() const;
  bool isEnabledInTree() const;
  vcl::Color effectiveColor() const;
  vcl::Font effectiveFont() const;
  void invalidate();
  void setVisible(bool on);
  void setEnabled(bool on);
  void setCaption(const std::u16string& text);
  void setBounds(int left, int top, int width, int height);
  void place(int left, int top, int width, int height);
  void applyAnchors(int64_t dw, int64_t dh);
  Ctl* hitTest(int x, int y);
  void realign();
  void realignTree();
  // Advances every running, showing marquee of the subtree one step (the form's timer 3).
  void stepMarquees();

  // Form loading and native windows (the bodies that need a window are in the form's files).
  void resolveTree();
  void relayout();
  void createNativeTree();
  void realizeTree();
  void realizeWindow();
  void syncTree();

 protected:
  // The form's references to this control are dropped and the children deleted.
  void destroy();

 private:
  template <class T>
  friend T* addControl(Ctl* parent, int left, int top, int width, int height);

  Ctl* hitTestAt(int x, int y, int64_t originX, int64_t originY);
  void setFormOfTree(Form* f);
  // The rectangle as loading and the creating functions store it: no layout, no repainting.
  void storeBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
  }

  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool destroyed_ = false;
};

// Re-places the native windows of a form that has a window (nothing elsewhere).
void syncFormNatives(Form* form);

// "alTop" ... "alCustom"; anything else None.
Align parseAlign(std::string_view identifier);
// A cursor identifier ("crHandPoint" -21, ...) or integer; anything else 0.
int parseCursor(const FormNode& node);
int cursorNumber(std::string_view identifier);

// Creates a list's children and the like for windows made in code (a control of a subclass,
// its rectangle set, appended to the parent).
template <class T>
T* addControl(Ctl* parent, int left, int top, int width, int height) {
  auto c = std::make_unique<T>();
  c->storeBounds(left, top, width, height);
  T* raw = c.get();
  parent->addChild(std::move(c));
  return raw;
}

}  // namespace vcl
