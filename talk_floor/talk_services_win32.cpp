/*
 * Fills in the callbacks through which the talk floor reaches the running program. The lambdas do
 * their work only when called, while the speaker, the plain-voice permission and the talk test
 * settings are fixed once, during the call. runDetached and log stay empty, which selects their
 * defaults.
 */
#include "talk_floor/talk_services_win32.h"

#include <windows.h>

#include "base/clock.h"
#include "core/launch_state.h"
#include "core/net_client.h"
#include "core/settings_win32.h"
#include "core/tls_ca_bundle.h"
#include "resources/asset_pack.h"
#include "talk_floor/entry_tone_file.h"
#include "talk_floor/talk_engines.h"

namespace app {

TalkServices programTalkServices(std::shared_ptr<VideoRouteSink> video) {
  TalkServices s;
  s.postJson = [](const std::string& path, const std::string& json, net::ReplyCallback cb, net::AliveFlag alive) {
    net::postJson(path, json, std::move(cb), std::move(alive));
  };
  s.httpRequest = [](const char* method, const std::string& path, const std::string& body,
                     const net::RequestOptions& options, net::ReplyCallback cb, net::AliveFlag alive) {
    net::httpRequest(method, path, body, options, std::move(cb), std::move(alive));
  };
  s.postToUi = [](std::function<void()> closure) { net::postToUi(std::move(closure)); };
  // Wraps to 0 after about 49.7 days, so compare times by unsigned subtraction: 5 - 0xFFFFFFFB
  // gives 10.
  s.tick = [] { return static_cast<uint32_t>(GetTickCount()); };
  s.nowMs = [] { return ivra::steadyMs(); };
  s.newConnection = [] { return newMediaServerConnection(); };
  s.newMicrophone = [] { return newCaptureMicrophone(); };
  s.speaker = newPlaybackSpeaker();
  s.video = std::move(video);
  s.caFile = [] {
    size_t size = 0;
    const uint8_t* roots = vcl::findAsset("L:CAROOTS", &size);
    // The asset's length is passed explicitly, so no terminating zero is needed; a missing asset
    // becomes an empty string.
    return net::caBundlePath(roots ? std::string(reinterpret_cast<const char*>(roots), size) : std::string());
  };
  s.entryToneForUpload = [] {
    const std::wstring dir = dataDir();
    // Copying unit by unit keeps the path intact because wchar_t is 16 bits on Windows.
    return loadEntryToneForUpload(micEntryTonePath(std::u16string(dir.begin(), dir.end())));
  };
  // Read once, so the base URL must be set before this call.
  s.plainVoiceAllowed = isLocalTestServer(net::baseUrl());
  s.autoTalk = autoTalkSettingsFromEnvironment();
  return s;
}

}  // namespace app
