// The rules of the conversation strip: item 0 is the public conversation, items 1.. the private
// tabs in strip order. Who may start a private chat, the end-to-end encryption notice at the top
// of a private tab, cycling with Ctrl+Tab, and one step of the unread blink. Portable; the
// strip itself is private_tabs_win32.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "login/session.h"
#include "room_state/conversation.h"
#include "room_state/room_user.h"

namespace app {

// The resource names of the message and caption that refuse a private chat.
struct PrivateChatRefusal {
  std::string text;
  std::string caption;
  bool operator==(const PrivateChatRefusal&) const = default;
};

// Why the own user may not start a private chat with the peer (nullopt: it may): the own
// private mute, the room's whoCanStartPrivate against the own role rank, the peer's mute.
std::optional<PrivateChatRefusal> privateChatRefusal(const Session& own, std::string_view whoCanStartPrivate,
                                                     int ownRank, const RoomUser& peer);

// Puts the encryption notice first in the tab unless a row already is one; false when it had one.
bool addEncryptionNotice(PrivateTab& tab, std::u16string timeText);
std::u16string encryptionNoticeText();

// The strip item Ctrl+Tab (delta +1) or Ctrl+Shift+Tab (-1) selects; -1 with fewer than two.
int cycledItem(int itemCount, int currentItem, int delta);

// The strip's state: its items (0 the public conversation, then the private tabs' keys in strip
// order), their unread marks, and the screen-capture protection of private content, which is on
// from the selection of a private tab until the chat view has shown the public conversation again.
// The window mirrors it on its tab set.
class ConversationStrip {
 public:
  // 0 for the public conversation (""), -1 when the key has no item.
  int itemOf(std::string_view key) const;
  // "" for item 0 and for items out of range.
  std::string keyOf(int item) const;
  int count() const { return int(keys_.size()) + 1; }
  const std::vector<std::string>& keys() const { return keys_; }
  void append(const std::string& key);
  void remove(int item);  // items from 1

  // The conversation became current: its mark clears; a private one protects capture at once.
  void select(std::string_view key);
  // The chat view has shown its conversation: with the public one current the protection ends.
  // True when it ended now.
  bool rendered(std::string_view currentKey);
  bool captureProtected() const { return protected_; }

  // A row that marks unread reached the conversation: the public one is marked only while another
  // is current; a private one unless it is current with the window in front. True when the item
  // is marked afterwards.
  bool rowArrived(std::string_view key, std::string_view currentKey, bool inFront);
  // The window came to the front: the current conversation is read. True when a mark cleared.
  bool cameToFront(std::string_view currentKey);
  bool marked(int item) const { return item >= 0 && size_t(item) < marks_.size() && marks_[size_t(item)]; }
  void setMarked(int item, bool on);
  const std::vector<bool>& marks() const { return marks_; }

 private:
  std::vector<std::string> keys_;
  std::vector<bool> marks_{false};  // item 0 included
  bool protected_ = false;
};

// One tick of the 800 ms blink of unread private tabs.
struct BlinkTick {
  bool clearCurrent = false;    // the window is in front: the current item is read
  bool flash = false;           // FlashWindow(invert) while the window is not in front
  bool modifiedHidden = false;  // the strip's blink phase after the tick
  bool stop = false;            // in front and nothing unread: stop flashing and the timer
};
// modified: the modified flags of every strip item (item 0 included) before the tick.
BlinkTick blinkTick(bool foreground, int currentItem, const std::vector<bool>& modified, bool modifiedHidden);

}  // namespace app
