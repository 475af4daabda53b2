/*
 * Prunes the model's typing marks in place, then picks one of the rest to name, so a call changes
 * the map even when the text is not used. The now argument must be on the same clock as the stored
 * expiries.
 */
#include "room_chat/private_typing.h"

#include "base/text.h"
#include "room_state/room_model.h"

namespace app {

std::u16string updatePrivateTypingMarks(RoomModel& model, uint64_t now, bool arabic) {
  auto& marks = model.privateTypingUntil;
  for (auto it = marks.begin(); it != marks.end();) {
    if (it->second <= now || !model.findUser(it->first)) {
      // erase gives the next iterator, so the loop must not advance again; an expiry equal to now
      // has already run out.
      it = marks.erase(it);
    } else {
      ++it;
    }
  }
  if (marks.empty()) return {};
  auto chosen = model.currentTab.empty() ? marks.end() : marks.find(model.currentTab);
  if (chosen == marks.end()) {
    chosen = marks.begin();
    for (auto it = marks.begin(); it != marks.end(); ++it) {
      // Ties go to the smaller id so that the line does not depend on the map's order.
      if (it->second > chosen->second || (it->second == chosen->second && it->first < chosen->first)) chosen = it;
    }
  }
  const RoomUser* user = model.findUser(chosen->first);
  std::u16string text = user ? user->displayName : std::u16string();
  text += arabic ? u" \u064A\u0643\u062A\u0628 \u0644\u0643 \u0628\u0627\u0644\u062E\u0627\u0635\u2026"
                 : u" is typing privately\u2026";
  if (marks.size() > 1) text += u" +" + utf8ToUtf16(std::to_string(marks.size() - 1));
  return text;
}

}  // namespace app
