// What the program entry needs from the other parts of the program: the toolkit's graphics and
// image lists, the HTTP client, the lobby, the automation run modes and the self-test handlers.
// Each call says whether its part is in this build: a part that is not answers "unavailable"
// (false or nullopt), and the entry reports that instead of pretending success. When a part
// lands, its call here is pointed at the real function.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_line.h"

namespace app {
class RoomWin;
class VideoRoute;
class VideoRouteSink;
}

namespace app::services {

// vcl::startGraphics / vcl::stopGraphics.
bool startGraphics();
void stopGraphics();
// A shared image list of width x height images from pack pictures (an absent picture keeps its
// index empty), registered under each name (vcl::ImageList, vcl::getPackBitmap,
// vcl::registerImageList).
bool buildImageList(const std::vector<std::string>& registeredNames, int width, int height,
                    const std::vector<std::string>& pictures);

// net::init, net::setBaseUrl, net::shutdown.
bool startHttpClient();
bool setHttpBaseUrl(const std::string& url);
void stopHttpClient();

// app::drainMediaTeardowns.
void drainMediaTeardowns();
// The process's last step, after every part was shut down in order: the cached session tokens are
// wiped and the process ends at once with the code (base/process_end.h). Request workers, media
// teardowns and the media library's threads may still run; the ordinary end would stop them
// wherever they are and could then wait for ever on a lock one of them held.
[[noreturn]] void endProcess(int code);

// Sends WM_CLOSE to a room window's form (the --auto-dlg done hook).
void closeRoomForm(RoomWin* room);
// Lets the direct login and the automation hooks open, picture and close room windows.
void wireRooms();
// Gives every room window its private chats.
void wirePrivateChatRooms();
// Gives each room window its talk floor.
void wireTalkFloor();
// Gives room windows the part of their features their dialogs and desktop theme take.
void wireRoomDialogs();
// Gives each room window its management window and own send restrictions.
void wireRoomAdmin();
// The profiles' part of every room window.
void wireProfiles();
// The gifts' and games' part of every room window (games_room_wiring_win32.cpp).
void wireGames();
// The social part of every room window: votes.
void wireSocial();
// Gives every room window its camera windows (camera_room_wiring_win32.cpp).
void wireCameras();
// Gives every room window its moderation dialogs, user commands and user information windows.
void wireModeration();
// Registers the private-media part of every room window.
void wirePrivateMedia();
// The room's video route as the talk floor's received-video sink.
std::shared_ptr<VideoRouteSink> cameraVideoSink(std::shared_ptr<VideoRoute> route);

// The run modes; nullopt when their part is not in this build.
std::optional<int> runLobby();
std::optional<int> runPictureSheet(const ArgVector& argv);
std::optional<int> runFormSnapshot(const LaunchOptions& options);
std::optional<int> runDirectLogin(const LaunchOptions& options);
std::optional<int> runLoginDialog(const LaunchOptions& options);

// The self-test handlers of the other parts with the common contract (report path in, exit code
// out), including the encryption-library test; nullopt when the handler is not in this build.
std::optional<int> runSelfTest(const SelfTestCall& call);
// Handlers whose result the entry turns into the exit code itself.
// The camera's run modes (program_camera_modes_win32.cpp).
std::optional<bool> vidSelfTest(const std::u16string& reportPath);
std::optional<bool> cameraProbe(const std::u16string& reportPath, bool grab);
std::optional<bool> ownerDrawMenuSelfTest(std::string& text);
std::optional<bool> manageDesignSelfTest(std::string& text);
// net::caBundlePath.
std::optional<std::string> caBundlePath(std::string_view extraPem);

}  // namespace app::services
