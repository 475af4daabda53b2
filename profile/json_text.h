// Compact JSON text of a parsed value (numbers "%.17g"), for handing reply members on to a page.
#pragma once

#include <string>

#include "base/json.h"

namespace app {

std::string jsonStringify(const JsonValue& value);

}  // namespace app
