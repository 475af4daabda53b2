// The entry's calls into the other parts. A part that is not in this build yet answers
// "unavailable".
#include "program/program_services_win32.h"

#include <cstdio>
#include <cstdlib>

#include "base/process_end.h"
#include "base/text.h"
#include "base/text_win32.h"
#include "core/net_client.h"
#include "core/net_private_tokens.h"
#include "core/tls_ca_bundle.h"
#include "games/games_selftest_win32.h"
#include "games/social_network_selftest_win32.h"
#include "graphics/bitmap.h"
#include "lobby/lobby_win32.h"
#include "login/login_run_modes_win32.h"
#include "login/login_selftests_win32.h"
#include "private_messaging/private_group_selftest_win32.h"
#include "private_messaging/private_mls_selftest.h"
#include "private_messaging/private_notes_selftest_win32.h"
#include "profile/mobile_profile_selftest_win32.h"
#include "profile/photo_page_selftest_win32.h"
#include "profile/profile_viewer_win32.h"
#include "program/picture_modes_win32.h"
#include "room_admin/manage_design_selftest_win32.h"
#include "room_admin/reconnect_dialog_checks_win32.h"
#include "room_admin/user_info_selftest_win32.h"
#include "room_chat/chat_page_selftest_win32.h"
#include "room_window/design_selftest_win32.h"
#include "room_window/emoticon_picker_selftest_win32.h"
#include "room_window/image_editor_selftest_win32.h"
#include "room_window/me_window_win32.h"
#include "room_window/room_menu_selftests_win32.h"
#include "room_window/room_selftests_win32.h"
#include "room_window/room_talk_selftest_win32.h"
#include "shell/capture_protection_selftest_win32.h"
#include "shell/html_selftest.h"
#include "social/protocol_selftest.h"
#include "social/social_selftest_win32.h"
#include "talk_floor/talk_engines.h"
#include "talk_floor/talk_floor.h"
#include "toolkit/image_list.h"
#include "update/update_win32.h"

