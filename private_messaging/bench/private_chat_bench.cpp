// Private chats through the in-process relay with the library linked in, the clock moved by hand so
// that the chat's poll interval does not count: establishing a two-member context after the tab
// opens, a 1 KiB text from seal to the peer's row, and a 1 MiB picture end to end.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "e2ee/ivra_e2ee.h"
#include "private_messaging/private_chat.h"
#include "private_messaging/private_helpers.h"
#include "private_messaging/tests/fake_relay.h"
#include "private_messaging/tests/test_users.h"
#include "room_state/tests/fake_room_port.h"

namespace {

// The library's exports linked into the benchmark (the release tree builds no shared library).
std::shared_ptr<app::CryptoModule> linkedModule() {
  auto m = std::make_shared<app::CryptoModule>();
  m->create = &ivra_e2ee_create;
  m->call = &ivra_e2ee_call;
  m->release = &ivra_e2ee_free;
  m->destroy = &ivra_e2ee_destroy;
  return m;
}

app::Session session(const std::string& id) {
  app::Session s;
  s.sessionId = id;
  s.username = "user-" + id;
  s.privateMediaAuthToken = ivra::SecretString("token-" + id);
  return s;
}

struct Client {
  room_test::FakeRoomPort port;
  uint64_t clock = 0;
  std::unique_ptr<app::PrivateMlsChat> chat;
  Client(const std::string& id, pm_test::FakeRelay& relay) : port(session(id)) {
    app::PrivateChatHost host;
    host.room = &port;
    host.relay = &relay;
    host.openEngine = [] { return std::make_unique<app::CryptoEngine>(linkedModule()); };
    host.now = [this] { return clock; };
    host.tabKeys = [this] {
      std::vector<std::string> keys;
      for (auto& t : port.model.privateTabs) keys.push_back(t->key);
      return keys;
    };
    chat = std::make_unique<app::PrivateMlsChat>(std::move(host));
  }
};

struct Pair {
  pm_test::FakeRelay relay;
  Client a{"sa", relay}, b{"sb", relay};
  JsonValue groups;
  Pair() {
    a.port.model.users.push_back(pm_test::user("sb"));
    b.port.model.users.push_back(pm_test::user("sa"));
  }
  void step() {
    for (Client* c : {&a, &b}) {
      c->clock += 1200;
      c->chat->tick(groups);
    }
    relay.deliver();
  }
  bool establish() {
    a.port.model.openPrivateTab(pm_test::user("sb"));
    for (int i = 0; i < 20; ++i) {
      step();
      if (a.chat->rosterMatched("sb") && b.chat->rosterMatched("sa")) return true;
    }
    return false;
  }
  size_t rowsAtB() {
    app::PrivateTab* tab = b.port.model.findPrivateTab("sa");
    return tab ? tab->rows.size() : 0;
  }
  // Until B has one more row than before, stepping B only (one read a step).
  bool waitAtB(size_t before) {
    for (int i = 0; i < 20; ++i) {
      if (rowsAtB() > before) return true;
      b.clock += 1200;
      b.chat->tick(groups);
      relay.deliver();
    }
    return rowsAtB() > before;
  }
};

void BM_ContextEstablishment(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto pair = std::make_unique<Pair>();
    // Registration happens when the room opens, before any tab.
    pair->step();
    pair->step();
    state.ResumeTiming();
    if (!pair->establish()) state.SkipWithError("not established");
    state.PauseTiming();
    pair.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ContextEstablishment)->Unit(benchmark::kMillisecond);

void sendAndRead(benchmark::State& state, bool picture, size_t bytes) {
  Pair pair;
  if (!pair.establish()) {
    state.SkipWithError("not established");
    return;
  }
  std::string payload;
  if (picture) {
    payload.assign(bytes, 'x');
    payload.replace(0, 8, "\x89PNG\r\n\x1a\n", 8);
  } else {
    // 341 three-byte code points: 1023 bytes within the 350 code point limit.
    for (size_t i = 0; i + 3 <= bytes; i += 3) payload += "\xE2\x82\xAC";
  }
  for (auto _ : state) {
    // The peer's rows stay below the conversation's 500-row bound.
    state.PauseTiming();
    if (app::PrivateTab* tab = pair.b.port.model.findPrivateTab("sa")) tab->rows.clear();
    state.ResumeTiming();
    const size_t before = pair.rowsAtB();
    bool sent = false;
    if (picture)
      pair.a.chat->sendImage("sb", payload, "image/png", [&](bool ok) { sent = ok; });
    else
      pair.a.chat->sendText("sb", payload, "", false, [&](bool ok) { sent = ok; });
    pair.relay.deliver();
    if (!sent) {
      state.SkipWithError("not sent");
      break;
    }
    if (!pair.waitAtB(before)) {
      state.SkipWithError("not delivered");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_Text1KiB(benchmark::State& state) { sendAndRead(state, false, 1024); }
BENCHMARK(BM_Text1KiB)->Unit(benchmark::kMillisecond);

void BM_Picture1MiB(benchmark::State& state) { sendAndRead(state, true, 1048576); }
BENCHMARK(BM_Picture1MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
