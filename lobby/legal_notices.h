// The legal notices of the asset pack entry L:LEGAL_NOTICES: a JSON array of {"title", "text"},
// in the order the chooser lists them. Portable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

struct LegalNotice {
  std::u16string title;
  std::u16string text;
};

// The notices of the entry's bytes; empty when they do not parse or are not a non-empty array.
std::vector<LegalNotice> parseLegalNotices(std::string_view bytes);

// The text as a multi-line edit shows it: a carriage return inserted before every line feed.
std::u16string memoText(std::u16string_view text);

}  // namespace app
