// Google Benchmark reporter: the usual console table, then one line per pair of benchmarks with
// both throughputs (bytes_per_second) and their ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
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
      if (it != r.counters.end()) rates_[r.benchmark_name()] = it->second.value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& p : pairs_) {
      double ours = rates_[p.ours], theirs = rates_[p.theirs];
      if (ours > 0 && theirs > 0)
        std::printf("%s: %s %.1f MB/s, %s %.1f MB/s, ratio %.2f\n", p.label.c_str(), p.ourName.c_str(), ours / 1e6,
                    p.theirName.c_str(), theirs / 1e6, ours / theirs);
    }
  }

 private:
  std::vector<RatioPair> pairs_;
  std::map<std::string, double> rates_;
};

// Runs the registered benchmarks with the reporter; for main().
inline int runWithRatios(int argc, char** argv, std::vector<RatioPair> pairs) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
