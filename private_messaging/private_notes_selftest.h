// The private voice-note self-test: our note cryptography against a fixture an independent
// implementation made (its P-256 key, the derivation context, an AES-GCM note and the cases that
// must fail closed), and the microphone's bass filter on synthetic tones. Portable: the program
// opens the report and reads the fixture, this writes the check lines.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace app {

inline constexpr const char* kPrivateNotesFixturePath = "verification/fixtures/private-notes-interop.json";

// Output over input RMS of the low-shelf filter at boostDb on a one-second settled sine.
double bassToneGain(double boostDb, double frequencyHz);

// Writes the checks into the open report; fixtureText is empty when the file could not be read.
// 0 when every check passed, else 1.
int privateNotesSelfTest(FILE* report, const std::optional<std::string>& fixtureText);

}  // namespace app
