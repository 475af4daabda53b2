// Cost of the room model's two hot paths on the UI thread: applying a full state of 500 users and
// a delta of 100 events, each with and without reading the JSON text. Prints each figure against
// its budget (5 ms and 1 ms).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "base/json.h"
#include "room_state/room_model.h"

namespace {

// Builds a full state whose fields vary with different remainders, so the users are not identical:
// every seventh is an admin, every eleventh has a premium identity. The voice part names ids up to
// user-30, so at least 31 users are needed for all of them to be in the list.
std::string snapshotText(int users) {
  std::string s = R"({"ok":true,"cursor":10,"stateTag":"t1","session":{"role":"member","color":"#336699",
    "permissions":{"sendText":true},"userMenuCapabilities":{"canMute":true,"actorFlags":""}},
    "room":{"name":"Cafe","settings":{"title":"Welcome","welcome":"Hello %NAME%"}},"users":[)";
  for (int i = 0; i < users; ++i) {
    std::string id = "user-" + std::to_string(i);
    if (i) s += ",";
    s += R"({"id":")" + id + R"(","username":"Name )" + std::to_string(i) + R"(","role":")" +
         (i % 7 == 0 ? "admin" : "member") + R"(","avatar":)" + std::to_string(i % 55) + R"(,"status":)" +
         std::to_string(i % 8) + R"(,"color":"#112233","sourceFlags":"0)" + (i % 3 ? "1" : "2") +
         (i % 11 == 0 ? "r\u02EB" : "") +
         R"(","permissions":{"sendText":true,"sendVoice":true},"privateRejoinKey":"rk)" + std::to_string(i) +
         R"(","profilePhotoUrl":"/uploads/)" + id + R"(.jpg","profileMood":"مرحبا","nameStyle":)" +
         std::to_string(i % 100) + R"(,"identity":{"kind":")" + (i % 11 == 0 ? "premium" : "") + R"("}})";
  }
  s += R"(],"voice":{"open":true,"holderId":"user-3","holderName":"Name 3","remainingSeconds":120,
    "queue":[{"id":"user-10"},{"id":"user-20"},{"id":"user-30"}],"duplex":[{"id":"user-4"}]}})";
  return s;
}

// Builds a delta in cycles of five events: two messages, then typing, presence and moderation. 100
// events thus hold 40 messages and 20 of each other type.
std::string deltaText(int events) {
  std::string s = R"({"ok":true,"delta":true,"cursor":200,"stateTag":"t2","pollWaitMs":15000,"events":[)";
  for (int i = 0; i < events; ++i) {
    std::string from =
        R"({"id":"user-)" + std::to_string(i % 50) + R"(","username":"Name )" + std::to_string(i % 50) + "\"}";
    if (i) s += ",";
    switch (i % 5) {
      case 0:
      case 1:
        s += R"({"type":"message","text":"hello there number )" + std::to_string(i) +
             R"(","at":"2026-12-27T08:00:00Z","textColor":"#203040","from":)" + from + "}";
        break;
      case 2: s += R"({"type":"typing","fromUserId":"user-)" + std::to_string(i) + R"(","typing":true})"; break;
      case 3:
        // An odd index joins and an even one leaves, so user-3 joins and user-8 leaves.
        s += R"({"type":"presence","action":")" + std::string(i % 2 ? "joined" : "left") + R"(","user":)" + from + "}";
        break;
      default:
        s += R"({"type":"moderation","action":"micGive","user":)" + from +
             R"(,"actor":{"id":"user-1","username":"Name 1"}})";
    }
  }
  return s + "]}";
}

// The own id is that of the first generated user, so the session finds itself in the list.
app::Session session() {
  app::Session s;
  s.sessionId = "user-0";
  s.username = "Name 0";
  s.role = "member";
  return s;
}

// The reply is parsed and applied once before timing, so the loop measures a repeated state on a
// filled model, without the cost of reading.
void SnapshotApply(benchmark::State& state) {
  JsonValue reply;
  app::parseJson(snapshotText(500), reply);
  app::RoomModel model(session());
  // A fixed time text keeps time formatting out of the figure.
  model.timeText = [](std::string_view) { return std::u16string(u"08:00"); };
  model.applySnapshot(reply, true, 1000);
  uint64_t now = 2000;
  for (auto _ : state) {
    model.applySnapshot(reply, false, now += 100);
    // Changes are taken in every round, as part of the measured work, and marked as used so that
    // the optimizer keeps the call.
    benchmark::DoNotOptimize(model.takeChanges());
  }
}
BENCHMARK(SnapshotApply)->Unit(benchmark::kMillisecond);

