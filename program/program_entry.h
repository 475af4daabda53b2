// The pure parts of the program entry: the shared image lists it builds, the
// certificate-bundle report and the message of a run mode that this build does not contain.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/exit_codes.h"

namespace app {

struct ImageListPlan {
  std::vector<std::string> registeredNames;  // the first is the list's own name
  int width = 28, height = 28;
  std::vector<std::string> pictures;  // pack picture names, in index order
};

// "ClassicAvatars" (U0..U44) and "Avatars" (U0..U54, then the status glyphs at 55..66), the
// latter registered also as "FrmMain.Avatars".
std::vector<ImageListPlan> sharedImageLists();

// Occurrences of "BEGIN CERTIFICATE" (none in a text shorter than 17 bytes).
int countCertificates(std::string_view pem);
// The five lines of the --ca-bundle-test report.
std::string caBundleReport(std::string_view bundlePath, std::string_view bundle, std::string_view extraPem);

// The one line printed (and, for a self-test, written to its report) when a run mode or
// self-test belongs to a part that this build does not contain yet.
std::string notAvailableMessage(std::string_view what);

}  // namespace app
