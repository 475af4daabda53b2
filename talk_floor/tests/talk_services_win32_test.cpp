// The program's talk floor services: every port is wired, and ws: is allowed only against a local
// test server.
#include "talk_floor/talk_services_win32.h"

#include <gtest/gtest.h>

#include "core/net_request.h"

namespace {

TEST(TalkServicesWin32, EveryPortIsWiredAndPlainVoiceFollowsTheApiServer) {
  const struct {
    const char* base;
    bool plain;
  } cases[] = {{"https://api.example.com", false},
               {"http://api.example.com:80", false},
               {"https://127.0.0.1:8443", false},
               {"http://127.0.0.1:8080", true},
               {"http://localhost:9", true}};
  for (const auto& c : cases) {
    net::BaseAddress base;
    ASSERT_TRUE(net::parseBaseUrl(c.base, base)) << c.base;
    net::setBaseAddress(base);
    const app::TalkServices s = app::programTalkServices();
    EXPECT_EQ(s.plainVoiceAllowed, c.plain) << c.base;
    EXPECT_TRUE(s.postJson && s.httpRequest && s.postToUi && s.tick && s.nowMs && s.newConnection && s.newMicrophone &&
                s.speaker && s.caFile && s.entryToneForUpload);
    // Two reads in a known order: the clock never goes back.
    const auto first = s.nowMs();
    const auto second = s.nowMs();
    EXPECT_LE(first, second);
  }
}

}  // namespace
