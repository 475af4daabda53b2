/*
 * Wires the room window's popup menus, moderator buttons and form keys to what they run. wire()
 * adds the missing items by name and sets click handlers, which act on the window's model, its
 * composer and chat, or its feature parts. Before a popup opens, the matching handler collects
 * session and model facts, gets rules from a pure function and copies them onto the items with
 * applyRules. Work that opens dialogs or closes things mostly goes through the window's deferred
 * call and checks loop.closing again when it runs. Handlers wrapped by deferExisting must have
 * been set before wire() runs.
 */
#include "room_window/room_menus_win32.h"

#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "base/text.h"
#include "base/text_win32.h"
#include "core/settings_win32.h"
#include "graphics/bitmap.h"
#include "resources/language.h"
#include "room_chat/chat_rows.h"
#include "room_chat/chat_view_win32.h"
#include "room_state/mic_command_guard.h"
#include "room_state/room_menus.h"
#include "room_state/user_list.h"
#include "room_window/chat_picture_send_win32.h"
#include "room_window/font_panel_win32.h"
#include "room_window/private_tabs_win32.h"
#include "room_window/room_chat_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/form.h"
#include "toolkit/image_list.h"
#include "toolkit/menu.h"
#include "toolkit/native_controls.h"
#include "toolkit/scroll_ctl.h"

namespace app {

namespace {

using Items = std::vector<std::unique_ptr<vcl::MenuItem>>;

// Handlers are attached by name here, not by pointer. Items added in code and items restyled by
// ownerDrawAll get the same pair, so they are measured and drawn alike.
constexpr char kDrawHandler[] = "MenuDrawItem";
constexpr char kMeasureHandler[] = "MenuItem1MeasureItem";

// Each rule field is optional: an unset one leaves that property as it was. A rule may therefore
// change the caption without touching visibility, and a state set by an earlier popup stays until
// some rule sets it again.
void applyRules(vcl::PopupMenu* menu, const MenuRules& rules) {
  if (!menu) return;
  for (const MenuItemRule& r : rules) {
    vcl::MenuItem* item = vcl::findMenuItem(menu->items, r.name);
    if (!item) continue;
    if (r.visible) item->Visible = *r.visible;
    if (r.enabled) item->Enabled = *r.enabled;
    if (r.checked) item->Checked = *r.checked;
    if (r.caption) item->caption = *r.caption;
  }
}

// Recurses into the submenus, since a nested item carries its own handler names and would
// otherwise keep its old ones.
void ownerDrawAll(Items& items) {
  for (auto& item : items) {
    item->onDrawItemName = kDrawHandler;
    item->onMeasureItemName = kMeasureHandler;
    ownerDrawAll(item->items);
  }
}

// The item list that holds the item named name (depth first), or null.
Items* listHolding(Items& items, const std::string& name) {
  // The item's own name is tested before its children. The result points at the vector that
  // directly contains the item, so a caller can insert siblings next to it; it is not the item's
  // own submenu.
  for (auto& item : items) {
    if (item->name == name) return &items;
    if (Items* inner = listHolding(item->items, name)) return inner;
  }
  return nullptr;
}

// Moves the named items of list, in the order given, to stand right after anchor (at the end
// when the list has no anchor).
void moveAfter(Items& list, const std::string& anchor, const std::vector<std::string>& names) {
  // The items are taken out of the list first and kept in the order of names, whatever their order
  // in the list was. A name that is not found is skipped.
  Items moved;
  for (const std::string& n : names) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& i) { return i->name == n; });
    if (it == list.end()) continue;
    moved.push_back(std::move(*it));
    list.erase(it);
  }
  // The anchor is looked up only after the removals, because erasing from a vector invalidates
  // earlier iterators. For a list A, B, C, D with anchor A and names D, C, the removals leave A, B
  // and the result is A, D, C, B.
  auto at = std::find_if(list.begin(), list.end(), [&](const auto& i) { return i->name == anchor; });
  auto pos = at == list.end() ? list.end() : at + 1;
  list.insert(pos, std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
}

// Appends to the end of the list; callers use moveAfter when the position matters. The returned
// pointer stays valid while the list grows or is reordered, because the vector holds unique_ptrs
// and the item itself does not move. A caption of "-" makes a separator, and an imageIndex of -1
// means no picture.
vcl::MenuItem* addNamed(Items& list, const std::string& name, std::u16string caption, int imageIndex = -1) {
  auto item = std::make_unique<vcl::MenuItem>();
  item->name = name;
  item->caption = std::move(caption);
  item->separator = item->caption == u"-";
  item->ImageIndex = imageIndex;
  item->onDrawItemName = kDrawHandler;
  item->onMeasureItemName = kMeasureHandler;
  list.push_back(std::move(item));
  return list.back().get();
}