// Only the text is prepared beforehand. The JsonValue lives inside the loop, so its allocation and
// release are measured too, and the first round fills an empty model.
void SnapshotReadAndApply(benchmark::State& state) {
  const std::string text = snapshotText(500);
  app::RoomModel model(session());
  model.timeText = [](std::string_view) { return std::u16string(u"08:00"); };
  uint64_t now = 2000;
  for (auto _ : state) {
    JsonValue reply;
    app::parseJson(text, reply);
    model.applySnapshot(reply, false, now += 100);
    benchmark::DoNotOptimize(model.takeChanges());
  }
}
BENCHMARK(SnapshotReadAndApply)->Unit(benchmark::kMillisecond);

// The chat is kept full (500 rows) so that every appended row also pushes one out.
void DeltaApply(benchmark::State& state) {
  JsonValue snapshot, delta;
  app::parseJson(snapshotText(500), snapshot);
  app::parseJson(deltaText(100), delta);
  app::RoomModel model(session());
  model.timeText = [](std::string_view) { return std::u16string(u"08:00"); };
  model.applySnapshot(snapshot, true, 1000);
  uint64_t now = 2000;
  // Ten untimed rounds bring 400 messages and as many presence and moderation events, against a
  // limit of 500 rows.
  for (int i = 0; i < 10; ++i) model.applyDelta(delta, now);
  for (auto _ : state) {
    model.applyDelta(delta, now += 100);
    benchmark::DoNotOptimize(model.takeChanges());
  }
}
BENCHMARK(DeltaApply)->Unit(benchmark::kMillisecond);

// Unlike DeltaApply there are no filling rounds: the chat grows during the timed loop itself.
void DeltaReadAndApply(benchmark::State& state) {
  JsonValue snapshot;
  app::parseJson(snapshotText(500), snapshot);
  const std::string text = deltaText(100);
  app::RoomModel model(session());
  model.timeText = [](std::string_view) { return std::u16string(u"08:00"); };
  model.applySnapshot(snapshot, true, 1000);
  uint64_t now = 2000;
  for (auto _ : state) {
    JsonValue delta;
    app::parseJson(text, delta);
    model.applyDelta(delta, now += 100);
    benchmark::DoNotOptimize(model.takeChanges());
  }
}
BENCHMARK(DeltaReadAndApply)->Unit(benchmark::kMillisecond);

// The console table, then each figure in milliseconds against its budget.
class BudgetReporter : public benchmark::ConsoleReporter {
 public:
  // Colour and column options are used only on a terminal, so redirected output stays plain text.
  BudgetReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_None) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      // The accumulated time is in seconds over all iterations: 0.5 s over 250 iterations gives 2
      // ms. The test avoids dividing by zero for a run that did not complete any.
      if (r.iterations > 0)
        ms_[r.benchmark_name()] = r.real_accumulated_time * 1000.0 / static_cast<double>(r.iterations);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    struct Line {
      const char* name;
      const char* label;
      double budgetMs;
    } lines[] = {
        {"SnapshotApply", "snapshot of 500 users, applied", 5},
        {"SnapshotReadAndApply", "snapshot of 500 users, read and applied", 5},
        {"DeltaApply", "delta of 100 events, applied", 1},
        {"DeltaReadAndApply", "delta of 100 events, read and applied", 1},
    };
    // The names must equal the registered benchmark names. One excluded by a command-line filter
    // has no entry and is skipped. A result of 2.5 ms against 5 prints as 50%.
    for (const Line& l : lines) {
      auto it = ms_.find(l.name);
      if (it == ms_.end()) continue;
      std::printf("%s: %.3f ms (budget %.0f ms, %.0f%% of it)\n", l.label, it->second, l.budgetMs,
                  100.0 * it->second / l.budgetMs);
    }
  }

 private:
  std::map<std::string, double> ms_;
};

}  // namespace

// Budgets are only reported: a figure above its budget does not change the exit code.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  BudgetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
