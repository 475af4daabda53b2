/*
 * Prepares data and text for the program's start without touching the system: image list plans, a
 * certificate count and report, and a fixed message. The report uses the count; the rest stand
 * alone.
 */
#include "program/program_entry.h"

#include <cstdio>

namespace app {

std::vector<ImageListPlan> sharedImageLists() {
  ImageListPlan classic;
  classic.registeredNames = {"ClassicAvatars"};
  auto picture = [](int i) {
    std::string name = "U";
    name += std::to_string(i);
    return name;
  };
  for (int i = 0; i <= 44; ++i) classic.pictures.push_back(picture(i));
  ImageListPlan avatars;
  avatars.registeredNames = {"FrmMain.Avatars", "Avatars"};
  for (int i = 0; i <= 54; ++i) avatars.pictures.push_back(picture(i));
  // Position decides the index: S1 is 55, USERS 66. CAM stands twice, at 60 and 64, so dropping
  // either would shift the glyphs behind it.
  for (const char* glyph : {"S1", "S2", "S3", "HAND", "MIC", "CAM", "XMIC", "XCAM", "XTEXT", "CAM", "TYPING", "USERS"})
    avatars.pictures.push_back(glyph);
  return {classic, avatars};
}

int countCertificates(std::string_view pem) {
  static constexpr std::string_view marker = "BEGIN CERTIFICATE";
  if (pem.size() < marker.size()) return 0;
  int n = 0;
  for (size_t at = pem.find(marker); at != std::string_view::npos; at = pem.find(marker, at + marker.size())) ++n;
  return n;
}

std::string caBundleReport(std::string_view bundlePath, std::string_view bundle, std::string_view extraPem) {
  // An empty text is found in any bundle, so it is ruled out first.
  bool included = !extraPem.empty() && bundle.find(extraPem) != std::string_view::npos;
  char numbers[160];
  snprintf(numbers, sizeof numbers, "bytes=%u\ncerts=%d\nextraBytes=%u\nisrgIncluded=%d\n", unsigned(bundle.size()),
           countCertificates(bundle), unsigned(extraPem.size()), included ? 1 : 0);
  return "path=" + std::string(bundlePath) + "\n" + numbers;
}

std::string notAvailableMessage(std::string_view what) { return std::string(what) + " is not part of this build yet"; }

}  // namespace app