// Replaces whatever click handler the item had. Code that must keep an earlier handler checks for
// it first or wraps it, as deferExisting does.
void bindItem(vcl::PopupMenu* menu, const std::string& name, std::function<void()> action) {
  if (!menu) return;
  if (vcl::MenuItem* item = vcl::findMenuItem(menu->items, name))
    item->onClick = [action = std::move(action)](vcl::MenuItem*) { action(); };
}

// Index is 1-based, matching the ST1, ST2 item names. With two saved texts, 2 gives the second
// element and 3 gives null; 0 has to be refused before the subtraction. An empty text counts as
// missing. The pointer refers into the settings, so it should be used at once and not stored.
const std::u16string* savedText(int index) {
  const auto& texts = app::settings.savedTexts;
  if (index < 1 || size_t(index) > texts.size() || texts[size_t(index) - 1].empty()) return nullptr;
  return &texts[size_t(index) - 1];
}

}  // namespace

// A secure base whose host is "api.rooms" and which ends in a slash first loses the slash, then
// the "api.", and ends as host "rooms" followed by /account/. The second compare starts at
// position 8 and is reached only when the scheme matched, so it cannot start past the end of a
// short string. A base with another scheme keeps its host unchanged.
std::string accountPageUrl(const std::string& apiBaseUrl) {
  std::string base = apiBaseUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string secure = "https://";
  if (base.compare(0, secure.size(), secure) == 0 && base.compare(secure.size(), 4, "api.") == 0)
    base = secure + base.substr(secure.size() + 4);
  return base + "/account/";
}

RoomMenus::RoomMenus(RoomWin& room) : room_(room) {}

// Must run once: a second call would append the added items again and wrap the deferred handlers
// twice. The final updateModeratorButtons brings the buttons in line with the session before the
// first selection change.
void RoomMenus::wire() {
  if (!room_.form) return;
  wireStatusItems();
  wireOptionsMenu();
  wireUserMenu();
  wireEditMenu();
  wireConversationMenus();
  wireOtherMenus();
  wireModeratorButtons();
  room_.form->onFormKeyDown = [this](int vk) { return onFormKey(unsigned(vk)); };
  // Enter or a double click on a user row opens a private chat with a copy of that user.
  if (room_.userList)
    room_.userList->onOpen = [this](vcl::VList*, int index) {
      // The index comes from the list control and is checked against the model's current users
      // before use.
      const auto& users = room_.model.users;
      if (index >= 0 && size_t(index) < users.size() && room_.tabStrip)
        room_.tabStrip->startPrivateChat(RoomUser(users[size_t(index)]));
    };
  updateModeratorButtons();
}

// The selection is read at the click and copied into the closure. The user list may be refreshed
// before the deferred call runs, and the copy keeps both the target and its data as they were when
// the user chose the command.
void RoomMenus::deferWithSelected(std::function<void(const RoomUser&)> action) {
  const RoomUser* sel = room_.model.selectedUser();
  if (!sel) return;
  room_.deferCall([this, user = *sel, action = std::move(action)] {
    if (!room_.loop.closing) action(user);
  });
}

void RoomMenus::later(std::function<void()> fn) {
  // Closing is tested inside the deferred call, not at the click, because the window may begin to
  // close between the two.
  room_.deferCall([this, fn = std::move(fn)] {
    if (!room_.loop.closing) fn();
  });
}

void RoomMenus::deferExisting(vcl::PopupMenu* menu, const std::string& name) {
  // An item without a handler yet is left alone, so this has to come after the part that owns the
  // handler has set it.
  vcl::MenuItem* item = menu ? vcl::findMenuItem(menu->items, name) : nullptr;
  if (!item || !item->onClick) return;
  // The old handler is copied into run before the assignment replaces it, so the deferred call
  // reaches the earlier handler and not this wrapper again.
  item->onClick = [this, run = item->onClick](vcl::MenuItem* self) {
    room_.deferCall([this, run, self] {
      if (!room_.loop.closing) run(self);
    });
  };
}

