// Two workloads timed side by side: short blocks of each in alternation (the order flips every
// round, so a drift of the machine's load falls on both), the median of the per-call times of
// each side and the median of the per-round ratios. For benchmarks whose goal is a ratio to an
// anchor measured in the same run.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

struct PairTiming {
  double ours = 0, theirs = 0;  // seconds per call, medians over the rounds
  double ratio = 0;             // median of the rounds' ours / theirs time ratios
  int rounds = 0;
};

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Seconds for `calls` calls of f.
template <class F>
double timeCalls(F& f, int64_t calls) {
  const auto start = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < calls; ++i) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each side gets blocks of about blockSeconds; both are warmed up and sized first.
template <class A, class B>
PairTiming interleave(A&& ours, B&& theirs, int rounds = 31, double blockSeconds = 0.01) {
  auto callsFor = [blockSeconds](auto& f) {
    f();  // warm-up
    int64_t n = 1;
    for (;;) {
      const double t = timeCalls(f, n);
      if (t >= blockSeconds / 4 || n >= (int64_t{1} << 30))
        return std::max<int64_t>(1, int64_t(double(n) * blockSeconds / std::max(t, 1e-9)));
      n *= 4;
    }
  };
  const int64_t nOurs = callsFor(ours), nTheirs = callsFor(theirs);
  std::vector<double> a, b, r;
  for (int i = 0; i < rounds; ++i) {
    double ta, tb;
    if (i % 2 == 0) {
      ta = timeCalls(ours, nOurs) / double(nOurs);
      tb = timeCalls(theirs, nTheirs) / double(nTheirs);
    } else {
      tb = timeCalls(theirs, nTheirs) / double(nTheirs);
      ta = timeCalls(ours, nOurs) / double(nOurs);
    }
    a.push_back(ta);
    b.push_back(tb);
    r.push_back(ta / tb);
  }
  return PairTiming{median(a), median(b), median(r), rounds};
}

// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them ("?" elsewhere).
inline std::string loadAverage() {
  std::ifstream f("/proc/loadavg");
  std::string one, five, fifteen;
  if (!(f >> one >> five >> fifteen)) return "?";
  return one + " " + five + " " + fifteen;
}

}  // namespace bench
