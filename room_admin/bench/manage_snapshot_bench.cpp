// Parsing a management snapshot of 2,000 accounts and 5,000 ban rows (JSON text to ban rows and
// accounts), against its budget of 10 ms: as the window's first load and as a reload, and the two
// halves of the work. A first load also pays for the pages of new memory it touches.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "room_admin/manage_model.h"
#include "tests/bench/interleaved.h"

namespace {

std::string snapshotText(int accounts, int banRows) {
  std::string s = R"({"ok":true,"capabilities":{"canAccounts":true,"canDeviceBan":true,"canUnban":true,
    "canManageRoles":{"member":true,"admin":true}},"loginHistoryCount":4321,"adminHistoryCount":1234,
    "room":{"name":"Cafe","owner":"Owner","capacity":150},"accounts":[)";
  for (int i = 0; i < accounts; ++i) {
    if (i) s += ",";
    s += R"({"username":"account-)" + std::to_string(i) + R"(","flags":"bc","clientId":"client-)" + std::to_string(i) +
         R"(","roleCode":)" + std::to_string(1 + i % 5) + R"(,"machineLock":)" + (i % 3 ? "false" : "true") +
         R"(,"protected":false})";
  }
  // A fifth of the rows each as device records, address records, clients, user names and addresses.
  const int part = banRows / 5;
  s += R"(],"bannedRecords":[)";
  for (int i = 0; i < 2 * part; ++i) {
    if (i) s += ",";
    const bool ip = i % 2;
    s += R"({"kind":")" + std::string(ip ? "ip" : "pc") + R"(","value":"ref-)" + std::to_string(i) +
         R"(-0123456789abcdef","ip":"addr-)" + std::to_string(i) + R"(","ipDisplay":"8446A433","username":"user-)" +
         std::to_string(i) + R"(","usernames":["user-)" + std::to_string(i) + R"("],"location":"EG","by":"Mod",)" +
         R"("at":"2026-04-30T10:00:00.000Z"})";
  }
  s += R"(],"bannedClients":[)";
  for (int i = 0; i < part; ++i) s += (i ? ",\"client-" : "\"client-") + std::to_string(i) + "\"";
  s += R"(],"bannedUsers":[)";
  for (int i = 0; i < part; ++i) {
    if (i) s += ",";
    s += R"({"username":"banned-)" + std::to_string(i) +
         R"(","by":"Mod","at":"2026-04-30T10:00:00Z","until":"2027-01-01T00:00:00Z"})";
  }
  s += R"(],"bannedIps":[)";
  for (int i = 0; i < part; ++i) s += (i ? ",\"ip-" : "\"ip-") + std::to_string(i) + "\"";
  s +=
      R"(],"bannedIpUsers":[{"ip":"ip-1","username":"x","ipDisplay":"0A0B0C0D","by":"Mod","at":"2026-04-30T10:00:00Z"}],
    "adminHistory":[)";
  for (int i = 0; i < 100; ++i) {
    if (i) s += ",";
    s += R"({"action":"ban-pc","target":"t-)" + std::to_string(i) + R"(","actor":"Mod","at":"2026-04-30T10:00:00Z"})";
  }
  s += "]}";
  return s;
}

const app::ManageClock kClock = app::ManageClock::fixed(*app::calendarToMs1601({2026, 5, 1}), 0);

// The window's first load: the reply's text read into a tree, the snapshot parsed into new lists.
void BM_ParseManageSnapshot(benchmark::State& state) {
  const std::string text = snapshotText(2000, 5000);
  size_t rows = 0;
  for (auto _ : state) {
    JsonValue v;
    app::parseJson(text, v);
    app::ManageSnapshot s = app::parseManageSnapshot(v, {"boss", "master"}, kClock);
    rows = s.accounts.size() + s.deviceBans.size() + s.addressBans.size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ParseManageSnapshot)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// A reload as the management controller makes it: the reply read into a new tree and parsed into
// the lists that the last load left, whose memory it reuses.
void BM_ReloadManageSnapshot(benchmark::State& state) {
  const std::string text = snapshotText(2000, 5000);
  app::ManageSnapshot s;
  for (auto _ : state) {
    JsonValue v;
    app::parseJson(text, v);
    app::parseManageSnapshot(v, {"boss", "master"}, kClock, s);
    benchmark::DoNotOptimize(s.deviceBans.data());
  }
}
BENCHMARK(BM_ReloadManageSnapshot)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// The two halves: the JSON reader alone, and the snapshot parse of an already read tree.
void BM_ReadSnapshotJson(benchmark::State& state) {
  const std::string text = snapshotText(2000, 5000);
  for (auto _ : state) {
    JsonValue v;
    app::parseJson(text, v);
    benchmark::DoNotOptimize(v.items().size());
  }
}
BENCHMARK(BM_ReadSnapshotJson)->Unit(benchmark::kMillisecond);

void BM_ParseSnapshotTree(benchmark::State& state) {
  JsonValue v;
  app::parseJson(snapshotText(2000, 5000), v);
  for (auto _ : state) {
    app::ManageSnapshot s = app::parseManageSnapshot(v, {"boss", "master"}, kClock);
    benchmark::DoNotOptimize(s.deviceBans.size());
  }
}
BENCHMARK(BM_ParseSnapshotTree)->Unit(benchmark::kMillisecond);

// The console table, then the medians of the two whole parses against the budget.
class BudgetReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians_[r.run_name.function_name] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, label] : {std::pair{"BM_ParseManageSnapshot", "first load"}, std::pair{"BM_ReloadManageSnapshot", "reload"}}) {
      auto it = medians_.find(name);
      if (it == medians_.end()) continue;
      std::printf("management snapshot of 2000 accounts and 5000 ban rows, %s: %.2f ms (CPU %.2f ms), median of 9, "
                  "goal <= 10 ms, load %s\n",
                  label, it->second.first, it->second.second, bench::loadAverage().c_str());
    }
  }

 private:
  std::map<std::string, std::pair<double, double>> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  BudgetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
