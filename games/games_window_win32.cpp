/*
 * Hosts the games page in a window owned by the room window and carries its messages to the server
 * and back. The window is built on the first show; closing it hides it. A page message is parsed,
 * checked against the window's state and sent as an HTTP request, whose reply returns to the page
 * as a script under the same id. The start, poll and restore commands of the official sign-in take
 * their own paths through the sign-in functions. The pageReady, visible and started flags decide
 * which script the page gets and when.
 */
#include "games/games_window_win32.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/text.h"
#include "base/text_win32.h"
#include "core/net_client.h"
#include "core/net_request.h"
#include "core/protected_files_win32.h"
#include "core/service_address.h"
#include "games/games_sign_in.h"
#include "resources/asset_pack.h"
#include "resources/language.h"
#include "room_state/room_test_log_win32.h"
#include "room_window/room_win32.h"
#include "shell/html_view.h"
#include "toolkit/form.h"

namespace app {
namespace {

// The stored sign-in: the protected file of the data directory.
class ProtectedTournamentStore final : public TournamentSessionStore {
 public:
  ivra::SecretString load() override { return ivra::SecretString(loadTournamentSession()); }
  void save(const ivra::SecretString& token) override { saveTournamentSession(token.view()); }
};

bool arabic() { return uiLanguage == 1; }

std::string environment(const wchar_t* name) {
  wchar_t buf[1024];
  const DWORD n = GetEnvironmentVariableW(name, buf, 1024);
  // On success the result is the length without the terminator; when the buffer is too small it is
  // the size needed. So 1023 characters still fit, and a longer value counts as unset.
  return n > 0 && n < 1024 ? wideToUtf8(std::wstring(buf, n)) : std::string();
}

}  // namespace

struct GamesWindow::Impl {
  // Held by reference and read by late replies too, so the room must outlive this object.
  RoomWin& room;
  std::unique_ptr<vcl::Form> form;
  HtmlView* view = nullptr;
  // Callbacks that may run after this object is gone check this flag first; it turns false before
  // the form is destroyed.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  // Items waiting for the page; syncPage() hands them over and empties it.
  GamesPending pending;
  bool pageReady = false;
  bool visible = false;
  // Set once the page got its start script; from then on each show sends the resume script
  // instead.
  bool started = false;
  // Last value the page reported; gamesRpcAllowed() weighs it together with visible.
  bool officialActive = false;
  ProtectedTournamentStore store;

  explicit Impl(RoomWin& r) : room(r) {}
  ~Impl() {
    *alive = false;
    if (form) form->destroy();
  }

  // Only the built-in API server sees the stored sign-in. A test run against a local test server
  // may name that server as the production one (IVRA_GAMES_PRODUCTION_BASE) and give the stand-in
  // identity provider's address (IVRA_GAMES_AUTH_PREFIX), so the token path runs against it.
  GamesSignInPolicy policy() const {
    GamesSignInPolicy p{defaultApiBaseUrl, net::baseUrl()};
    if (net::baseIsLoopback()) {
      if (std::string base = environment(L"IVRA_GAMES_PRODUCTION_BASE"); !base.empty()) p.productionBase = base;
      if (std::string prefix = environment(L"IVRA_GAMES_AUTH_PREFIX"); !prefix.empty()) p.authPrefix = prefix;
    }
    return p;
  }

  bool createWindow() {
    // The room's window becomes the owner, so nothing can be built before it exists.
    if (!room.form || !room.form->hwnd) return false;
    size_t size = 0;
    const uint8_t* page = vcl::findAsset("H:GAMES", &size);
    if (!page || size == 0) return false;
    // Used when the monitor query fails.
    RECT work{0, 0, 1024, 768};
    MONITORINFO mi{sizeof mi};
    if (GetMonitorInfoW(MonitorFromWindow(room.form->hwnd, MONITOR_DEFAULTTONEAREST), &mi)) work = mi.rcWork;
    // Leaves a margin inside the work area, up to a fixed size. A 1920 x 1040 area gives min(1888,
    // 860) by min(992, 790), so 860 x 790; the 1024 x 768 fallback gives 860 x 720.
    const int w = std::min<int>(work.right - work.left - 32, 860);
    const int h = std::min<int>(work.bottom - work.top - 48, 790);
    form = std::make_unique<vcl::Form>();
    form->initBlank(arabic() ? u"Ivra — الألعاب والبطولات" : u"Ivra — Games & tournaments", w, h,
                    vcl::FormBorderStyle::Sizeable,
                    vcl::BorderIcon::SystemMenu | vcl::BorderIcon::Minimize | vcl::BorderIcon::Maximize);
    form->Position = vcl::FormPosition::OwnerCenter;
    view = vcl::addHtmlView(form.get(), 0, 0, w, h);
    view->Anchors = vcl::Anchor::Left | vcl::Anchor::Top | vcl::Anchor::Right | vcl::Anchor::Bottom;
    // The view's handlers hold the flag weakly, so a late call finds it false or gone and leaves
    // this object alone.
    std::weak_ptr<bool> flag = alive;
    view->onReady = [this, flag](bool ok) {
      if (auto f = flag.lock(); f && *f) onPageReady(ok);
    };
    view->onWebMessage = [this, flag](const std::string& m) {
      if (auto f = flag.lock(); f && *f) onPageMessage(m);
    };
    // Closing only hides: the page keeps its state.
    form->onCloseQuery = [this] {
      hide();
      // False refuses the close, so the form and its page live on.
      return false;
    };
    if (!form->createWindow(room.form->hwnd)) {
      // Both go together, so the next show() finds no view and tries to build the window again.
      form.reset();
      view = nullptr;
      return false;
    }
    form->realignTree();
    form->realizeTree();
    // Loaded last, when the handlers are set and the window exists, so that the ready signal is
    // not missed.
    view->setPage(std::string(reinterpret_cast<const char*>(page), size));
    return true;
  }

