// Parsing of the JSON content that "open-json" returns: one document, no comments, nothing after
// it, at most three levels below the top ("content-depth"), and no key twice in one object
// ("duplicate-content-key").
#pragma once

#include <string_view>

#include "e2ee/request_frame.h"

namespace ivra::e2ee {

inline constexpr int kMaxContentDepth = 3;

Json parseContent(std::string_view text);

}  // namespace ivra::e2ee
