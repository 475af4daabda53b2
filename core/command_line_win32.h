// The program's argument vector as Windows gives it, read from the process's command line.
#pragma once

#include "core/command_line.h"

namespace app {

// Element 0 is the program path. The system's parsed copy is wiped before it is released, and the
// vector is sized once, so no copy of a password given on the command line is left in freed memory
// (the caller wipes the vector's own with wipePasswordArguments).
ArgVector processArguments();

}  // namespace app
