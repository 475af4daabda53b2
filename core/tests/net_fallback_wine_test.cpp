// The switch from WinHTTP to the fallback transport under Wine: WinHTTP cannot verify the stand-in's
// test root (it is trusted only through IVRA_TEST_CA_FILE), fails with a certificate error, and the
// request is retried over the fallback; after the first success every https request goes there.
// One process, one story: the switch is process-wide and never undone.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "base/text_win32.h"
#include "core/net_client.h"
#include "core/net_reply.h"
#include "core/tests/devserver_client.h"
#include "core/tests/ui_pump_win32.h"
#include "core/tls_transport.h"

namespace {

std::string logPath;

std::string readLog() {
  std::ifstream f(logPath, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t p = 0; (p = text.find(part, p)) != std::string::npos; p += part.size()) ++n;
  return n;
}

net::Reply run(const char* method, const std::string& url, const std::string& body = "") {
  auto out = std::make_shared<std::pair<bool, net::Reply>>();
  net::httpRequest(method, url, body, {}, [out](const net::Reply& r) {
    out->first = true;
    out->second = r;
  });
  EXPECT_TRUE(uipump::until([&] { return out->first; }, 40000)) << url;
  return out->second;
}

class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    std::wstring log = std::wstring(dir) + L"ivra-net-fallback-" + std::to_wstring(GetCurrentProcessId()) + L".log";
    DeleteFileW(log.c_str());
    logPath = app::wideToUtf8(log);
    SetEnvironmentVariableW(L"IVRA_NET_LOG", log.c_str());
    SetEnvironmentVariableW(L"IVRA_TEST_CA_FILE", app::utf8ToWide(devserver::caFile()).c_str());
    ASSERT_TRUE(net::init());
    ASSERT_TRUE(net::setBaseUrl(devserver::httpsBase()));  // loopback: the test root is honoured
  }
  void TearDown() override {
    net::shutdown();
    DeleteFileW(app::utf8ToWide(logPath).c_str());
  }
};
const auto* env = ::testing::AddGlobalTestEnvironment(new Env);

TEST(TlsFallback, EngagedOnceAndKept) {
  devserver::reset();
  const std::string https = devserver::httpsBase();
  const std::string raw = "https://127.0.0.1:" + std::to_string(devserver::port("UNTRUSTED"));

  // Plain http failures are final: no fallback attempt.
  net::Reply refused = run("GET", "http://127.0.0.1:1/x");
  EXPECT_EQ(refused.errorCode(), "network-error");
  EXPECT_EQ(readLog(), "");

  // A certificate the fallback cannot verify either: both fail, nothing switches.
  net::Reply untrusted = run("GET", raw + "/raw/json");
  EXPECT_EQ(untrusted.errorCode(), "network-error");
  EXPECT_FALSE(net::useTlsFallback.load());
  std::string log = readLog();
  EXPECT_EQ(count(log, "winhttp error "), 1) << log;
  EXPECT_NE(log.find(", trying OpenSSL transport\n"), std::string::npos) << log;
  EXPECT_NE(log.find("tls fallback failed for 127.0.0.1: tls-handshake: "), std::string::npos) << log;
  EXPECT_EQ(log.find("OpenSSL transport works"), std::string::npos) << log;

  // The first good exchange is a POST: refused by WinHTTP during the handshake, so sending it over
  // the fallback cannot run it twice.
  net::Reply login = run("POST", "/api/v1/room/login", "{\"username\":\"fb\",\"roomKey\":\"lobby-cafe\",\"mode\":0}");
  EXPECT_TRUE(login.ok()) << login.body;
  EXPECT_TRUE(login.jsonOk);
  EXPECT_TRUE(net::useTlsFallback.load());
  log = readLog();
  EXPECT_EQ(count(log, "winhttp error "), 2) << log;
  EXPECT_EQ(count(log, "OpenSSL transport works; using it from now on"), 1) << log;
  EXPECT_EQ(devserver::requestsFor("/api/v1/room/login").items().size(), 1u);
  // Log lines: "[<ms>] text".
  EXPECT_EQ(log[0], '[');
  EXPECT_NE(log.find("] winhttp error 1"), std::string::npos) << log;

  // Every later https request goes straight to the fallback, on pooled connections.
  int before = devserver::connections("https");
  for (int i = 0; i < 5; ++i) {
    net::Reply r = run("GET", "/api/v1/rooms");
    EXPECT_TRUE(r.ok());
  }
  log = readLog();
  EXPECT_EQ(count(log, "winhttp error "), 2) << log;
  EXPECT_LE(devserver::connections("https") - before, 1);
  JsonValue rooms = devserver::requestsFor("/api/v1/rooms");
  ASSERT_EQ(rooms.items().size(), 5u);
  EXPECT_FALSE(devserver::hasLoggedHeader(rooms.items()[0], "Connection"));  // the fallback's own bytes
  EXPECT_EQ(devserver::loggedHeader(rooms.items()[0], "Host"), "127.0.0.1:" + std::to_string(devserver::port("HTTPS")));

  // A fallback failure after the switch is final and logged; the switch stays.
  net::Reply bad = run("GET", raw + "/raw/json");
  EXPECT_EQ(bad.errorCode(), "network-error");
  EXPECT_TRUE(net::useTlsFallback.load());
  log = readLog();
  EXPECT_EQ(count(log, "winhttp error "), 2) << log;
  EXPECT_EQ(count(log, "tls fallback failed for 127.0.0.1: "), 2) << log;

  // http still goes through WinHTTP.
  net::Reply plain = run("GET", devserver::httpBase() + "/api/v1/rooms");
  EXPECT_TRUE(plain.ok());
  EXPECT_TRUE(devserver::hasLoggedHeader(devserver::requestsFor("/api/v1/rooms").items()[5], "Connection"));
}

}  // namespace