void RoomMenus::wireStatusItems() {
  vcl::Form& form = *room_.form;
  // The status pictures join the menu image list; each status item shows the index its got.
  std::map<std::string, int> pictureIndex;
  if (vcl::ImageList* icons = form.findImageList("ILMenuX"))
    for (const std::string& picture : statusMenuPictures()) {
      // The count before the push is the index the new picture will get: with 20 pictures in the
      // list, the first status picture becomes 20 and the next 21.
      pictureIndex[picture] = icons->count();
      icons->pictures.push_back(vcl::getPackBitmap(picture));
    }
  // Picture names are "S" and the status code, so code 3 looks up "S3". Code 0 and a code without
  // a picture give -1, which shows none.
  auto pictureOf = [&](int code) {
    auto it = pictureIndex.find("S" + std::to_string(code));
    return code <= 0 || it == pictureIndex.end() ? -1 : it->second;
  };
  const int language = room_.settings.language;
  // The same status submenu exists in the user menu and in the options menu under different names;
  // both get the two added items and the same handlers.
  for (auto [menuName, subName] : {std::pair{"ULMenu", "Status2"}, std::pair{"OptionsMenu", "MenuItem18"}}) {
    vcl::PopupMenu* menu = form.findPopupMenu(menuName);
    vcl::MenuItem* sub = menu ? vcl::findMenuItem(menu->items, subName) : nullptr;
    if (!sub) continue;
    // Added before the loop below, so that it binds them and gives them pictures like the form's
    // own items.
    for (const char* added : {"IvraStatusCar", "IvraStatusAirplane"})
      addNamed(sub->items, added, addedItemCaption(added, language));
    for (auto& item : sub->items) {
      const int code = statusOfMenuItem(item->name);
      // A negative code marks an item that is not a status and keeps its handler. Code 0 is a
      // status that can be sent, but its picture is left as the form has it.
      if (code < 0) continue;
      if (code > 0) item->ImageIndex = pictureOf(code);
      item->onClick = [this, code](vcl::MenuItem*) { room_.sendStatus(code); };
    }
  }
}

void RoomMenus::wireOptionsMenu() {
  vcl::PopupMenu* options = room_.form->findPopupMenu("OptionsMenu");
  if (!options) return;
  options->rightToLeft = uiLanguage == 1;
  const int language = room_.settings.language;
  // The added items go into the list that holds Settings1, even when that is a submenu. Without
  // Settings1 they go to the top level, where moveAfter finds no anchor and leaves them at the
  // end.
  Items& list = *[&] {
    Items* l = listHolding(options->items, "Settings1");
    return l ? l : &options->items;
  }();
  addNamed(list, "IvraMyProfile", addedItemCaption("IvraMyProfile", language));
  addNamed(list, "IvraEditMyProfile", addedItemCaption("IvraEditMyProfile", language));
  addNamed(list, "IvraFriends", addedItemCaption("IvraFriends", uiLanguage));
  addNamed(list, "IvraCustomerAccount", addedItemCaption("IvraCustomerAccount", uiLanguage));
  moveAfter(list, "Settings1", {"IvraMyProfile", "IvraEditMyProfile", "IvraFriends", "IvraCustomerAccount"});
  options->onPopup = [this] { onOptionsMenuPopup(); };

  bindItem(options, "N7", [this] { chooseLanguage(1); });
  bindItem(options, "English2", [this] { chooseLanguage(0); });
  // The own-profile window; while no part has it, the room's settings dialog (room_dialogs_win32.cpp).
  if (vcl::MenuItem* settings = vcl::findMenuItem(options->items, "Settings1"))
    settings->onClick = [this, fallback = settings->onClick](vcl::MenuItem* self) {
      later([this, fallback, self] {
        if (!room_.features.openOwnProfile(0) && fallback) fallback(self);
      });
    };
  bindItem(options, "IvraMyProfile", [this] {
    later([this] {
      // The user's own row is looked up when the deferred call runs, and nothing opens when the
      // model has no row for the session id. The viewer gets a copy, so it does not depend on the
      // model's list staying unchanged.
      if (const RoomUser* own = room_.model.findUser(room_.session.sessionId)) {
        const RoomUser copy = *own;
        room_.features.openProfileViewer(copy);
      }
    });
  });
  bindItem(options, "IvraEditMyProfile", [this] { later([this] { room_.features.openOwnProfile(1); }); });
  bindItem(options, "IvraFriends", [this] { later([this] { room_.features.openSocial("friends", "", ""); }); });
  bindItem(options, "IvraCustomerAccount", [this] { openAccountPage(); });
  // The password dialog (wired with the room's dialogs) runs after the menu has closed.
  deferExisting(options, "mnuChangePW");
}

void RoomMenus::onOptionsMenuPopup() {
  vcl::PopupMenu* options = room_.form ? room_.form->findPopupMenu("OptionsMenu") : nullptr;
  if (!options) return;
  // Repeated at every popup, so items that joined the menu after wiring are owner-drawn too.
  ownerDrawAll(options->items);
  applyRules(options, optionsMenuRules(room_.session, uiLanguage));
}

