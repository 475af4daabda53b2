// A form: a control that owns one top-level window of the class "IvraForm" and the control tree
// inside it, painted through one back buffer, with its own events, modal running and the
// components (image lists, popup menus) of its form description.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/win_handles.h"
#include "toolkit/ctl.h"

namespace vcl {

class ImageList;
class Native;
struct FormNode;

// The window frame: none, fixed, sizeable, dialog frame, or a tool window's (fixed or sizeable).
// The numbers follow the form stream's bsNone ... bsSizeToolWin order, bsSizeable being 2.
enum class FormBorderStyle { None = 0, Single = 1, Sizeable = 2, Dialog = 3, ToolWindow = 4, SizeableToolWindow = 5 };

// The caption buttons a framed form keeps.
enum class BorderIcon : uint8_t { SystemMenu = 1, Minimize = 2, Maximize = 4 };
template <>
inline constexpr bool kIsFlag<BorderIcon> = true;
using BorderIconSet = Flags<BorderIcon>;
inline constexpr BorderIconSet kAllBorderIcons = BorderIcon::SystemMenu | BorderIcon::Minimize | BorderIcon::Maximize;

// Where show puts the window: at Left and Top in screen coordinates, centred over the primary
// monitor or over the owner, or where the system puts it.
enum class FormPosition { Designed = 0, ScreenCenter = 1, OwnerCenter = 2, SystemDefault = 3 };

class Form : public Ctl {
 public:
  HWND hwnd = nullptr;
  std::string resourceName;              // the pack name it was loaded from ("TFRMALERT")
  std::string formClassName;             // the root object's class name
  vcl::Color accentColor = 0xFFFFFFFFu;  // -1: none

  // Back buffer.
  HBITMAP backBitmap = nullptr;
  HDC backDc = nullptr;
  int backWidth = 0, backHeight = 0;

  FormBorderStyle BorderStyle = FormBorderStyle::Sizeable;
  BorderIconSet BorderIcons = kAllBorderIcons;
  bool stayOnTop = false;
  int ClientWidth = 0, ClientHeight = 0;
  int minWidth = 0, minHeight = 0;
  FormPosition Position = FormPosition::Designed;

  Ctl* hoveredCtl = nullptr;
  Ctl* capturedCtl = nullptr;
  Ctl* focusedCtl = nullptr;

  std::map<std::string, Ctl*> nameMap;
  std::map<std::string, ImageList*> imageListMap;
  std::map<std::string, PopupMenu*> popupMenuMap;
  std::map<HWND, Native*> nativeMap;
  std::vector<std::unique_ptr<ImageList>> ownedImageLists;
  std::vector<std::unique_ptr<PopupMenu>> ownedPopupMenus;

  HWND tooltip = nullptr;
  Ctl* tooltipCtl = nullptr;

  bool modalRunning = false;
  bool forceOwnerDisable = false;
  bool ownerStaysEnabled = false;
  HWND modalOwner = nullptr;
  int modalResult = 0;

  bool windowCreated = false;
  bool destroying = false;
  bool resizableBorderless = false;
  int gripWidth = 6;
  // The class of the form's window: empty for "IvraForm", or another name, registered with the same
  // window procedure when the window is made (a window other programs find by its class).
  std::wstring windowClass;

  std::function<void()> onShow;
  std::function<void()> onClose;
  std::function<void()> onActivate;
  std::function<void()> onDeactivate;
  std::function<void()> onDestroy;
  std::function<void(Form*)> onDialogOpened;
  std::function<bool()> onCloseQuery;
  std::function<void(int width, int height)> onFormResize;
  std::function<bool(unsigned msg, WParam wParam, LParam lParam, LResult& result)> onMessage;
  std::function<void(int delta)> onMouseWheel;
  std::function<void(Ctl* target)> onAnyMouseDown;
  std::function<bool(int virtualKey)> onFormKeyDown;
  std::function<bool(wchar_t& ch)> onFormKeyPress;

  Form();
  ~Form() override;

  // Window.
  static LResult VCL_CALLBACK windowProc(HWND hwnd, unsigned msg, WParam wParam, LParam lParam);
  static Form* fromWindow(HWND hwnd);
  // Registers the forms' window class under the name (empty: "IvraForm"); false when it cannot.
  static bool registerWindowClass(const std::wstring& name = std::wstring());
  LResult handleMessage(unsigned msg, WParam wParam, LParam lParam);
  void show(int showCommand);
  void hide();
  void close();
  void centerOver(HWND target);
  void setClientSize(int width, int height);
  void setTimer(unsigned id, unsigned milliseconds);
  void beginDragMove();
  bool snapshot(const std::u16string& path);
  void syncNatives();
  void paintTo(HDC dc, const RECT& update);
  void ensureBackBuffer(int width, int height);
  void hideHint();

  // Loading.
  bool loadFromPack(const std::string& formName, HWND owner);
  void initBlank(const std::u16string& caption, int clientWidth, int clientHeight, FormBorderStyle borderStyle,
                 BorderIconSet borderIcons);
  bool createWindow(HWND owner);
  void loadComponents(const FormNode& node, Ctl* parentCtl);
  ImageList* findImageList(const std::string& listName);
  PopupMenu* findPopupMenu(const std::string& menuName);

  // Modal running.
  int showModal(HWND owner);
  void endModal(int result);

  // Destroys the window and everything the form owns (the destructor runs it too).
  void destroy();

  // Mouse and keys at client coordinates (the window procedure calls these).
  void mouseMoveAt(int x, int y);
  void mouseLeft();
  void mousePress(int x, int y, MouseButton button, bool doubleClick);
  void mouseRelease(int x, int y, MouseButton button);
  void mouseWheelAt(int screenX, int screenY, int delta);

 private:
  void setHover(Ctl* target);
  void showHintNow();
  void ensureTooltip();
  void applyFormProperties(const FormNode& root);
};

// One cached solid brush per colour, for the control-colour replies.
HBRUSH solidBrush(vcl::Color color);
// Paints the children of a control whose top-left is x, y in the DC, clipped to clip.
void paintChildren(Ctl* control, HDC dc, int x, int y, const RECT& clip);

}  // namespace vcl
