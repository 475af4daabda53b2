#include <windows.h>

#include "resources/language.h"
#include "resources/asset_pack.h"
#include "graphics/bitmap.h"
#include "graphics/color.h"
#include "toolkit/form.h"
#include "toolkit/form_hooks.h"
#include "resources/form_stream.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"

namespace vcl {

ControlFactory& controlFactory() {
  static ControlFactory factory;
  return factory;
}

namespace {

int parseBorderStyle(const std::string& s) {
  if (s == "bsNone") return 0;
  if (s == "bsSingle") return 1;
  if (s == "bsDialog") return 3;
  if (s == "bsToolWindow") return 4;
  if (s == "bsSizeToolWin") return 5;
  return 2;
}

int parsePosition(const FormNode& node) {
  if (!node.findProperty("Position")) return 3;
  std::string s = propIdent(node, "Position");
  if (s == "poScreenCenter") return 1;
  if (s == "poDesigned") return 0;
  if (s == "poOwnerFormCenter" || s == "poMainFormCenter") return 2;
  if (s == "poDefault" || s == "poDefaultPosOnly") return 3;
  return 0;
}

}  // namespace

void Form::applyFormProperties(const FormNode& root) {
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
  if (root.findProperty("BorderIcons")) {
    BorderIcons = 0;
    if (propSetHas(root, "BorderIcons", "biSystemMenu")) BorderIcons |= 1;
    if (propSetHas(root, "BorderIcons", "biMinimize")) BorderIcons |= 2;
    if (propSetHas(root, "BorderIcons", "biMaximize")) BorderIcons |= 4;
  } else {
    BorderIcons = 7;
  }
  stayOnTop = propIdent(root, "FormStyle") == "fsStayOnTop";
  minWidth = propInt(root, "Constraints.MinWidth", 0);
  minHeight = propInt(root, "Constraints.MinHeight", 0);
  Position = parsePosition(root);
  ShowHint = propBool(root, "ShowHint", false);
  popupMenuName = propIdent(root, "PopupMenu");
}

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

void Form::initBlank(const std::u16string& caption, int clientWidth, int clientHeight, int borderStyle,
                     int borderIcons) {
  registerWindowClass();
  Caption = caption;
  ClientWidth = clientWidth;
  ClientHeight = clientHeight;
  place(left(), top(), clientWidth, clientHeight);
  BorderStyle = borderStyle;
  BorderIcons = borderIcons;
  Position = 1;
}

void Form::loadComponents(const FormNode& node, Ctl* parentCtl) {
  setFormPictureDecoder(&decodeFormPicture);
  for (const auto& childNode : node.children) {
    const FormNode& child = *childNode;
    const std::string& cls = child.className;
    if (cls == "TPngImageList" || cls == "TImageList") {
      std::unique_ptr<ImageList> list = loadImageList(child);
      imageListMap[child.objectName] = list.get();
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
    if (!control) continue;
    control->parent = parentCtl;
    control->form = this;
    control->load(child);
    control->parent = nullptr;
    parentCtl->addChild(control);
    loadComponents(child, control);
  }
}

void Ctl::resolveTree() {
  if (!popupMenuName.empty() && form) popupMenu = form->findPopupMenu(popupMenuName);
  resolveLinks();
  for (auto& c : children) c->resolveTree();
}

bool Form::createWindow(HWND owner) {
  if (hwnd && IsWindow(hwnd)) {
    relayout();
    return true;
  }
  registerWindowClass();
  DWORD style = 0, ex = 0;
  switch (BorderStyle) {
    case 0: style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN; break;
    case 1: style = WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX; break;
    case 3: style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU; ex = WS_EX_DLGMODALFRAME; break;
    case 4:
    case 5:
      style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU;
      ex = WS_EX_TOOLWINDOW;
      break;
    default:
      style = WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME |
              WS_MAXIMIZEBOX;
      break;
  }
  if (BorderStyle != 0) {
    if (!(BorderIcons & 1)) style &= ~DWORD(WS_SYSMENU);
    if (!(BorderIcons & 2)) style &= ~DWORD(WS_MINIMIZEBOX);
    if (BorderStyle == 2 && !(BorderIcons & 4)) style &= ~DWORD(WS_MAXIMIZEBOX);
  }
  if (stayOnTop) ex |= WS_EX_TOPMOST;
  if (owner) ex |= WS_EX_TOOLWINDOW;
  RECT r{0, 0, ClientWidth, ClientHeight};
  AdjustWindowRectEx(&r, style, FALSE, ex);
  std::wstring title(Caption.begin(), Caption.end());
  CreateWindowExW(ex, L"IvraForm", title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left,
                  r.bottom - r.top, owner, nullptr, GetModuleHandleW(nullptr), this);
  if (!hwnd) return false;
  windowCreated = true;
  createNativeTree();
  tooltip = nullptr;
  RECT client{};
  GetClientRect(hwnd, &client);
  if (client.right != width() || client.bottom != height()) {
    resize(client.right, client.bottom);
  }
  realign();
  syncNatives();
  return true;
}

}  // namespace vcl