void RoomMenus::wireUserMenu() {
  vcl::PopupMenu* users = room_.form->findPopupMenu("ULMenu");
  if (!users) return;
  if (Items* list = listHolding(users->items, "ViewProfile1")) {
    addNamed(*list, "IvraFriends", addedItemCaption("IvraFriends", uiLanguage));
    addNamed(*list, "IvraGift", addedItemCaption("IvraGift", uiLanguage));
    moveAfter(*list, "ViewProfile1", {"IvraFriends", "IvraGift"});
  }
  if (Items* list = listHolding(users->items, "GetUsersInfo1")) {
    addNamed(*list, "IvraEditAccount", addedItemCaption("IvraEditAccount", uiLanguage));
    moveAfter(*list, "GetUsersInfo1", {"IvraEditAccount"});
  }
  users->onPopup = [this] { onUserMenuPopup(); };
  // These references name the window and its feature set, not locals, so the closures that capture
  // them stay valid after this method returns.
  RoomWin& r = room_;
  RoomFeatureSet& features = r.features;

  bindItem(users, "PrivateChat1", [&r] {
    if (const RoomUser* sel = r.model.selectedUser(); sel && r.tabStrip) r.tabStrip->startPrivateChat(RoomUser(*sel));
  });
  // The camera wiring may have bound the viewer already; it is kept.
  if (vcl::MenuItem* cam = vcl::findMenuItem(users->items, "mnuViewWebCam"); cam && !cam->onClick)
    bindItem(users, "mnuViewWebCam", [this, &features] {
      deferWithSelected([&features](const RoomUser& u) { features.openCameraViewer(u); });
    });
  bindItem(users, "ViewProfile1",
           [this, &features] { deferWithSelected([&features](const RoomUser& u) { features.openProfileViewer(u); }); });
  bindItem(users, "IvraFriends", [this] { later([this] { room_.features.openSocial("friends", "", ""); }); });
  bindItem(users, "IvraGift", [this, &features] {
    deferWithSelected([&features](const RoomUser& u) { features.openSocial("gifts", u.id, u.username); });
  });
  bindItem(users, "mnuName", [this] {
    if (const RoomUser* sel = room_.model.selectedUser()) insertText(sel->displayName + u", ");
  });
  bindItem(users, "mnuIgnore", [&r] {
    // People are ignored by display name, not by id; onUserMenuPopup tests the same key. The list
    // is repainted because no model refresh follows from here.
    const RoomUser* sel = r.model.selectedUser();
    if (!sel) return;
    toggleIgnored(r.model.ignored, sel->displayName);
    if (r.userList) r.userList->invalidate();
  });
  bindItem(users, "mnuKick", [&r] {
    const RoomUser* sel = r.model.selectedUser();
    // The right is tested again at the click, since the rank or the selection may have changed
    // since the popup rules were applied. The command gets its own copy of the user.
    if (sel && canKick(r.session, sel)) r.features.sendUserCommand("KICK", RoomUser(*sel));
  });
  bindItem(users, "BanMachine1", [this, &r] {
    // The right is checked at the click, while the dialog opens later for the copied user; a
    // selection change in between does not redirect it.
    if (canKick(r.session, r.model.selectedUser()))
      deferWithSelected([&r](const RoomUser& u) { r.features.openBanDialog(u); });
  });
  bindItem(users, "Silent1", [this, &r] {
    if (canKick(r.session, r.model.selectedUser()))
      deferWithSelected([&r](const RoomUser& u) { r.features.openMuteDialog(u); });
  });
  bindItem(users, "UnMuteUser1", [&r] {
    const RoomUser* sel = r.model.selectedUser();
    if (sel && canUnmute(r.model.caps, sel)) r.features.sendUserCommand("UNST", RoomUser(*sel));
  });
  // Each item differs only in the four-letter code sent for the selected user. The code is copied
  // into a std::string so that the closure owns it.
  for (auto [item, code] : {std::pair{"UpdateMicTime1", "UPMT"}, std::pair{"UnlimitedMicTime1", "UNMT"},
                            std::pair{"LowerHand1", "LWHD"}, std::pair{"LowerAllHandsButSelected1", "LAHB"},
                            std::pair{"GiveMicToSelectedUser1", "GVMC"}, std::pair{"DuplexTalk1", "DPTK"}})
    bindItem(users, item, [this, code = std::string(code)] { sendMicCommand(code, room_.model.selectedUser()); });
  // The same LAHB code as the item for the selected user, but aimed at the session's own user, who
  // is looked up in the model at the click.
  bindItem(users, "LowerAllHandsButMe1",
           [this] { sendMicCommand("LAHB", room_.model.findUser(room_.session.sessionId)); });
  bindItem(users, "SendWarning1", [this, &r] {
    if (canWarn(r.session, r.model.selectedUser()))
      deferWithSelected([&r](const RoomUser& u) { r.features.openWarningDialog(u); });
  });
  bindItem(users, "ClearTheTextChat1", [&r] {
    r.deferCall([&r] {
      if (!r.loop.closing && r.chat) r.chat->clearText();
    });
  });
  bindItem(users, "GetUsersInfo1",
           [this, &features] { deferWithSelected([&features](const RoomUser& u) { features.requestUserInfo(u); }); });
  bindItem(users, "BroadcastMessage1", [this] { later([this] { room_.features.openBroadcastDialog(); }); });
  bindItem(users, "SendVote1", [this] { later([this] { room_.features.openVoteComposer(); }); });
  bindItem(users, "Manage1", [this] { later([this] { room_.features.openManagement(); }); });
  bindItem(users, "IvraEditAccount", [this] { later([this] { room_.features.openAccountEditor(0); }); });
}

