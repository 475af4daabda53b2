/*
 * Turns a stored form description into a live form: the asset is parsed, translated, read into the
 * form's own properties, expanded into a tree of controls, image lists and menus, and finally
 * given a window. Controls come from the installed factory, while image lists and menus belong to
 * the form itself. Links by name are resolved only after the whole tree is loaded, because a
 * control may precede the menu it names. A form built in code skips the description and starts
 * from initBlank, with createWindow called separately.
 */
#include <windows.h>

#include "graphics/bitmap.h"
#include "graphics/color.h"
#include "resources/asset_pack.h"
#include "resources/form_stream.h"
#include "resources/language.h"
#include "toolkit/form.h"
#include "toolkit/form_hooks.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"

namespace vcl {

// The function-local static is constructed on first use, so start-up code can assign it regardless
// of initialization order. It starts empty, which loadComponents checks for.
ControlFactory& controlFactory() {
  static ControlFactory factory;
  return factory;
}

namespace {

FormBorderStyle parseBorderStyle(const std::string& s) {
  if (s == "bsNone") return FormBorderStyle::None;
  if (s == "bsSingle") return FormBorderStyle::Single;
  if (s == "bsDialog") return FormBorderStyle::Dialog;
  if (s == "bsToolWindow") return FormBorderStyle::ToolWindow;
  if (s == "bsSizeToolWin") return FormBorderStyle::SizeableToolWindow;
  return FormBorderStyle::Sizeable;
}

// A missing property and an unknown identifier differ: the first gives SystemDefault, the second
// Designed.
FormPosition parsePosition(const FormNode& node) {
  if (!node.findProperty("Position")) return FormPosition::SystemDefault;
  std::string s = propIdent(node, "Position");
  if (s == "poScreenCenter") return FormPosition::ScreenCenter;
  if (s == "poDesigned") return FormPosition::Designed;
  if (s == "poOwnerFormCenter" || s == "poMainFormCenter") return FormPosition::OwnerCenter;
  if (s == "poDefault" || s == "poDefaultPosOnly") return FormPosition::SystemDefault;
  return FormPosition::Designed;
}

}  // namespace

void Form::applyFormProperties(const FormNode& root) {
  // The client size wins over the outer size, which wins over the fixed default. With no
  // ClientWidth and a Width of 420 the result is 420; with neither it is 300.
  ClientWidth = propInt(root, "ClientWidth", propInt(root, "Width", 300));
  ClientHeight = propInt(root, "ClientHeight", propInt(root, "Height", 200));
  place(propInt(root, "Left", 0), propInt(root, "Top", 0), ClientWidth, ClientHeight);
  Caption = propText(root, "Caption", u"");
  Color = resolveColor(root.findProperty("Color"), systemColor(COLOR_BTNFACE));
  ParentColor = false;
  Font.name = propText(root, "Font.Name", u"Tahoma");
  Font.height = propInt(root, "Font.Height", -11);
  Font.color = resolveColor(root.findProperty("Font.Color"), systemColor(COLOR_WINDOWTEXT));
  Font.bold = propSetHas(root, "Font.Style", "fsBold");
  Font.italic = propSetHas(root, "Font.Style", "fsItalic");
  Font.underline = propSetHas(root, "Font.Style", "fsUnderline");
  Font.strikeOut = false;
  Font.charset = 1;
  BorderStyle = parseBorderStyle(propIdent(root, "BorderStyle"));
  // An absent property means all icons, while a present but empty set means none. A set holding
  // just biSystemMenu gives bits 1, against 7 for the absent case.
  if (root.findProperty("BorderIcons")) {
    BorderIcons = {};
    if (propSetHas(root, "BorderIcons", "biSystemMenu")) BorderIcons |= BorderIcon::SystemMenu;
    if (propSetHas(root, "BorderIcons", "biMinimize")) BorderIcons |= BorderIcon::Minimize;
    if (propSetHas(root, "BorderIcons", "biMaximize")) BorderIcons |= BorderIcon::Maximize;
  } else {
    BorderIcons = kAllBorderIcons;
  }
  stayOnTop = propIdent(root, "FormStyle") == "fsStayOnTop";
  minWidth = propInt(root, "Constraints.MinWidth", 0);
  minHeight = propInt(root, "Constraints.MinHeight", 0);
  Position = parsePosition(root);
  ShowHint = propBool(root, "ShowHint", false);
  popupMenuName = propIdent(root, "PopupMenu");
}

// A missing asset or an unreadable stream returns false before any of the form's fields change.
// Translation runs on the parsed nodes, ahead of applyFormProperties and loadComponents, so both
// read translated values. resourceName must be set before loadComponents, which builds image list
// keys from it.
bool Form::loadFromPack(const std::string& formName, HWND owner) {
  registerWindowClass();
  size_t size = 0;
  const uint8_t* bytes = findAsset("F:" + formName, &size);
  if (!bytes) return false;
  std::unique_ptr<FormNode> root = readFormStream(bytes, size);
  if (!root) return false;
  app::translateFormObject(*root, root->className, "");
  resourceName = formName;
  formClassName = root->className;
  className = root->className;
  name = root->objectName;
  applyFormProperties(*root);
  {
    app::FormBuildScope suspendTranslation;
    loadComponents(*root, this);
    resolveTree();
  }
  return createWindow(owner);
}

// Creates no window; the position stays as it was and the new size is stored for a later
// createWindow.
void Form::initBlank(const std::u16string& caption, int clientWidth, int clientHeight, FormBorderStyle borderStyle,
                     BorderIconSet borderIcons) {
  registerWindowClass();
  Caption = caption;
  ClientWidth = clientWidth;
  ClientHeight = clientHeight;
  place(left(), top(), clientWidth, clientHeight);
  BorderStyle = borderStyle;
  BorderIcons = borderIcons;
  Position = FormPosition::ScreenCenter;
}

// Walks the description depth first. Image lists and menus go to the form however deep they are
// nested, and their children are not visited here. The maps hold raw pointers to objects owned by
// the vectors; moving a unique_ptr leaves the object in place, so those pointers stay valid.
void Form::loadComponents(const FormNode& node, Ctl* parentCtl) {
  setFormPictureDecoder(&decodeFormPicture);
  for (const auto& childNode : node.children) {
    const FormNode& child = *childNode;
    const std::string& cls = child.className;
    if (cls == "TPngImageList" || cls == "TImageList") {
      std::unique_ptr<ImageList> list = loadImageList(child);
      imageListMap[child.objectName] = list.get();
      // Registered under both the qualified and the plain name, so a list can also be found
      // outside this form's own map, as findImageList does when its map has no match.
      registerImageListCopy(resourceName + "." + child.objectName, *list);
      registerImageListCopy(child.objectName, *list);
      ownedImageLists.push_back(std::move(list));
      continue;
    }
    if (cls == "TPopupMenu" || cls == "TMainMenu") {
      auto menu = std::make_unique<PopupMenu>();
      menu->name = child.objectName;
      menu->ownerForm = this;
      menu->imagesName = propIdent(child, "Images");
      loadMenuItems(child, menu->items, this);
      popupMenuMap[child.objectName] = menu.get();
      ownedPopupMenus.push_back(std::move(menu));
      continue;
    }
    Ctl* control = controlFactory() ? controlFactory()(cls) : nullptr;
    // Skipping here also skips the recursion below, so the whole subtree of an unknown class is
    // dropped.
    if (!control) continue;
    // load runs with parent and form already set, so it can consult them. The parent is cleared
    // again before addChild does the actual attaching.
    control->parent = parentCtl;
    control->form = this;
    control->load(child);
    control->parent = nullptr;
    parentCtl->addChild(control);
    loadComponents(child, control);
  }
}

// An empty name leaves popupMenu as it was; a name the form does not know sets it to null. Each
// control resolves its own links before its children do.
void Ctl::resolveTree() {
  if (!popupMenuName.empty() && form) popupMenu = form->findPopupMenu(popupMenuName);
  resolveLinks();
  for (auto& c : children) c->resolveTree();
}

bool Form::createWindow(HWND owner) {
  // A form that already has a window keeps it, and only the layout and native windows are
  // refreshed.
  if (hwnd && IsWindow(hwnd)) {
    relayout();
    return true;
  }
  const std::wstring cls = windowClass.empty() ? std::wstring(L"IvraForm") : windowClass;
  if (!registerWindowClass(cls)) return false;
  DWORD style = 0, ex = 0;
  switch (BorderStyle) {
    case FormBorderStyle::None: style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN; break;
    case FormBorderStyle::Single:
      style = WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
      break;
    case FormBorderStyle::Dialog:
      style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU;
      ex = WS_EX_DLGMODALFRAME;
      break;
    case FormBorderStyle::ToolWindow:
    case FormBorderStyle::SizeableToolWindow:
      style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU;
      ex = WS_EX_TOOLWINDOW;
      break;
    case FormBorderStyle::Sizeable:
      style =
          WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME | WS_MAXIMIZEBOX;
      break;
  }
  if (BorderStyle != FormBorderStyle::None) {
    // Icons can only take style bits away, never add them: a Dialog frame has no minimize box even
    // when BorderIcons contains Minimize.
    if (!BorderIcons.has(BorderIcon::SystemMenu)) style &= ~DWORD(WS_SYSMENU);
    if (!BorderIcons.has(BorderIcon::Minimize)) style &= ~DWORD(WS_MINIMIZEBOX);
    if (BorderStyle == FormBorderStyle::Sizeable && !BorderIcons.has(BorderIcon::Maximize))
      style &= ~DWORD(WS_MAXIMIZEBOX);
  }
  if (stayOnTop) ex |= WS_EX_TOPMOST;
  // An owned form gets the tool window style, which also keeps it off the taskbar.
  if (owner) ex |= WS_EX_TOOLWINDOW;
  // Grows the wanted client area to the outer window size. The frame pushes left and top below
  // zero, hence the subtractions: a left of -8 and a right of 308 give a width of 316.
  RECT r{0, 0, ClientWidth, ClientHeight};
  AdjustWindowRectEx(&r, style, FALSE, ex);
  std::wstring title(Caption.begin(), Caption.end());
  // The returned handle is not used. The form passes itself as the creation parameter, and hwnd
  // must have been set by the time the call returns, or creation counts as failed.
  CreateWindowExW(ex, cls.c_str(), title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left,
                  r.bottom - r.top, owner, nullptr, GetModuleHandleW(nullptr), this);
  if (!hwnd) return false;
  windowCreated = true;
  createNativeTree();
  tooltip = nullptr;
  RECT client{};
  GetClientRect(hwnd, &client);
  // The system may grant another client size than requested, for instance when a caption enforces
  // a minimum width. The native windows already exist at this point, so the resize, realign and
  // final syncNatives can bring them to their places.
  if (client.right != width() || client.bottom != height()) {
    resize(client.right, client.bottom);
  }
  realign();
  syncNatives();
  return true;
}

}  // namespace vcl
