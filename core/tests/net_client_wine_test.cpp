// The HTTP client end to end under Wine against the stand-in server: replies and every failure
// kind reach the callback on the UI thread with the right code, liveness flags, concurrency, the
// private-token header policy, postToUi, and shutdown.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "core/net_client.h"
#include "core/net_reply.h"
#include "core/net_ui_post_win32.h"
#include "core/tests/devserver_client.h"
#include "core/tests/ui_pump_win32.h"

namespace {

// Drives the HTTP client through its public calls and checks the reply handed to the callback and,
// in many tests, the server's log of what was sent. The client and this thread id are set up once
// for the whole program, and the server is reset before each test. Many tests go through run,
// which starts one request and pumps messages until the callback has filled an Outcome, since
// callbacks arrive on this thread. The final test shuts the client down and starts it again, so it
// must stay last.
DWORD uiThread = 0;

struct Outcome {
  bool done = false;
  DWORD thread = 0;
  net::Reply reply;
};

// Issues one request and pumps the UI thread until its callback ran.
Outcome run(const char* method, const std::string& url, const std::string& body = "",
            net::RequestOptions options = {}) {
  // Shared with the callback, so one that comes after the wait has ended still writes to live
  // memory.
  auto out = std::make_shared<Outcome>();
  net::httpRequest(method, url, body, options, [out](const net::Reply& r) {
    out->done = true;
    out->thread = GetCurrentThreadId();
    out->reply = r;
  });
  // A time-out is reported but does not stop the test: run then returns an Outcome with done still
  // false.
  EXPECT_TRUE(uipump::until([&] { return out->done; }, 30000)) << url;
  return *out;
}

// Runs before the first test. The thread calling SetUp is the one that runs the tests and pumps
// messages, so its id is the UI thread's.
class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    uiThread = GetCurrentThreadId();
    ASSERT_TRUE(net::init());
    ASSERT_TRUE(net::init());  // a second call is harmless
    ASSERT_TRUE(net::setBaseUrl(devserver::httpBase()));
    ASSERT_TRUE(net::ready());
  }
};
// Registered during static initialisation, before the tests run; googletest then owns the object
// and deletes it.
const auto* env = ::testing::AddGlobalTestEnvironment(new Env);

struct NetClient : ::testing::Test {
  // Tests below count log entries exactly, so requests left from an earlier test would break them.
  void SetUp() override { devserver::reset(); }
};

TEST_F(NetClient, SuccessArrivesOnTheUiThreadParsed) {
  Outcome o = run("GET", "/api/v1/rooms");
  EXPECT_EQ(o.thread, uiThread);
  EXPECT_TRUE(o.reply.ok());
  EXPECT_EQ(o.reply.status, 200);
  ASSERT_TRUE(o.reply.jsonOk);
  ASSERT_NE(o.reply.json.find("rooms"), nullptr);
  EXPECT_GE(o.reply.json.find("rooms")->items().size(), 3u);
  EXPECT_EQ(o.reply.errorCode(), "");

  JsonValue log = devserver::requestsFor("/api/v1/rooms");
  ASSERT_EQ(log.items().size(), 1u);
  EXPECT_EQ(devserver::loggedHeader(log.items()[0], "ngrok-skip-browser-warning"), "true");
  EXPECT_EQ(devserver::loggedHeader(log.items()[0], "Accept"), "application/json");
  EXPECT_EQ(devserver::loggedHeader(log.items()[0], "User-Agent"), "Ivra/1.0");
  EXPECT_FALSE(devserver::hasLoggedHeader(log.items()[0], "Content-Type"));
}