void RoomMenus::onUserMenuPopup() {
  vcl::PopupMenu* users = room_.form ? room_.form->findPopupMenu("ULMenu") : nullptr;
  if (!users) return;
  // One selection pointer serves the ignore test and the rules, so both describe the same user. It
  // is null when nobody is selected, and ignored is then false.
  const RoomUser* sel = room_.model.selectedUser();
  const bool ignored = sel && room_.model.isIgnored(sel->displayName);
  applyRules(users, userMenuRules({room_.session, sel, room_.model.caps, room_.model.voice, ignored, uiLanguage}));
}

void RoomMenus::sendMicCommand(const std::string& code, const RoomUser* user) {
  // The gate shared by all microphone items: a missing user or a command the current voice state
  // does not allow ends here without a request.
  if (!user || !micCommandAllowed(code, user->id, room_.model.voice)) return;
  room_.features.sendUserCommand(code, RoomUser(*user));
}

void RoomMenus::wireEditMenu() {
  vcl::PopupMenu* edit = room_.form->findPopupMenu("txtMenu");
  if (!edit) return;
  // Builds one handler for each clipboard message. The composer is looked up at the click, not at
  // wiring, and gets the focus before the message so that typing continues there.
  auto toComposer = [this](UINT message) {
    return [this, message] {
      if (!room_.composer || !room_.composer->hwnd) return;
      SetFocus(room_.composer->hwnd);
      SendMessageW(room_.composer->hwnd, message, 0, 0);
    };
  };
  bindItem(edit, "Cut1", toComposer(WM_CUT));
  bindItem(edit, "Copy1", toComposer(WM_COPY));
  bindItem(edit, "Paste1", toComposer(WM_PASTE));
  bindItem(edit, "Delete1", toComposer(WM_CLEAR));
  bindItem(edit, "MenuItem7", [this] {
    if (!room_.composer || !room_.composer->hwnd) return;
    SetFocus(room_.composer->hwnd);
    // The range 0 to -1 selects the whole text of an edit control.
    SendMessageW(room_.composer->hwnd, EM_SETSEL, 0, -1);
  });
  // The item has to be in the menu before bindItem below, which finds it by name and does nothing
  // when it is missing.
  addNamed(edit->items, "mnuSendPicSep", u"-");
  addNamed(edit->items, "mnuSendPic", addedItemCaption("mnuSendPic", uiLanguage));
  bindItem(edit, "mnuSendPic", [this] {
    // The same account test as the picture button: guests are told, not sent to the file dialog.
    if (room_.session.identityKind.empty()) {
      room_.showMessage(tr(u"This feature is available for registered accounts only."));
      return;
    }
    room_.deferCall([this] {
      if (!room_.loop.closing) sendChatPicture(room_);
    });
  });
  edit->onPopup = [this] { onEditMenuPopup(); };
}

void RoomMenus::onEditMenuPopup() {
  vcl::PopupMenu* edit = room_.form ? room_.form->findPopupMenu("txtMenu") : nullptr;
  if (!edit) return;
  ComposerMenuFacts f;
  if (room_.composer && room_.composer->hwnd) {
    DWORD start = 0, end = 0;
    SendMessageW(room_.composer->hwnd, EM_GETSEL, WPARAM(&start), LPARAM(&end));
    // The control reports the start and end of the selection: 3 and 7 mean four selected
    // characters, while 5 and 5 are only a caret. Without a composer window both facts keep their
    // defaults.
    f.hasSelection = end > start;
    f.readOnly = (GetWindowLongW(room_.composer->hwnd, GWL_STYLE) & ES_READONLY) != 0;
  }
  f.sendPhoto = room_.session.sendPhoto;
  // An empty currentTab stands for the public conversation; a private one has a non-empty key.
  f.publicCurrent = room_.model.currentTab.empty();
  applyRules(edit, composerMenuRules(f));
}

namespace {

// Read afresh for each popup and shared by the chat menu and the private menu, so both decide from
// the same facts.
ConversationMenuFacts conversationFacts(RoomWin& room) {
  ConversationMenuFacts f;
  f.paused = room.model.chatPaused;
  if (ChatView* view = room.chat ? room.chat->view : nullptr) f.hasSelection = view->hasSelection();
  f.clearText = room.session.clearText;
  f.privateCurrent = !room.model.currentTab.empty();
  f.privateTabs = int(room.model.privateTabs.size());
  f.privateSession = room.features.hasPrivateMedia();
  return f;
}

}  // namespace

