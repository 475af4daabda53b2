// The room form's popup menus, moderator buttons and keys: the items added in code, owner drawing,
// the rules applied before each popup (room_menus.h) and what every item runs. Commands of other
// subsystems go through the window's feature parts; a menu, item or button the form lacks is
// skipped everywhere. UI thread only.
#pragma once

#include <functional>
#include <string>

namespace vcl {
class PopupMenu;
}

namespace app {

class RoomWin;
struct RoomUser;

class RoomMenus {
 public:
  explicit RoomMenus(RoomWin& room);
  RoomMenus(const RoomMenus&) = delete;
  RoomMenus& operator=(const RoomMenus&) = delete;

  // Completes and wires every menu, the moderator buttons and the form's keys; once, after the
  // chat and the conversation strip are built.
  void wire();

  // Before-popup rules of each menu (the toolkit runs them; tests call them directly).
  void onOptionsMenuPopup();
  void onUserMenuPopup();
  void onEditMenuPopup();
  void onChatMenuPopup();
  void onPrivateMenuPopup();

  void refreshSavedTexts();
  // Replaces the composer's selection with text (undoable) and focuses it.
  void insertText(const std::u16string& text);
  // After every selection change and list refresh.
  void updateModeratorButtons();
  // True when the key was consumed (F-key saved texts, Ctrl+Tab).
  bool onFormKey(unsigned virtualKey);

  // A microphone command for the user (null: none), sent only when the voice state allows it.
  void sendMicCommand(const std::string& code, const RoomUser* user);
  // Clears the current conversation here only (the encryption notice stays).
  void clearConversationLocally();
  // Asks where, then writes the current conversation as UTF-8 text with a byte order mark.
  void saveConversation();
  // Asks to restart in the other language; nothing when it is already the language.
  void chooseLanguage(int language);
  void openAccountPage();
  void addRoomToFavourites();

 private:
  void wireOptionsMenu();
  void wireUserMenu();
  void wireEditMenu();
  void wireConversationMenus();
  void wireOtherMenus();
  void wireStatusItems();
  void wireModeratorButtons();
  // Runs action later with a copy of the selected user (nothing without one or once closing).
  void deferWithSelected(std::function<void(const RoomUser&)> action);
  // Runs fn after the menu has closed, unless the window is closing by then.
  void later(std::function<void()> fn);
  // Runs an item's existing click handler through the window's deferred call.
  void deferExisting(vcl::PopupMenu* menu, const std::string& item);
  // The moderator buttons' bar takes its room only while one of them shows: without them (a guest,
  // a member) it goes and the user list starts at the top of its pane.
  void showModeratorBar(bool shown);

  RoomWin& room_;
  bool moderatorBarShown_ = true;  // as the form has it
};

// The account page of the service's web host for an API base URL: the host without a leading
// "api."; a local test server's address stays as it is.
std::string accountPageUrl(const std::string& apiBaseUrl);

}  // namespace app
