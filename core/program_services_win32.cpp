// The entry's calls into the other parts. A part that is not in this build yet answers
// "unavailable".
#include "core/program_services_win32.h"

#include "core/net_client.h"
#include "core/text_win32.h"
#include "core/tls_ca_bundle.h"
#include "lobby/lobby_win32.h"
#include "lobby/login_run_modes_win32.h"
#include "lobby/login_selftests_win32.h"
#include "lobby/update_win32.h"
#include "shell/bitmap.h"
#include "vcl/image_list.h"

#include <memory>

namespace app::services {

bool startGraphics() {
  vcl::startGraphics();
  return true;
}
void stopGraphics() { vcl::stopGraphics(); }
// Builds one list and registers it under every given name, so all the names share the same
// pictures. Without a name nothing is built.
bool buildImageList(const std::vector<std::string>& registeredNames, int width, int height,
                    const std::vector<std::string>& pictures) {
  if (registeredNames.empty()) return false;
  // The shared lists live as long as the program.
  static std::vector<std::unique_ptr<vcl::ImageList>> lists;
  auto list = std::make_unique<vcl::ImageList>();
  list->name = registeredNames.front();
  list->Width = width;
  list->Height = height;
  bool complete = true;
  for (const std::string& picture : pictures) {
    vcl::Bitmap* bitmap = vcl::getPackBitmap(picture);
    complete = complete && bitmap;
    // A missing bitmap is stored as null rather than skipped, so later pictures keep their index:
    // if the second of three is missing, the third stays at index 2. The list is still registered,
    // and only the result turns false.
    list->pictures.push_back(bitmap);
  }
  for (const std::string& name : registeredNames) vcl::registerImageList(name, list.get());
  // Moving the unique_ptr leaves the ImageList where it is, so the pointers registered above stay
  // valid.
  lists.push_back(std::move(list));
  return complete;
}

bool startHttpClient() { return net::init(); }
bool setHttpBaseUrl(const std::string& url) { return net::setBaseUrl(url); }
void stopHttpClient() { net::shutdown(); }

void drainMediaTeardowns() {}

void closeRoomForm(RoomWin*) {}

// The app:: qualifier is needed: a plain runLobby() would name this function and recurse without
// end.
std::optional<int> runLobby() { return app::runLobby(); }
std::optional<int> runPictureSheet(const ArgVector&) { return std::nullopt; }
std::optional<int> runFormSnapshot(const LaunchOptions&) { return std::nullopt; }
std::optional<int> runDirectLogin(const LaunchOptions& options) { return app::runDirectLoginMode(options); }
std::optional<int> runLoginDialog(const LaunchOptions& options) { return app::runLoginDialogMode(options); }

std::optional<int> runSelfTest(const SelfTestCall& call) {
  switch (call.test) {
    // Each test gets the report path converted to wide text.
    case SelfTest::WindowsUpdate: return windowsUpdateSelfTest(toWide(call.reportPath()));
    case SelfTest::LobbyLogin: return lobbyLoginSelfTest(toWide(call.reportPath()));
    case SelfTest::LoginFlow: return loginFlowSelfTest(toWide(call.reportPath()));
    // A test without a case here gives an empty result, which callers can tell apart from any exit
    // code.
    default: return std::nullopt;
  }
}
// Empty is distinct from false, which would be an actual answer.
std::optional<bool> vidSelfTest() { return std::nullopt; }
std::optional<bool> cameraProbe(bool) { return std::nullopt; }
std::optional<bool> ownerDrawMenuSelfTest(std::string&) { return std::nullopt; }
std::optional<bool> manageDesignSelfTest(std::string&) { return std::nullopt; }
std::optional<std::string> caBundlePath(std::string_view extraPem) {
  // A string_view does not convert to std::string implicitly, so the copy is spelled out.
  return net::caBundlePath(std::string(extraPem));
}

}  // namespace app::services