void RoomMenus::wireConversationMenus() {
  RoomWin& r = room_;
  auto closeCurrent = [&r] {
    r.deferCall([&r] {
      // The current tab is read when the deferred call runs. An empty key is the public
      // conversation, which is not closed.
      if (!r.loop.closing && r.tabStrip && !r.model.currentTab.empty()) r.tabStrip->close(r.model.currentTab, true);
    });
  };
  auto closeOthers = [&r] {
    r.deferCall([&r] {
      if (!r.loop.closing && r.tabStrip) r.tabStrip->closeOthers();
    });
  };
  // The pause, copying and clearing for everyone are the chat's own (room_chat_win32.cpp).
  if (vcl::PopupMenu* chat = r.form->findPopupMenu("ChatMenu")) {
    bindItem(chat, "MenuItem10", [this] { clearConversationLocally(); });
    bindItem(chat, "MenuItem13", [this, &r] {
      r.deferCall([this, &r] {
        if (!r.loop.closing) saveConversation();
      });
    });
    bindItem(chat, "CloseConversation1", closeCurrent);
    bindItem(chat, "Closeotherconversations1", closeOthers);
    chat->onPopup = [this] { onChatMenuPopup(); };
  }
  if (vcl::PopupMenu* priv = r.form->findPopupMenu("PrivateMenu")) {
    addNamed(priv->items, "IvraSecurityCode", addedItemCaption("IvraSecurityCode", uiLanguage));
    bindItem(priv, "IvraSecurityCode", [&r] {
      r.deferCall([&r] {
        if (r.loop.closing) return;
        if (!r.features.showSecurityCode(r.model.currentTab))
          r.showMessage(uiLanguage == 1 ? u"جارٍ تجهيز الاتصال المشفّر" : u"Preparing the encrypted connection", u"");
      });
    });
    bindItem(priv, "MenuItem34", closeCurrent);
    bindItem(priv, "MenuItem35", closeOthers);
    priv->onPopup = [this] { onPrivateMenuPopup(); };
  }
}

void RoomMenus::onChatMenuPopup() {
  if (vcl::PopupMenu* chat = room_.form ? room_.form->findPopupMenu("ChatMenu") : nullptr)
    applyRules(chat, chatMenuRules(conversationFacts(room_)));
}

void RoomMenus::onPrivateMenuPopup() {
  if (vcl::PopupMenu* priv = room_.form ? room_.form->findPopupMenu("PrivateMenu") : nullptr)
    applyRules(priv, privateMenuRules(conversationFacts(room_)));
}

void RoomMenus::clearConversationLocally() {
  std::vector<ChatMsg>* rows = room_.chat ? room_.chat->currentRows() : nullptr;
  if (!rows) return;
  // Only rows flagged as encryption notices are kept, in their order. The rows change in place, so
  // the view is handed the list again afterwards to show the shorter conversation.
  rows->erase(std::remove_if(rows->begin(), rows->end(), [](const ChatMsg& m) { return !m.encryptionNotice; }),
              rows->end());
  if (room_.chat->view) room_.chat->view->setMessages(rows);
}

void RoomMenus::wireOtherMenus() {
  RoomWin& r = room_;
  vcl::Form& form = *r.form;
  if (vcl::PopupMenu* file = form.findPopupMenu("FileMenu")) {
    bindItem(file, "N3", [this] { chooseLanguage(1); });
    bindItem(file, "English1", [this] { chooseLanguage(0); });
    deferExisting(file, "MenuItem4");  // the audio panel (audio_panel_win32.cpp)
    bindItem(file, "ChangeFont1", [&r] {
      if (r.fontPanel) r.fontPanel->toggle();
    });
    bindItem(file, "MenuItem14", [&r] {
      r.deferCall([&r] {
        // SendMessageW returns only after the close has been handled. Deferring it keeps the form
        // from being closed from inside its own menu's click handler.
        if (!r.loop.closing && r.form && r.form->hwnd) SendMessageW(r.form->hwnd, WM_CLOSE, 0, 0);
      });
    });
  }
  if (vcl::PopupMenu* help = form.findPopupMenu("HelpMenu")) {
    if (vcl::MenuItem* hidden = vcl::findMenuItem(help->items, "MenuItem31")) hidden->Visible = false;
    bindItem(help, "MenuItem20", [&r] {
      r.deferCall([&r] {
        if (r.loop.closing) return;
        std::u16string text = r.model.room.name;
        // The welcome text follows the room name after a blank line; without one, the name stands
        // alone.
        if (!r.model.room.welcome.empty()) text += u"\r\n\r\n" + r.model.room.welcome;
        r.showMessage(text, resourceString("Room_rsAboutRoom"));
      });
    });
    deferExisting(help, "MenuItem33");  // the about dialog (room_dialogs_win32.cpp)
  }
  if (vcl::PopupMenu* fav = form.findPopupMenu("FavMenu")) {
    bindItem(fav, "mnuaddtofav", [this] { addRoomToFavourites(); });
    bindItem(fav, "btnFavManage", [&r] {
      r.deferCall([&r] {
        if (!r.loop.closing) r.showFavouritesManager();
      });
    });
  }
  if (vcl::PopupMenu* saved = form.findPopupMenu("STextPP")) {
    // The item number is captured, not the text, so a saved text edited later is inserted in its
    // current form. An emptied one inserts nothing.
    for (int i = 1; i <= kMaxSavedTexts; ++i)
      bindItem(saved, "ST" + std::to_string(i), [this, i] {
        if (const std::u16string* text = savedText(i)) insertText(*text);
      });
    deferExisting(saved, "MenuItem16");  // the saved-texts editor (room_dialogs_win32.cpp)
    saved->onPopup = [this] { refreshSavedTexts(); };
  }
}

