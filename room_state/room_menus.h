// What the room's popup menus and moderator buttons show before they open: pure rules over the
// session, the selected user, the moderation rights and the microphone's state. The window applies
// the rules to the items it finds by name and skips the names its form lacks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "login/session.h"
#include "room_state/room_user.h"
#include "room_state/user_list.h"
#include "room_state/voice_state.h"

namespace app {

// One item's state for the next popup; an unset field leaves the item as it is.
struct MenuItemRule {
  std::string name;
  std::optional<bool> visible;
  std::optional<bool> enabled;
  std::optional<bool> checked;
  std::optional<std::u16string> caption;

  bool operator==(const MenuItemRule& other) const = default;
};
using MenuRules = std::vector<MenuItemRule>;

// The rule for name in rules, or null.
const MenuItemRule* findRule(const MenuRules& rules, std::string_view name);

// The own presence status a status item sets ("Away2", "IvraStatusCar", ...), or -1.
int statusOfMenuItem(std::string_view itemName);
// The status pictures in the order they join the menu image list: S6, S7, S1..S5.
const std::vector<std::string>& statusMenuPictures();

// Captions of the items added in code, in the language given (0 English, 1 Arabic).
std::u16string addedItemCaption(std::string_view itemName, int language);

// The user menu ("ULMenu") for the selected user (null: none).
struct UserMenuFacts {
  const Session& session;
  const RoomUser* selected = nullptr;
  const MenuCapabilities& caps;
  const VoiceState& voice;
  bool selectedIgnored = false;
  int language = 0;
};
MenuRules userMenuRules(const UserMenuFacts& facts);

// The options menu ("OptionsMenu").
MenuRules optionsMenuRules(const Session& session, int language);

// The composer menu ("txtMenu").
struct ComposerMenuFacts {
  bool hasSelection = false;
  bool readOnly = false;
  bool sendPhoto = false;
  bool publicCurrent = true;
};
MenuRules composerMenuRules(const ComposerMenuFacts& facts);

// The chat view's menu ("ChatMenu") and the private-tab menu ("PrivateMenu").
struct ConversationMenuFacts {
  bool paused = false;
  bool hasSelection = false;
  bool clearText = false;       // the session may clear the room's text
  bool privateCurrent = false;  // a private conversation is the current one
  int privateTabs = 0;
  bool privateSession = false;  // the private-messaging session exists
};
MenuRules chatMenuRules(const ConversationMenuFacts& facts);
MenuRules privateMenuRules(const ConversationMenuFacts& facts);

// The moderator buttons btnQ1..btnQ6 and btnSettings (btnQ6's enabling is the room session's).
MenuRules moderatorButtonRules(const Session& session, const RoomUser* selected);

// A saved text as its menu caption: line breaks become spaces, and a text longer than 40 units
// shows its first 40 (never half a surrogate pair) and "...".
std::u16string savedTextCaption(std::u16string_view text);
// The saved text an F key inserts (1..12), or 0 for every other key and with Ctrl or Alt held.
int savedTextForKey(unsigned virtualKey, bool ctrl, bool alt);

// The ignore toggle: removes the lower-cased name when present, else adds it. True when added.
bool toggleIgnored(std::unordered_set<std::u16string>& ignored, std::u16string_view displayName);

// A conversation saved to a file: the UTF-8 byte order mark, then every row's plain text and CR LF.
std::string savedConversationBytes(const std::vector<std::u16string>& rowTexts);

// Presses of the emoticons button: a release inside the button within max(double-click time,
// 1100 ms) of the previous one counts on; the third opens the entry tone dialog instead.
class RapidPressCounter {
 public:
  // Returns the count after this release (0 for a release outside the button).
  int release(bool insideButton, uint64_t nowMs, unsigned doubleClickMs);
  void reset() { count_ = 0; }
  int count() const { return count_; }

 private:
  int count_ = 0;
  uint64_t last_ = 0;
};

}  // namespace app
