// The parts named here are not in this build yet; each call answers "unavailable".
#include "core/program_services_win32.h"

namespace app::services {

bool startGraphics() { return false; }
void stopGraphics() {}
bool buildImageList(const std::vector<std::string>&, int, int, const std::vector<std::string>&) { return false; }

bool startHttpClient() { return false; }
bool setHttpBaseUrl(const std::string&) { return false; }
void stopHttpClient() {}

void drainMediaTeardowns() {}

void closeRoomForm(RoomWin*) {}

std::optional<int> runLobby() { return std::nullopt; }
std::optional<int> runPictureSheet(const ArgVector&) { return std::nullopt; }
std::optional<int> runFormSnapshot(const LaunchOptions&) { return std::nullopt; }
std::optional<int> runDirectLogin(const LaunchOptions&) { return std::nullopt; }
std::optional<int> runLoginDialog(const LaunchOptions&) { return std::nullopt; }

std::optional<int> runSelfTest(const SelfTestCall&) { return std::nullopt; }
std::optional<bool> vidSelfTest() { return std::nullopt; }
std::optional<bool> cameraProbe(bool) { return std::nullopt; }
std::optional<bool> ownerDrawMenuSelfTest(std::string&) { return std::nullopt; }
std::optional<bool> manageDesignSelfTest(std::string&) { return std::nullopt; }
std::optional<std::string> caBundlePath(std::string_view) { return std::nullopt; }

}  // namespace app::services