  void show() {
    // Set before the window is built because syncPage() does nothing while this is false, and the
    // page may get ready as soon as it is loaded.
    visible = true;
    if (!view && !createWindow()) {
      visible = false;
      return;
    }
    // On the first show the page is usually still loading; onPageReady() then does this sync.
    if (pageReady) syncPage();
    form->show(SW_SHOW);
    SetForegroundWindow(form->hwnd);
  }

  void hide() {
    visible = false;
    // The optional call makes this harmless in a page that has not defined the function yet.
    if (view) view->runScript("window.IvraGamesVisibility?.(false)");
    if (form) form->hide();
  }

  void refresh() {
    // Dropped, not queued, while the window is hidden or the page is not ready.
    if (visible && pageReady && view) view->runScript("window.IvraGamesRefresh?.()");
  }

  void reply(int id, const std::string& text) {
    if (pageReady && view) view->runScript(gamesReplyScript(id, text));
  }

  void onPageReady(bool ok) {
    pageReady = ok;
    if (ok) {
      syncPage();
      runTestScript();
    } else
      room.showMessage(arabic() ? u"تعذر فتح قائمة الألعاب. تأكد من تثبيت WebView2."
                                : u"Unable to open games. Check WebView2.");
  }

  void syncPage() {
    // While hidden, the pending items stay where they are until the next show.
    if (!pageReady || !visible || !view) return;
    if (!started) {
      started = true;
      view->runScript(gamesStartScript(arabic(), room.session.username, pending));
    } else {
      view->runScript(gamesResumeScript(pending));
    }
    // Emptied after either script, otherwise the next show would open the same items again.
    pending = {};
  }

  // Test hook, only against a local test server: IVRA_GAMES_TEST_SCRIPT names a script that runs
  // in the page once it is ready; its {"action":"games.log","text"} lines go to the room test log
  // and {"action":"games.snap"} pictures the page into IVRA_GAMES_SNAP.
  void runTestScript() {
    const std::string file = environment(L"IVRA_GAMES_TEST_SCRIPT");
    if (file.empty() || !net::baseIsLoopback() || !view) return;
    std::ifstream in(std::filesystem::path(utf8ToWide(file)), std::ios::binary);
    std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be read gives an empty script and nothing runs.
    if (!script.empty()) view->runScript(script);
  }

  // Returns true when the message was a test action and is used up, false when it is not one or
  // the server is not local.
  bool onTestMessage(const JsonValue& m) {
    if (!net::baseIsLoopback()) return false;
    const std::string action = m.getString("action");
    if (action == "games.log") {
      if (roomTestLogActive()) roomTestLog("games " + m.getString("text"));
      return true;
    }
    if (action == "games.snap") {
      const std::string path = environment(L"IVRA_GAMES_SNAP");
      if (!path.empty() && view) view->capturePng(utf8ToUtf16(path), [](bool) {});
      return true;
    }
    return false;
  }

  void onPageMessage(const std::string& text) {
    GamesPageMessage m = parseGamesPageMessage(text);
    // The test actions are not page commands, so they are looked for only among messages the
    // parser ignored.
    if (m.action == GamesPageAction::Ignored && onTestMessage(m.value)) return;
    switch (m.action) {
      case GamesPageAction::Close: hide(); break;
      case GamesPageAction::OfficialPresence: officialActive = m.active; break;
      case GamesPageAction::Rpc:
        // A command that is not allowed now is dropped, and the page gets no reply to it.
        if (gamesRpcAllowed(m.value, visible, officialActive)) forward(m.value);
        break;
      case GamesPageAction::Ignored: break;
    }
  }

  std::string headers() const {
    return gamesHeaderLines(room.session.sessionId, room.session.privateMediaAuthToken.view());
  }