void RoomMenus::addRoomToFavourites() {
  std::vector<std::string>& keys = app::settings.favRooms;
  // A room already in the list is neither added twice nor saved again, but the notice is still
  // shown.
  if (std::find(keys.begin(), keys.end(), room_.session.roomKey) == keys.end()) {
    keys.push_back(room_.session.roomKey);
    app::saveSettings();
  }
  room_.model.addNotice("", tr(u"The room was added to your favorites."), NoticeStyle::Information,
                        ChatKind::LocalNotice);
  room_.applyChanges();
}

void RoomMenus::refreshSavedTexts() {
  vcl::PopupMenu* saved = room_.form ? room_.form->findPopupMenu("STextPP") : nullptr;
  if (!saved) return;
  for (int i = 1; i <= kMaxSavedTexts; ++i) {
    vcl::MenuItem* item = vcl::findMenuItem(saved->items, "ST" + std::to_string(i));
    if (!item) continue;
    const std::u16string* text = savedText(i);
    // Empty slots are hidden rather than removed, so a slot keeps its number and its binding and
    // can reappear once it is filled.
    item->Visible = text != nullptr;
    if (text) item->caption = savedTextCaption(*text);
  }
}

void RoomMenus::insertText(const std::u16string& text) {
  if (!room_.composer || !room_.composer->hwnd) return;
  SetFocus(room_.composer->hwnd);
  const std::wstring wide = toWide(text);
  // With no selection the text goes in at the caret. The wide copy is a local that outlives the
  // synchronous SendMessageW call.
  SendMessageW(room_.composer->hwnd, EM_REPLACESEL, TRUE, LPARAM(wide.c_str()));
}

void RoomMenus::wireModeratorButtons() {
  RoomWin& r = room_;
  vcl::Form& form = *r.form;
  auto onClick = [&form](const char* name, std::function<void()> action) {
    if (vcl::Ctl* button = form.findByName(name))
      button->onClick = [action = std::move(action)](vcl::Ctl*) { action(); };
  };
  onClick("btnQ1", [&r] {
    const RoomUser* sel = r.model.selectedUser();
    if (sel && canKick(r.session, sel)) r.features.sendUserCommand("KICK", RoomUser(*sel));
  });
  onClick("btnQ2", [this, &r] {
    if (canKick(r.session, r.model.selectedUser()))
      deferWithSelected([&r](const RoomUser& u) { r.features.openBanDialog(u); });
  });
  onClick("btnQ3", [&r] {
    // Runs at once, unlike the menu item for the same request, which waits until its menu has
    // closed.
    if (const RoomUser* sel = r.model.selectedUser()) r.features.requestUserInfo(RoomUser(*sel));
  });
  onClick("btnQ4", [&r] {
    if (r.chat) r.chat->clearText();
  });
  onClick("btnQ5", [&r] {
    r.deferCall([&r] {
      if (!r.loop.closing) r.features.openBroadcastDialog();
    });
  });
  // btnQ6 (join requests) is the room dialogs' own.
  if (vcl::Ctl* q6 = form.findByName("btnQ6"); q6 && q6->onClick)
    q6->onClick = [&r, run = q6->onClick](vcl::Ctl* self) {
      r.deferCall([&r, run, self] {
        if (!r.loop.closing) run(self);
      });
    };
  onClick("btnSettings", [&r] {
    r.deferCall([&r] {
      if (!r.loop.closing) r.features.openManagement();
    });
  });
}

void RoomMenus::updateModeratorButtons() {
  if (!room_.form) return;
  bool anyShown = false;
  for (const MenuItemRule& r : moderatorButtonRules(room_.session, room_.model.selectedUser())) {
    // Counted before the button is looked up, so the bar follows the rules even when the form
    // lacks one of the buttons.
    anyShown = anyShown || (r.visible && *r.visible);
    vcl::Ctl* c = room_.form->findByName(r.name);
    if (!c) continue;
    if (r.visible) c->setVisible(*r.visible);
    if (r.enabled) c->setEnabled(*r.enabled);
  }
  showModeratorBar(anyShown);
  room_.updateJoinButton();
}

