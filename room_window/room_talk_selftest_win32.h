// The self-test of the own microphone entry tone (--mic-entry-tone-selftest): decoding of the
// fixture files beside the report with their limits, saving, playing and removing the tone file,
// and the emoticons button's third rapid press that opens the entry-sound dialog. Needs its own
// data directory (IVRA_DATA_DIR); exit code 2 without it or without a report, 1 on a failed check.
#pragma once

#include <string>

namespace app {

int micEntryToneSelfTest(const std::wstring& reportPath);

}  // namespace app