TEST_F(NetClient, FailureKinds) {
  // A row plans one fault and lists what the client must make of it. An HTTP answer with an error
  // status still has transportOk true; a cut connection or a body over the limit has it false and
  // becomes network-error, even when status 200 was already read.
  struct Case {
    const char* what;
    std::string fault;  // JSON, without the path
    // Limit on the reply in bytes. 0 is a real limit, under which one byte fails, while -1 still
    // lets 3000000 bytes through.
    int maxBytes;
    bool transportOk;
    // -1 leaves the status unchecked, as for a body cut midway.
    int status;
    bool ok;
    std::string code;
  } cases[] = {
      {"json error status", "\"status\":404,\"body\":{\"ok\":false,\"error\":\"nope\"}", net::kDefaultMaxResponseBytes,
       true, 404, false, "nope"},
      {"html 500", "\"action\":\"html-500\"", net::kDefaultMaxResponseBytes, true, 500, false, "http-500"},
      {"ok false", "\"action\":\"ok-false\",\"error\":\"room-locked\"", net::kDefaultMaxResponseBytes, true, 200, false,
       "room-locked"},
      {"redirect", "\"action\":\"redirect\"", net::kDefaultMaxResponseBytes, true, 302, false, ""},
      {"closed mid-body", "\"action\":\"close-mid-body\"", net::kDefaultMaxResponseBytes, false, -1, false,
       "network-error"},
      {"closed unanswered", "\"action\":\"destroy\"", net::kDefaultMaxResponseBytes, false, 0, false, "network-error"},
      {"chunked", "\"action\":\"chunked\",\"body\":{\"ok\":true,\"pieces\":\"abcdefghijklmnop\"},\"chunks\":5",
       net::kDefaultMaxResponseBytes, true, 200, true, ""},
      {"over the limit", "\"bodyBytes\":2000", 1000, false, 200, false, "network-error"},
      {"limit 0, empty", "\"status\":200,\"body\":\"\"", 0, true, 200, true, ""},
      {"limit 0, one byte", "\"bodyBytes\":1", 0, false, 200, false, "network-error"},
      {"negative limit", "\"bodyBytes\":3000000", -1, true, 200, true, ""},
      {"not json", "\"status\":200,\"body\":\"plain words\",\"contentType\":\"text/plain\"",
       net::kDefaultMaxResponseBytes, true, 200, true, ""},
      {"empty 401", "\"status\":401,\"body\":\"\"", net::kDefaultMaxResponseBytes, true, 401, false, "http-401"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each row gets its own path, /t/fault0, /t/fault1 and on, so a fault cannot answer another
    // row's request.
    std::string path = "/t/fault" + std::to_string(n++);
    devserver::fault("{\"path\":\"" + path + "\"," + c.fault + "}");
    net::RequestOptions o;
    o.maxResponseBytes = c.maxBytes;
    Outcome r = run("GET", path, "", o);
    EXPECT_EQ(r.thread, uiThread) << c.what;
    EXPECT_EQ(r.reply.transportOk, c.transportOk) << c.what;
    if (c.status >= 0) {
      EXPECT_EQ(r.reply.status, c.status) << c.what;
    }
    EXPECT_EQ(r.reply.ok(), c.ok) << c.what;
    EXPECT_EQ(r.reply.errorCode(), c.code) << c.what;
  }
  // The redirect was not followed.
  EXPECT_EQ(devserver::requestsFor("/api/v1/rooms").items().size(), 0u);
}

TEST_F(NetClient, BodiesHeadersAndRawRequests) {
  devserver::fault("{\"path\":\"/t/echo\",\"status\":200,\"body\":{\"ok\":true}}");
  Outcome json = run("POST", "/t/echo", "{\"a\":\"\xD9\x85\"}");
  EXPECT_TRUE(json.reply.ok());
  net::RequestOptions raw;
  raw.rawBody = true;
  raw.contentType = "application/octet-stream";
  raw.extraHeaders = "X-Extra: 1";
  // The length is given because the first byte is zero and would end a C string at once;
  // Content-Length 3 then proves that all three went out.
  Outcome bin = run("PUT", "/t/echo", std::string("\x00\x01\x02", 3), raw);
  EXPECT_TRUE(bin.reply.ok());
  EXPECT_FALSE(bin.reply.jsonOk);  // a raw reply is not parsed
  EXPECT_EQ(bin.reply.body, "{\"ok\":true}");

  JsonValue log = devserver::requestsFor("/t/echo");
  ASSERT_EQ(log.items().size(), 2u);
  EXPECT_EQ(log.items()[0].getString("method"), "POST");
  EXPECT_EQ(log.items()[0].getString("body"), "{\"a\":\"\xD9\x85\"}");
  EXPECT_EQ(devserver::loggedHeader(log.items()[0], "Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(log.items()[1].getString("method"), "PUT");
  EXPECT_EQ(devserver::loggedHeader(log.items()[1], "Accept"), "*/*");
  EXPECT_EQ(devserver::loggedHeader(log.items()[1], "Content-Type"), "application/octet-stream");
  EXPECT_EQ(devserver::loggedHeader(log.items()[1], "X-Extra"), "1");
  EXPECT_EQ(devserver::loggedHeader(log.items()[1], "Content-Length"), "3");
}

TEST_F(NetClient, UnreachableAndUnparseableAddresses) {
  // Nothing is expected to listen on port 1, so the connection is refused and no status exists: it
  // stays 0.
  Outcome refused = run("GET", "http://127.0.0.1:1/x");
  EXPECT_FALSE(refused.reply.transportOk);
  EXPECT_EQ(refused.reply.status, 0);
  EXPECT_EQ(refused.reply.errorCode(), "network-error");
  EXPECT_EQ(refused.thread, uiThread);

  Outcome bad = run("GET", "http://[broken/x");
  EXPECT_EQ(bad.reply.status, 404);  // "/invalid-url" on the base host
  EXPECT_EQ(bad.reply.errorCode(), "not-found");
  EXPECT_EQ(devserver::requestsFor("/invalid-url").items().size(), 1u);
}

// An answer whose headers do not come within the receive time-out (20 s) fails the request there;
// it is not waited for without end.
TEST_F(NetClient, AnAnswerThatDoesNotComeEndsAtTheReceiveTimeOut) {
  // The server waits 26 s, the client 20 s, and run pumps for 30 s, so the client's limit must end
  // the wait. The bounds of 19 and 25 s leave a little play yet stay below the server's answer.
  devserver::fault("{\"path\":\"/t/late\",\"delayMs\":26000,\"status\":200,\"body\":{\"ok\":true}}");
  const ULONGLONG start = GetTickCount64();
  Outcome late = run("GET", "/t/late");
  const ULONGLONG took = GetTickCount64() - start;
  ASSERT_TRUE(late.done);
  EXPECT_FALSE(late.reply.transportOk);
  EXPECT_EQ(late.reply.errorCode(), "network-error");
  EXPECT_GE(took, 19000u);
  EXPECT_LT(took, 25000u);
}

TEST_F(NetClient, CallbackOfAnExpiredOwnerIsSkipped) {
  devserver::fault("{\"path\":\"/t/slow\",\"delayMs\":300,\"status\":200,\"body\":{\"ok\":true}}");
  int ran = 0, kept = 0;
  auto alive = std::make_shared<bool>(true);
  auto stillAlive = std::make_shared<bool>(true);
  net::httpGet(
      "/t/slow", [&](const net::Reply&) { ++ran; }, alive);
  net::httpGet(
      "/t/slow", [&](const net::Reply&) { ++kept; }, stillAlive);
  // Expired before any message is pumped, so neither callback can have run yet. The call also
  // clears the caller's pointer.
  app::expireAliveFlag(alive);
  EXPECT_EQ(alive, nullptr);
  ASSERT_TRUE(uipump::until([&] { return kept == 1; }));
  // Both requests reached the server, so the missing callback was skipped and not merely never
  // requested.
  ASSERT_TRUE(uipump::until([&] { return devserver::requestsFor("/t/slow").items().size() == 2; }));
  uipump::run(300);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(kept, 1);
}

TEST_F(NetClient, ConcurrentRequestsRunInParallel) {
  devserver::fault("{\"path\":\"/t/par\",\"delayMs\":400}");  // then the real 404 handler
  constexpr int kCount = 16;
  std::vector<Outcome> out(kCount);
  DWORD start = GetTickCount();
  for (int i = 0; i < kCount; ++i) {
    net::httpGet("/t/par?i=" + std::to_string(i), [&out, i](const net::Reply& r) {
      out[i].done = true;
      out[i].thread = GetCurrentThreadId();
      out[i].reply = r;
    });
  }
  ASSERT_TRUE(uipump::until(
      [&] {
        for (auto& o : out)
          if (!o.done) return false;
        return true;
      },
      30000));
  DWORD elapsed = GetTickCount() - start;
  // One after the other the 16 requests would take at least 6400 ms; half of that, 3200, is the
  // bound.
  EXPECT_LT(elapsed, DWORD(kCount * 400 / 2)) << "requests were serialised";
  for (auto& o : out) {
    EXPECT_EQ(o.thread, uiThread);
    EXPECT_EQ(o.reply.status, 404);
  }
}

// Follows the session token that login returns through later requests. The client adds it by
// itself to room calls on the API host, but not to the room list nor to another host name, even
// when that name reaches the same server.
TEST_F(NetClient, PrivateTokenOnlyForTheApiHostsRoomRequests) {
  Outcome login =
      run("POST", "/api/v1/room/login",
          "{\"username\":\"tester\",\"roomKey\":\"lobby-cafe\",\"clientId\":\"c\",\"mode\":0,\"avatar\":1}");
  ASSERT_TRUE(login.reply.ok()) << login.reply.body;
  std::string sid = login.reply.json.getString("sessionId");
  std::string token = login.reply.json.getString("privateMediaAuthToken");
  ASSERT_EQ(token.size(), 43u);

  Outcome typing = run("POST", "/api/v1/room/typing", "{\"sessionId\":\"" + sid + "\"}");
  EXPECT_TRUE(typing.reply.ok()) << typing.reply.body;  // the server accepts the session's own token
  net::RequestOptions withSession;
  withSession.extraHeaders = "X-Ivra-Session-Id: " + sid + "\r\n";
  Outcome image = run("GET", "/api/v1/room/image/00000000-0000-0000-0000-000000000000", "", withSession);
  EXPECT_EQ(image.reply.errorCode(), "image-not-found");
  Outcome rooms = run("GET", "/api/v1/rooms?sessionId=" + sid);
  // The same server under another host name is another host: no extra lines, no token, and so
  // the server refuses the call.
  std::string other = "http://localhost:" + std::to_string(devserver::port("HTTP"));
  Outcome elsewhere = run("POST", other + "/api/v1/room/typing", "{\"sessionId\":\"" + sid + "\"}", withSession);
  EXPECT_EQ(elsewhere.reply.status, 401);
  EXPECT_EQ(elsewhere.reply.errorCode(), "private-token-invalid");

  JsonValue t = devserver::requestsFor("/api/v1/room/typing");
  ASSERT_EQ(t.items().size(), 2u);
  EXPECT_EQ(devserver::loggedHeader(t.items()[0], "X-Ivra-Private-Token"), token);
  EXPECT_FALSE(devserver::hasLoggedHeader(t.items()[1], "X-Ivra-Private-Token"));
  EXPECT_FALSE(devserver::hasLoggedHeader(t.items()[1], "X-Ivra-Session-Id"));
  JsonValue img = devserver::requestsFor("/api/v1/room/image/00000000-0000-0000-0000-000000000000");
  ASSERT_EQ(img.items().size(), 1u);
  EXPECT_EQ(devserver::loggedHeader(img.items()[0], "X-Ivra-Private-Token"), token);
  JsonValue r = devserver::requestsFor("/api/v1/rooms");
  ASSERT_EQ(r.items().size(), 1u);
  EXPECT_FALSE(devserver::hasLoggedHeader(r.items()[0], "X-Ivra-Private-Token"));

  // A caller's own token line is not doubled.
  net::RequestOptions own;
  // Lower case on purpose: the check for a token already present must ignore case, or the request
  // would carry two.
  own.extraHeaders = "x-ivra-private-token: " + token + "\r\n";
  run("POST", "/api/v1/room/typing", "{\"sessionId\":\"" + sid + "\"}", own);
  JsonValue t2 = devserver::requestsFor("/api/v1/room/typing");
  ASSERT_EQ(t2.items().size(), 3u);
  int tokenLines = 0;
  for (const JsonValue& h : t2.items()[2].find("headers")->items())
    tokenLines += app::toLowerAscii(h.items()[0].text()) == "x-ivra-private-token";
  EXPECT_EQ(tokenLines, 1);
}

TEST_F(NetClient, WorkerHooksRunOffTheUiThread) {
  devserver::fault("{\"path\":\"/t/big\",\"bodyBytes\":300000}");
  // Written on the worker and read on this thread, hence atomic; 0 means the hook has not run.
  std::atomic<DWORD> progressThread{0}, doneThread{0};
  std::atomic<unsigned> lastProgress{0};
  net::RequestOptions o;
  o.onProgress = [&](unsigned n) {
    progressThread = GetCurrentThreadId();
    lastProgress = n;
  };
  o.onWorkerDone = [&](const net::Reply& r) {
    doneThread = GetCurrentThreadId();
    EXPECT_EQ(r.body.size(), 300000u);
  };
  Outcome out = run("GET", "/t/big", "", o);
  EXPECT_TRUE(out.reply.ok());
  EXPECT_NE(progressThread.load(), 0u);
  EXPECT_NE(progressThread.load(), uiThread);
  EXPECT_EQ(doneThread.load(), progressThread.load());
  EXPECT_EQ(lastProgress.load(), 300000u);
  EXPECT_FALSE(out.reply.jsonOk);  // 'aaa...' is not JSON
}

// Records the thread its owner is destroyed on.
struct Probe {
  // Shared with the holder so that it can be read after the holder is gone; 0 means not destroyed
  // yet.
  std::shared_ptr<std::atomic<DWORD>> destroyedOn = std::make_shared<std::atomic<DWORD>>(0);
};
// Put behind a shared_ptr in a closure: copies and moves of the closure share the one holder, and
// its destructor runs on the thread that lets go of the last.
struct ProbeHolder {
  std::shared_ptr<std::atomic<DWORD>> destroyedOn;
  explicit ProbeHolder(const Probe& p) : destroyedOn(p.destroyedOn) {}
  ~ProbeHolder() { *destroyedOn = GetCurrentThreadId(); }
};

TEST_F(NetClient, PostToUiFromAnyThread) {
  std::atomic<DWORD> ranOn{0};
  // The join comes before the pump, so postToUi must return without waiting for the UI thread; if
  // it waited, both would hang.
  std::thread([&] { net::postToUi([&] { ranOn = GetCurrentThreadId(); }); }).join();
  ASSERT_TRUE(uipump::until([&] { return ranOn != 0; }));
  EXPECT_EQ(ranOn.load(), uiThread);
}

TEST_F(NetClient, ClosureThatCannotBePostedIsDroppedOnTheUiThread) {
  // From a worker: not run, and not destroyed there.
  Probe p;
  bool ran = false;
  DWORD workerId = 0;
  std::thread([&] {
    workerId = GetCurrentThreadId();
    // Makes the next post fail, so the closure has no message to carry it to the UI thread.
    net::failNextPostsForTest(1);
    net::postToUi([&ran, h = std::make_shared<ProbeHolder>(p)] { ran = true; });
  }).join();
  // The worker has ended, so 0 shows that the closure was kept for the UI thread and not freed
  // with the worker.
  EXPECT_EQ(p.destroyedOn->load(), 0u);
  bool next = false;
  net::postToUi([&] { next = true; });  // the UI thread's next net message drops it
  ASSERT_TRUE(uipump::until([&] { return next; }));
  EXPECT_EQ(p.destroyedOn->load(), uiThread);
  EXPECT_FALSE(ran);

  // From the UI thread itself: dropped at once.
  Probe q;
  net::failNextPostsForTest(1);
  // Already on the right thread, so the closure need not be kept: its holder must be gone when
  // postToUi returns.
  net::postToUi([&ran, h = std::make_shared<ProbeHolder>(q)] { ran = true; });
  EXPECT_EQ(q.destroyedOn->load(), uiThread);
  uipump::run(50);
  EXPECT_FALSE(ran);
  (void)workerId;
}

// Runs last: shuts the client down and starts it again.
TEST_F(NetClient, ZzShutdownDropsWhatIsStillUnderway) {
  devserver::fault("{\"path\":\"/t/late\",\"delayMs\":400,\"status\":200,\"body\":{\"ok\":true}}");
  // Three closures caught at different stages: one whose request is with the server, one waiting
  // in the message queue, one posted after shutdown. None may run, and each must be destroyed on
  // the UI thread.
  Probe inFlight, queued, posted;
  bool ran = false;
  std::atomic<bool> workerDone{false};
  net::RequestOptions o;
  o.onWorkerDone = [&](const net::Reply&) { workerDone = true; };
  net::httpRequest("GET", "/t/late", "", o,
                   [&ran, h = std::make_shared<ProbeHolder>(inFlight)](const net::Reply&) { ran = true; });
  // Waits for the server to log the request, so shutdown meets it underway and not before it was
  // sent.
  ASSERT_TRUE(uipump::until([&] { return devserver::requestsFor("/t/late").items().size() == 1; }));
  net::postToUi([&ran, h = std::make_shared<ProbeHolder>(queued)] { ran = true; });  // still in the queue
  // Nothing is pumped between the post above and this call, so the queued closure cannot have run
  // first.
  net::shutdown();
  EXPECT_FALSE(net::ready());
  EXPECT_EQ(queued.destroyedOn->load(), uiThread);  // destroyed by shutdown, not run

  net::postToUi([&ran, h = std::make_shared<ProbeHolder>(posted)] { ran = true; });
  EXPECT_EQ(posted.destroyedOn->load(), uiThread);  // no window: dropped at once on the UI thread

  // The request ends on its worker after shutdown; its callback must neither run nor be destroyed
  // on that worker.
  ASSERT_TRUE(uipump::until([&] { return workerDone.load(); }));
  uipump::run(200);
  EXPECT_FALSE(ran);
  EXPECT_EQ(inFlight.destroyedOn->load(), 0u) << "destroyed on a worker";

  // Starting again must work after a shutdown, and the request below shows that the client is
  // usable, not merely marked ready.
  ASSERT_TRUE(net::init());
  EXPECT_TRUE(net::ready());
  EXPECT_EQ(inFlight.destroyedOn->load(), uiThread);  // the new window's start drops it
  EXPECT_FALSE(ran);
  Outcome again = run("GET", "/api/v1/rooms");
  EXPECT_TRUE(again.reply.ok());
}

}  // namespace
