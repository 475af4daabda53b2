/*
 * Refuses NUL bytes, then parses the text while a callback checks nesting and repeated keys as the
 * parser meets them, so a bad document fails before a value is returned.
 */
#include "e2ee/content_filter.h"

#include <map>
#include <set>
#include <string>

#include "e2ee/failure.h"

namespace ivra::e2ee {

Json parseContent(std::string_view text) {
  refuseNulBytes(text);
  // Keys seen in the object open at each depth.
  std::map<int, std::set<std::string>> keys;
  Json::parser_callback_t contentFilter = [&keys](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth > kMaxContentDepth) reject("content-depth");
    switch (event) {
      // The top object opens at depth 0 but reports its keys at depth 1, hence the plus one.
      case Json::parse_event_t::object_start: keys[depth + 1].clear(); break;
      case Json::parse_event_t::key:
        if (!keys[depth].insert(parsed.get<std::string>()).second) reject("duplicate-content-key");
        break;
      case Json::parse_event_t::object_end: keys.erase(depth + 1); break;
      default: break;
    }
    return true;
  };
  return Json::parse(text.begin(), text.end(), contentFilter, /*allow_exceptions=*/true, /*ignore_comments=*/false);
}

}  // namespace ivra::e2ee
