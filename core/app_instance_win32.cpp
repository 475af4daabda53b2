#include "core/app_instance_win32.h"

namespace app {

HINSTANCE instance = nullptr;

}  // namespace app
