// The management design self-test: the management window and the room form built offscreen,
// without a server and without entering a room, fed fixed snapshots, and checked for the layout,
// colour, text and behaviour rules of the management pages and of the room theme. The report
// lines ("PASS " or "FAIL " and the caption, and VALUE lines of the Arabic General page) are
// appended to the text; snapshots go to the paths the IVRA_*_SNAP variables name.
#pragma once

#include <string>

namespace app {

// True when every check passed.
bool manageDesignSelfTest(std::string& report);

}  // namespace app