  void forward(const JsonValue& rpc) {
    // Handled before the general path because its body comes from the stored token, not from the
    // page's data.
    if (gamesCommandIsRestore(rpc)) {
      const JsonValue* id = rpc.find("id");
      const JsonValue* data = rpc.find("data");
      // The range is checked on the double before the cast, since converting a value outside int
      // is undefined. An id of 0 or 10000001 is dropped without a reply.
      if (id && id->isNumber() && id->number() >= 1 && id->number() <= 10000000 && data && data->isObject())
        restore(static_cast<int>(id->number()));
      return;
    }
    std::optional<GamesRequest> r = gamesRequestFor(rpc);
    if (!r) return;
    // The page's own poll data is replaced here, so in production the server gets the flow id and
    // the request to remember the sign-in.
    if (r->command == "official/google/poll") r->body = gamesPollBody(*rpc.find("data"), policy());
    net::RequestOptions options;
    options.extraHeaders = headers();
    // Copied out because r is gone by the time the reply arrives.
    const int id = r->id;
    const std::string command = r->command;
    net::httpRequest(
        r->method.c_str(), r->path, r->method == "POST" ? r->body : std::string(), options,
        [this, id, command](const net::Reply& reply) { onCommandReply(id, command, reply); }, alive);
  }

  void onCommandReply(int id, const std::string& command, const net::Reply& reply) {
    if (!pageReady) return;
    // A session the server ended reaches the room's reconnect.
    if (reply.status == 401) {
      // The page gets no answer here: the session is over, so the window hides and the room
      // connects again.
      hide();
      room.reconnectNow();
      return;
    }
    // Start opens the browser and poll may store a token, so both need the parsed outcome; other
    // replies go to the page through gamesReplyText().
    if (command == "official/google/start") return reply_(id, startOutcome(reply));
    if (command == "official/google/poll")
      return reply_(id, gamesPollOutcome(reply.ok(), reply.jsonOk ? reply.body : std::string(), policy(), store));
    reply_(id, gamesReplyText(reply.jsonOk ? std::string_view(reply.body) : std::string_view()));
  }
  void reply_(int id, const std::string& text) { reply(id, text); }

  std::string startOutcome(const net::Reply& reply) {
    if (!reply.jsonOk) return kGamesConnectionError;
    const JsonValue* ok = reply.json.find("ok");
    // A refusal from the server is passed on, so the page can show its reason; no browser opens.
    if (!reply.ok() || !ok || !ok->isBool() || !ok->boolean()) return gamesReplyText(reply.body);
    GamesSignInPolicy p = policy();
    std::optional<std::string> url = gamesAuthUrlOf(reply.json, p.authPrefix);
    // If the user hid the window while the request ran, no browser opens and the page is told that
    // sign-in is unavailable.
    if (!visible || !url) return kGamesSignInUnavailable;
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(form ? form->hwnd : nullptr, L"open", utf8ToWide(*url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success with a value above 32; anything lower is an error code, so the
    // page does not wait for a sign-in that never opened.
    return result > 32 ? gamesReplyText(reply.body) : std::string(kGamesSignInUnavailable);
  }

  void restore(int id) {
    ivra::SecretString token = gamesResumeToken(policy(), store);
    // Without a token to resume, the page is answered at once and no request is made.
    if (token.empty()) return reply(id, "{\"ok\":true,\"linked\":false}");
    net::RequestOptions options;
    options.extraHeaders = gamesSessionHeaderLines(room.session.sessionId, room.session.privateMediaAuthToken.view());
    ivra::SecretString body = gamesResumeBody(token);
    // Moved only after the body was built from it. The callback keeps the sent token so that
    // gamesResumeOutcome() can tell whether the store still holds the same one.
    auto sent = std::make_shared<ivra::SecretString>(std::move(token));
    net::httpRequest(
        "POST", "/api/v1/room/games/official/google/resume", body.str(), options,
        [this, id, sent](const net::Reply& r) {
          reply(id, gamesResumeOutcome(r.ok(), r.jsonOk ? std::string_view(r.body) : std::string_view(), *sent, store));
        },
        alive);
  }
};

GamesWindow::GamesWindow(RoomWin& room) : impl_(std::make_unique<Impl>(room)) {}
GamesWindow::~GamesWindow() = default;
void GamesWindow::show() { impl_->show(); }
void GamesWindow::hide() { impl_->hide(); }
void GamesWindow::refresh() { impl_->refresh(); }
// A reference to the live list: items added here wait for the next sync with the page.
GamesPending& GamesWindow::pending() { return impl_->pending; }
bool GamesWindow::visible() const { return impl_->visible; }
// Null until the first show has built the window.
HtmlView* GamesWindow::view() const { return impl_->view; }

}  // namespace app
