// The DOM names of a Windows virtual key (KeyboardEvent.key and .code) for the keys a page cares
// about; "Unidentified" and "" for the rest (the browser still gets the virtual-key code).
#pragma once

#include <string>

namespace browser {

struct KeyNames {
  std::string key;
  std::string code;
};

KeyNames keyNamesFor(int virtualKey, bool shift);

}  // namespace browser
