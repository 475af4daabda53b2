/*
 * Turns the JSON bytes of the notices into title and text pairs, and prepares such a text for a
 * multi-line edit control.
 */
#include "lobby/legal_notices.h"

#include "base/json.h"
#include "base/text.h"

namespace app {

std::vector<LegalNotice> parseLegalNotices(std::string_view bytes) {
  JsonValue root;
  if (!parseJson(bytes, root) || !root.isArray()) return {};
  std::vector<LegalNotice> out;
  out.reserve(root.items().size());
  for (const JsonValue& item : root.items()) {
    LegalNotice n;
    // A malformed item still adds a notice, with the unusable fields empty, so the result has as
    // many entries as the array.
    if (item.isObject()) {
      const JsonValue* title = item.find("title");
      const JsonValue* text = item.find("text");
      if (title && title->isString()) n.title = utf8ToUtf16(title->text());
      if (text && text->isString()) n.text = utf8ToUtf16(text->text());
    }
    out.push_back(std::move(n));
  }
  return out;
}

std::u16string memoText(std::u16string_view text) {
  std::u16string out;
  // Room for one line feed in 16 characters; more of them only cost a reallocation.
  out.reserve(text.size() + text.size() / 16);
  for (char16_t c : text) {
    if (c == u'\n') out.push_back(u'\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace app
