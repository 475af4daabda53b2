// The entry's calls into the other parts. A part that is not in this build yet answers
// "unavailable".
#include "core/program_services_win32.h"

#include "core/net_client.h"
#include "core/text_win32.h"
#include "core/tls_ca_bundle.h"
#include "lobby/lobby_win32.h"
#include "lobby/update_win32.h"

namespace app::services {

bool startGraphics() { return false; }
void stopGraphics() {}
bool buildImageList(const std::vector<std::string>&, int, int, const std::vector<std::string>&) { return false; }

bool startHttpClient() { return net::init(); }
bool setHttpBaseUrl(const std::string& url) { return net::setBaseUrl(url); }
void stopHttpClient() { net::shutdown(); }

void drainMediaTeardowns() {}

void closeRoomForm(RoomWin*) {}

std::optional<int> runLobby() { return app::runLobby(); }
std::optional<int> runPictureSheet(const ArgVector&) { return std::nullopt; }
std::optional<int> runFormSnapshot(const LaunchOptions&) { return std::nullopt; }
std::optional<int> runDirectLogin(const LaunchOptions&) { return std::nullopt; }
std::optional<int> runLoginDialog(const LaunchOptions&) { return std::nullopt; }

std::optional<int> runSelfTest(const SelfTestCall& call) {
  switch (call.test) {
    case SelfTest::WindowsUpdate: return windowsUpdateSelfTest(toWide(call.reportPath()));
    default: return std::nullopt;
  }
}
std::optional<bool> vidSelfTest() { return std::nullopt; }
std::optional<bool> cameraProbe(bool) { return std::nullopt; }
std::optional<bool> ownerDrawMenuSelfTest(std::string&) { return std::nullopt; }
std::optional<bool> manageDesignSelfTest(std::string&) { return std::nullopt; }
std::optional<std::string> caBundlePath(std::string_view extraPem) {
  return net::caBundlePath(std::string(extraPem));
}

}  // namespace app::services