namespace app::services {

// The constant true tells the start-up log that the graphics part is present.
bool startGraphics() {
  vcl::startGraphics();
  return true;
}
void stopGraphics() { vcl::stopGraphics(); }

// Fills one list in the order of the names and registers it under each registered name. A picture
// the pack lacks keeps its place as a null entry: if U3 were absent, U4 would still be index 4, so
// callers' fixed indices hold.
bool buildImageList(const std::vector<std::string>& registeredNames, int width, int height,
                    const std::vector<std::string>& pictures) {
  vcl::ImageList list;
  list.Width = width;
  list.Height = height;
  for (const auto& name : pictures) list.pictures.push_back(vcl::getPackBitmap(name));  // absent: empty index
  for (const auto& name : registeredNames) vcl::registerImageListCopy(name, list);
  return true;
}

bool startHttpClient() { return net::init(); }
// False means the address was refused; runProgram then reports it and lets neither login mode
// start.
bool setHttpBaseUrl(const std::string& url) { return net::setBaseUrl(url); }
void stopHttpClient() { net::shutdown(); }

// The app:: qualifier is needed: without it the name would resolve to this very function and call
// itself without end. The same holds for the other wrappers here that share their target's name.
void drainMediaTeardowns() { app::drainMediaTeardowns(); }

// The private tokens are cleared first, because the next call ends the process and leaves no later
// point to do it.
void endProcess(int code) {
  net::privateTokens.clear();
  ivra::endProcessNow(code);
}

// These five wrap a plain exit code in an optional, so the caller sees a value whenever the mode
// has run, even if the code reports a failure.
std::optional<int> runLobby() { return app::runLobby(); }
std::optional<int> runPictureSheet(const ArgVector& argv) { return app::runPictureSheetMode(argv); }
std::optional<int> runFormSnapshot(const LaunchOptions& options) { return app::runFormSnapshotMode(options); }
std::optional<int> runDirectLogin(const LaunchOptions& options) { return app::runDirectLoginMode(options); }
std::optional<int> runLoginDialog(const LaunchOptions& options) { return app::runLoginDialogMode(options); }

// The peer fixture's port: IVRA_GROUP_FIXTURE_PORT (so parallel runs do not collide), else 19891.
static int groupFixturePort() {
  // An unset or empty variable gives the default, and so does any character other than a digit,
  // including a sign or a space.
  const char* text = getenv("IVRA_GROUP_FIXTURE_PORT");
  if (!text || !*text) return kGroupFixturePort;
  int port = 0;
  for (const char* p = text; *p; ++p) {
    // Testing port before it is multiplied keeps it small enough never to overflow: at most 6553 *
    // 10 + 9 = 65539. For "70000" the fifth digit meets port = 7000 and the default is returned;
    // "65539" passes the loop and is turned down by the range check below.
    if (*p < '0' || *p > '9' || port > 6553) return kGroupFixturePort;
    port = port * 10 + (*p - '0');
  }
  return port >= 1 && port <= 65535 ? port : kGroupFixturePort;
}

// The social-network fixture's port: IVRA_SOCIAL_FIXTURE_PORT, else 19894.
static int socialNetworkFixturePort() {
  // Looser than the group fixture's parsing: atoi skips leading spaces and stops at the first
  // character that is not a digit, so "19900x" gives 19900. Unset or non-numeric text gives 0,
  // which the range check turns into the default.
  const char* text = getenv("IVRA_SOCIAL_FIXTURE_PORT");
  const int port = text ? std::atoi(text) : 0;
  return port >= 1 && port <= 65535 ? port : kSocialNetworkFixturePort;
}

// The games fixture's port: IVRA_GAMES_FIXTURE_PORT, else 19895.
static int gamesFixturePort() {
  // Parsed like the social-network port: 0 stands for "nothing usable" and falls to the default.
  const char* text = getenv("IVRA_GAMES_FIXTURE_PORT");
  const int port = text ? std::atoi(text) : 0;
  return port >= 1 && port <= 65535 ? port : kGamesFixturePort;
}

// Runs one self-test and returns its exit code. The certificate bundle, design management, menu,
// codec and camera probe tests have no case here, because the entry's own runSelfTest handles them
// before it calls this one; here they would give no value, which the entry reports as not
// available.
std::optional<int> runSelfTest(const SelfTestCall& call) {
  switch (call.test) {
    case SelfTest::WindowsUpdate: return windowsUpdateSelfTest(toWide(call.reportPath()));
    case SelfTest::LobbyLogin: return lobbyLoginSelfTest(toWide(call.reportPath()));
    case SelfTest::LoginFlow: return loginFlowSelfTest(toWide(call.reportPath()));
    case SelfTest::CaptureProtection: return runCapturePrivacySelfTest(toWide(call.reportPath()));
    case SelfTest::Html: return runHtmlSelfTest(call.reportPath(), false);
    // The same test function as for Html; only the flag differs.
    case SelfTest::ProfilePage: return runHtmlSelfTest(call.reportPath(), true);
    case SelfTest::PhotoPage: return photoPageSelfTest(toWide(call.reportPath()));
    case SelfTest::MobileProfile: return mobileProfileSelfTest(toWide(call.reportPath()));
    case SelfTest::MobileRowDecoration: return mobileRowDecorationSelfTest(toWide(call.reportPath()));
    case SelfTest::RoomPresentation: return roomPresentationTest(toWide(call.reportPath()), userInfoWindowChecks);
    case SelfTest::ChatPage: return chatPageSelfTest(toWide(call.reportPath()));
    case SelfTest::RoomReconnect:
      // Two callbacks are nested here. The room test hands its room, report and path to the outer
      // one, which runs the reconnect dialog checks on them; the inner one gives those checks a
      // way to show a user's profile.
      return roomReconnectSelfTest(toWide(call.reportPath()), [](RoomWin& r1, const TestReport& report,
                                                                  const std::wstring& path) {
        reconnectDialogChecks(r1, report, path, [](RoomWin& room, const RoomUser& user) {
          showUserProfile(room, user, 0, nullptr);
        });
      });
    case SelfTest::GeneralProfile: return generalProfileSelfTest(toWide(call.reportPath()));
    case SelfTest::PickerFlow: return pickerFlowSelfTest(toWide(call.reportPath()));
    case SelfTest::MicEntryTone: return micEntryToneSelfTest(toWide(call.reportPath()));
    case SelfTest::FontTools: return fontToolsSelfTest(toWide(call.reportPath()));
    case SelfTest::Design: return designSelfTest(toWide(call.reportPath()));
    case SelfTest::ImageEditor: return imageEditorSelfTest(toWide(call.reportPath()));
    case SelfTest::PrivateMls:
      // Indexes the first two arguments directly, so the call must carry at least two. The first
      // is passed as it is, the second as UTF-8.
      return privateMlsSelfTest(call.arguments[0], utf16ToUtf8(call.arguments[1]), call.reportPath());
    case SelfTest::PrivateNotes: return runPrivateNotesSelfTest(toWide(call.reportPath()));
    case SelfTest::Games: return gamesSelfTest(toWide(call.reportPath()), gamesFixturePort());
    case SelfTest::PrivateGroups: return runPrivateGroupsSelfTest(toWide(call.reportPath()));
    case SelfTest::Social: return socialSelfTest(toWide(call.reportPath()));
    case SelfTest::SocialNetwork: return socialNetworkSelfTest(toWide(call.reportPath()), socialNetworkFixturePort());
    case SelfTest::Protocol: {
      // This test writes to an open file rather than a path, so the file is opened and closed
      // here. If it cannot be opened the result is 2 and the test does not run.
      FILE* report = _wfopen(toWide(call.reportPath()).c_str(), L"wb");
      if (!report) return 2;
      const int code = protocolSelfTest(report);
      fclose(report);
      return code;
    }
    case SelfTest::PrivateGroupNetwork:
      return runPrivateGroupNetworkSelfTest(toWide(call.reportPath()), groupFixturePort());
    default: return std::nullopt;
  }
}
// The test leaves its report in text; the caller writes the file. The design test below works the
// same way.
std::optional<bool> ownerDrawMenuSelfTest(std::string& text) { return runOwnerDrawMenuSelfTest(text); }
std::optional<bool> manageDesignSelfTest(std::string& text) { return app::manageDesignSelfTest(text); }
// An empty path is an answer too: the entry's report then ends with 1, whereas no value would mean
// the part is unavailable.
std::optional<std::string> caBundlePath(std::string_view extraPem) { return net::caBundlePath(std::string(extraPem)); }

}  // namespace app::services
