// Google Benchmark reporter: the usual console table, then one line per pair of benchmarks with
// both throughputs (bytes_per_second) and their ratio. With repetitions the median of each
// benchmark's repetitions is compared; runInterleaved() runs the repetitions of all benchmarks in
// random interleaved order, so that the two sides of a pair share the machine's load.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct RatioPair {
  std::string label;               // printed first, e.g. "1 MiB room state"
  std::string ours, theirs;        // benchmark names, e.g. "BM_Ivra/1"
  std::string ourName, theirName;  // printed names of the two sides
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<RatioPair> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") medians_[r.run_name.str()] = it->second.value;
      } else {
        rates_[r.benchmark_name()] = it->second.value;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& p : pairs_) {
      double ours = rate(p.ours), theirs = rate(p.theirs);
      if (ours > 0 && theirs > 0)
        std::printf("%s: %s %.1f MB/s, %s %.1f MB/s, ratio %.2f%s\n", p.label.c_str(), p.ourName.c_str(), ours / 1e6,
                    p.theirName.c_str(), theirs / 1e6, ours / theirs,
                    medians_.count(p.ours) && medians_.count(p.theirs) ? " (medians)" : "");
    }
  }

 private:
  double rate(const std::string& name) const {
    auto m = medians_.find(name);
    if (m != medians_.end()) return m->second;
    auto r = rates_.find(name);
    return r == rates_.end() ? 0 : r->second;
  }

  std::vector<RatioPair> pairs_;
  std::map<std::string, double> rates_, medians_;
};

// Runs the registered benchmarks with the reporter; for main().
inline int runWithRatios(int argc, char** argv, std::vector<RatioPair> pairs) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// As runWithRatios, with repetitions run in random interleaved order and compared by their medians,
// unless the command line sets these flags itself.
inline int runInterleaved(int argc, char** argv, std::vector<RatioPair> pairs, int repetitions,
                          const char* minTime = "0.2") {
  std::vector<std::string> defaults;
  auto given = [&](const char* flag) {
    for (int i = 1; i < argc; ++i)
      if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
    return false;
  };
  if (!given("--benchmark_enable_random_interleaving")) defaults.push_back("--benchmark_enable_random_interleaving=true");
  if (!given("--benchmark_repetitions")) defaults.push_back("--benchmark_repetitions=" + std::to_string(repetitions));
  if (!given("--benchmark_min_time")) defaults.push_back(std::string("--benchmark_min_time=") + minTime);
  if (!given("--benchmark_report_aggregates_only")) defaults.push_back("--benchmark_report_aggregates_only=true");
  std::vector<char*> args(argv, argv + argc);
  for (auto& d : defaults) args.insert(args.begin() + 1, d.data());
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  return runWithRatios(n, args.data(), std::move(pairs));
}

}  // namespace bench
