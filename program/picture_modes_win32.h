// The picture run modes of the entry: the sheet of pack pictures (--sheet) and the snapshot of a
// pack form (--snapshot).
#pragma once

#include "core/command_line.h"

namespace app {

// Draws the named pack pictures (element 3 on) on a sheet saved as PNG to element 2; 0 whether or
// not the file could be written.
int runPictureSheetMode(const ArgVector& argv);
// Loads the pack form, centres it on the primary monitor and saves it as PNG: 0 when saved, 2 when
// the pack has no such form, 3 when the picture could not be saved.
int runFormSnapshotMode(const LaunchOptions& options);

}  // namespace app
