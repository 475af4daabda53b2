// The program's instance handle, stored by the entry function before anything else runs; the
// asset pack and the toolkit's window classes use it.
#pragma once

#include <windows.h>

namespace app {

extern HINSTANCE instance;

}  // namespace app
