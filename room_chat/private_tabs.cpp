/*
 * Holds the rules for starting a private chat and the state of the conversation strip, apart from
 * any window. Keys and item numbers are two views of one list: an item from 1 on is keys_[item -
 * 1], while marks_ is indexed by the item itself and so is one longer. append and remove change
 * both vectors together to keep that offset. Selecting a private key turns capture protection on,
 * and only a later rendered call with the public conversation current turns it off.
 */
#include "room_chat/private_tabs.h"

#include "resources/language.h"

namespace app {

// The first failing check gives the message, so the own mute hides the room's rule. With "admins",
// rank 1 is refused and rank 2 goes on to the peer check; an unknown rule value refuses nobody.
std::optional<PrivateChatRefusal> privateChatRefusal(const Session& own, std::string_view whoCanStartPrivate,
                                                     int ownRank, const RoomUser& peer) {
  if (!own.sendPrivate) return PrivateChatRefusal{"UnitMain_rsMPV", "UnitMain_rsMPVTT"};
  if (whoCanStartPrivate == "members" && ownRank == 0)
    return PrivateChatRefusal{"UnitMain_rsPVTNA", "UnitMain_rsPVTNAT"};
  if (whoCanStartPrivate == "admins" && ownRank < 2)
    return PrivateChatRefusal{"UnitMain_rsPVTNA2", "UnitMain_rsPVTNAT"};
  if (whoCanStartPrivate == "none") return PrivateChatRefusal{"UnitMain_rsPVTNA3", "UnitMain_rsPVTNAT"};
  if (!peer.sendPrivate) return PrivateChatRefusal{"UnitMain_rsUTSPD", "UnitMain_rsUTSP"};
  return std::nullopt;
}

std::u16string encryptionNoticeText() {
  if (uiLanguage == 1)
    return u"🔒 أصبحت الرسائل والمكالمات الآن مشفرة تماماً بين الطرفين. لا يستطيع أحد ليس طرفاً في هذه الدردشة، "
           u"قراءة الرسائل أو الاستماع إليها أو مشاركتها.";
  return u"🔒 Messages and calls are now end-to-end encrypted. Nobody outside this chat can read, listen to, or "
         u"share them.";
}

bool addEncryptionNotice(PrivateTab& tab, std::u16string timeText) {
  for (const ChatMsg& row : tab.rows)
    if (row.encryptionNotice) return false;
  ChatMsg row;
  row.kind = ChatKind::LocalNotice;
  row.noticeStyle = NoticeStyle::Information;
  row.isPrivate = true;
  row.encryptionNotice = true;
  row.body = encryptionNoticeText();
  row.nameColor = kNoticeColor;
  row.timeText = std::move(timeText);
  tab.rows.insert(tab.rows.begin(), std::move(row));
  return true;
}

int ConversationStrip::itemOf(std::string_view key) const {
  if (key.empty()) return 0;
  for (size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == key) return int(i) + 1;
  return -1;
}

std::string ConversationStrip::keyOf(int item) const {
  return item > 0 && size_t(item) <= keys_.size() ? keys_[size_t(item) - 1] : std::string();
}

void ConversationStrip::append(const std::string& key) {
  if (key.empty() || itemOf(key) >= 0) return;
  keys_.push_back(key);
  marks_.push_back(false);
}

void ConversationStrip::remove(int item) {
  if (item < 1 || size_t(item) > keys_.size()) return;
  keys_.erase(keys_.begin() + (item - 1));
  // marks_ also holds item 0: removing item 2 erases keys_[1] but marks_[2].
  marks_.erase(marks_.begin() + item);
}

void ConversationStrip::select(std::string_view key) {
  const int item = itemOf(key);
  if (item >= 0) setMarked(item, false);
  if (!key.empty()) protected_ = true;
}

bool ConversationStrip::rendered(std::string_view currentKey) {
  if (!protected_ || !currentKey.empty()) return false;
  protected_ = false;
  return true;
}

bool ConversationStrip::rowArrived(std::string_view key, std::string_view currentKey, bool inFront) {
  const int item = itemOf(key);
  if (item < 0) return false;
  const bool onScreen = key == currentKey && (key.empty() || inFront);
  if (!onScreen) setMarked(item, true);
  // A mark left from earlier still gives true here, since a row on screen does not clear it.
  return marked(item);
}

bool ConversationStrip::cameToFront(std::string_view currentKey) {
  const int item = itemOf(currentKey);
  if (!marked(item)) return false;
  setMarked(item, false);
  return true;
}

void ConversationStrip::setMarked(int item, bool on) {
  if (item >= 0 && size_t(item) < marks_.size()) marks_[size_t(item)] = on;
}

int cycledItem(int itemCount, int currentItem, int delta) {
  if (itemCount < 2) return -1;
  const int current = currentItem < 0 ? 0 : currentItem;
  // The second addition keeps the remainder from staying negative: 3 items, current 0 and delta -7
  // give -1, then 2.
  return ((itemCount + current + delta) % itemCount + itemCount) % itemCount;
}

BlinkTick blinkTick(bool foreground, int currentItem, const std::vector<bool>& modified, bool modifiedHidden) {
  BlinkTick t;
  t.clearCurrent = foreground && currentItem > 0;
  bool unread = false;
  // Item 0 never counts as unread here. The current item's flag may still be set in modified, so
  // it is skipped when this tick clears it.
  for (size_t i = 1; i < modified.size(); ++i)
    if (modified[i] && !(t.clearCurrent && int(i) == currentItem)) unread = true;
  t.flash = !foreground;
  t.modifiedHidden = unread && !modifiedHidden;
  if (foreground && !unread) {
    t.stop = true;
    t.modifiedHidden = false;
  }
  return t;
}

}  // namespace app