void RoomMenus::showModeratorBar(bool shown) {
  vcl::Ctl* bar = room_.form->findByName("QuickBar");
  vcl::Ctl* list = room_.userList;
  // The list is shifted by a relative amount, so a repeated call with the same state must stop
  // here or the list would creep further each time. The flag stays unchanged when the bar or the
  // list is missing.
  if (shown == moderatorBarShown_ || !bar || !list) return;
  moderatorBarShown_ = shown;
  // The bar and the line under it.
  vcl::Ctl* line = room_.form->findByName("PU1");
  // Height from the bar's top to the bottom of the line below it. A bar at 10 that is 30 high,
  // with a line at 42 that is 2 high, takes 42 + 2 - 10 = 34. A line with another parent uses
  // other coordinates, so then only the bar's height counts.
  const int taken =
      (line && line->parent == bar->parent ? line->top() + line->height() : bar->top() + bar->height()) - bar->top();
  bar->setVisible(shown);
  if (line) line->setVisible(shown);
  const int shift = shown ? taken : -taken;
  // Hiding that bar moves a list at 44 with height 300 to 10 with height 334, and showing it
  // reverses this. The bottom edge stays in place unless the height is held at its minimum of 1.
  list->setBounds(list->left(), list->top() + shift, list->width(), std::max(list->height() - shift, 1));
  if (vcl::Ctl* pane = list->parent) pane->invalidate();
}

bool RoomMenus::onFormKey(unsigned vk) {
  // GetKeyState returns a negative value while the key is down.
  const bool ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
  if (const int index = savedTextForKey(vk, ctrl, alt)) {
    const std::u16string* text = savedText(index);
    // A key whose slot is empty is not consumed, so the form can still handle it.
    if (!text) return false;
    insertText(*text);
    return true;
  }
  if (vk == VK_TAB && ctrl) {
    // Shift reverses the direction. Ctrl+Tab counts as consumed even without a conversation strip.
    if (room_.tabStrip) room_.tabStrip->cycle(GetKeyState(VK_SHIFT) < 0 ? -1 : 1);
    return true;
  }
  return false;
}

void RoomMenus::chooseLanguage(int language) {
  if (language == room_.settings.language) return;
  room_.deferCall([this, language] {
    if (room_.loop.closing) return;
    if (!room_.askYesNo(tr(u"The application will restart to change the language. Continue?"))) return;
    // The window works on its own copy of the settings, so the language is set in both copies
    // before saving. The restart comes last, because the new process should find the saved choice.
    room_.settings.language = language;
    app::settings.language = language;
    app::settings.languageChosen = true;
    room_.saveSettings();
    restartApplication();
  });
}

void RoomMenus::openAccountPage() {
  if (room_.loop.closing) return;
  const std::string& kind = room_.session.identityKind;
  // Only these two identity kinds have the page opened; for any other kind the call ends silently.
  if (kind != "protected" && kind != "premium") return;
  const std::wstring url = toWide(utf8ToUtf16(accountPageUrl(app::settings.apiBaseUrl)));
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(room_.form ? room_.form->hwnd : nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32; smaller values are error codes.
  if (result <= 32) room_.showMessage(uiLanguage == 1 ? u"تعذّر فتح صفحة حسابي" : u"Could not open My account", u"");
}

void RoomMenus::saveConversation() {
  if (!room_.form || room_.loop.closing) return;
  // The buffer holds the suggested name on entry and the chosen path on return.
  wchar_t path[261] = L"chat.txt";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = room_.form->hwnd;
  // The filter is a pair of strings ended by an extra null. The literal writes the second null,
  // and the compiler adds the final one.
  ofn.lpstrFilter = L"Text (*.txt)\0*.txt\0";
  ofn.lpstrFile = path;
  ofn.nMaxFile = 260;
  ofn.lpstrDefExt = L"txt";
  // OFN_NOCHANGEDIR keeps the dialog from changing the process's current directory. The overwrite
  // prompt matters because CREATE_ALWAYS below empties an existing file.
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT;
  const bool chosen = room_.runModal([&ofn] { return GetSaveFileNameW(&ofn) ? 1 : 0; }) == 1;
  // The state is checked again after the dialog, since the window may have begun closing while it
  // was open. The rows are read only after this, so messages that arrived meanwhile are saved too.
  if (!chosen || room_.loop.closing || !room_.chat) return;
  std::vector<std::u16string> texts;
  if (const std::vector<ChatMsg>* rows = room_.chat->currentRows())
    for (const ChatMsg& row : *rows) texts.push_back(chatMsgText(row));
  const std::string bytes = savedConversationBytes(texts);
  // Written to the chosen path only; a file that cannot be created is skipped.
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace app
