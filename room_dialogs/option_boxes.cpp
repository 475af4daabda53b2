/*
 * Turns the raw edit texts into the list to store, keeping their order and any duplicates.
 */
#include "room_dialogs/option_boxes.h"

namespace app {

std::vector<std::u16string> compactSavedMessages(const std::vector<std::u16string>& edits) {
  std::vector<std::u16string> out;
  for (const std::u16string& e : edits) {
    const size_t first = e.find_first_not_of(u" \t");
    if (first == std::u16string::npos) continue;
    // Cannot be npos: first has already found a character that is kept.
    const size_t last = e.find_last_not_of(u" \t");
    out.push_back(e.substr(first, last - first + 1));
    if (out.size() == static_cast<size_t>(kMaxSavedTexts)) break;
  }
  return out;
}

}  // namespace app
