// Reader throughput on room-state shaped documents of 1 MiB and 16 MiB, side by side with
// RapidJSON's DOM (default flags: the text copied, strings into the document's pool) and with
// nlohmann::json. Each parse includes the release of the tree. The comparisons run each pair
// interleaved (bench::interleave) and print the medians, the throughput ratio and its goal.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "base/json.h"
#include "tests/bench/interleaved.h"

namespace {

// Arrays of user objects with strings (Arabic included), numbers and nested objects.
std::string roomState(size_t targetBytes) {
  // A fixed seed gives the same random draws on each run, so the timings of two runs are for the
  // same text.
  std::mt19937 rng(7);
  const char* names[] = {"\xd8\xa3\xd8\xad\xd9\x85\xd8\xaf",
                         "Layla",
                         "\xd9\x86\xd9\x88\xd8\xb1",
                         "Omar_99",
                         "\xd8\xb3\xd8\xa7\xd8\xb1\xd8\xa9 \xf0\x9f\x8c\xb9",
                         "guest-42"};
  std::string s =
      "{\"ok\":true,\"cursor\":\"c-1234567\",\"room\":{\"id\":77,\"name\":\"\xd8\xba\xd8\xb1\xd9\x81\xd8\xa9\"},"
      "\"users\":[";
  int i = 0;
  // The size is checked before each user, so the text passes targetBytes by at most one user
  // object and the closing brackets.
  while (s.size() < targetBytes) {
    if (i) s += ',';
    s += "{\"id\":" + std::to_string(100000 + i) + ",\"name\":\"" + names[rng() % 6] + "\\n" + std::to_string(i) +
         "\",\"role\":" + std::to_string(rng() % 6) + ",\"color\":\"#" + std::to_string(100000 + rng() % 800000) +
         "\",\"score\":" + std::to_string(double(rng() % 100000) / 7.0) +
         ",\"flags\":{\"mic\":" + (rng() % 2 ? "true" : "false") + ",\"cam\":false,\"away\":null}," +
         "\"status\":\"\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \\u0627\",\"tags\":[1,2,3,\"x\"]}";
    ++i;
  }
  s += "]}";
  return s;
}

const std::string& doc(int mib) {
  // Both texts are built on the first call, whichever size is asked for. BM_Parse and BM_Compare
  // call doc before their loops, which keeps this cost out of the timing.
  static std::string one = roomState(1u << 20), sixteen = roomState(16u << 20);
  return mib == 1 ? one : sixteen;
}

bool parseOurs(const std::string& d) {
  JsonValue v;
  return app::parseJson(d, v);
}

bool parseRapidJson(const std::string& d) {
  rapidjson::Document v;
  v.Parse(d.data(), d.size());
  return !v.HasParseError();
}

bool parseNlohmann(const std::string& d) {
  // The false turns exceptions off: a bad text gives a discarded value, which the next line turns
  // into a failure.
  auto v = nlohmann::json::parse(d, nullptr, false);
  return !v.is_discarded();
}

template <bool (*Parse)(const std::string&)>
void BM_Parse(benchmark::State& st) {
  const std::string& d = doc(int(st.range(0)));
  for (auto _ : st) {
    const bool ok = Parse(d);
    benchmark::DoNotOptimize(ok);
    if (!ok) st.SkipWithError("parse failed");
  }
  // Iterations times text size lets the library report bytes per second, so the 1 MiB and 16 MiB
  // runs can be compared.
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(d.size()));
}
BENCHMARK(BM_Parse<parseOurs>)->Name("BM_Ivra")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse<parseRapidJson>)->Name("BM_RapidJson")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse<parseNlohmann>)->Name("BM_Nlohmann")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

struct Comparison {
  bench::PairTiming rapid, nlohmann;
};
// Filled by BM_Compare and printed by main once the benchmarks have run. The key is the size in
// MiB, so 1 is printed before 16.
std::map<int, Comparison> comparisons;

// The reader against each anchor on one document, interleaved.
void BM_Compare(benchmark::State& st) {
  const int mib = int(st.range(0));
  const std::string& d = doc(mib);
  for (auto _ : st) {
    Comparison& c = comparisons[mib];
    c.rapid = bench::interleave([&] { benchmark::DoNotOptimize(parseOurs(d)); },
                                [&] { benchmark::DoNotOptimize(parseRapidJson(d)); }, 31);
    c.nlohmann = bench::interleave([&] { benchmark::DoNotOptimize(parseOurs(d)); },
                                   [&] { benchmark::DoNotOptimize(parseNlohmann(d)); }, 11);
  }
}
// One iteration is enough, as interleave repeats each pair itself, 31 rounds for RapidJSON and 11
// for nlohmann.
BENCHMARK(BM_Compare)->Arg(1)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);

void printComparison(int mib, const char* anchor, const bench::PairTiming& t, const char* goal) {
  const double bytes = double(doc(mib).size());
  // Times are in seconds: 1,048,576 bytes in 0.002 s print as 2.00 ms and 524.3 MB/s. The ratio is
  // inverted because throughput is the reciprocal of time.
  std::printf("%d MiB room state (interleaved, medians of %d rounds, load %s): JsonValue %.2f ms (%.1f MB/s), "
              "%s %.2f ms (%.1f MB/s), ratio %.2f%s\n",
              mib, t.rounds, bench::loadAverage().c_str(), t.ours * 1e3, bytes / t.ours / 1e6, anchor, t.theirs * 1e3,
              bytes / t.theirs / 1e6, 1 / t.ratio, goal);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // When a filter leaves BM_Compare out, the map is empty and no comparison is printed.
  for (const auto& [mib, c] : comparisons) {
    printComparison(mib, "RapidJSON DOM", c.rapid, " (goal: at least 1.00)");
    printComparison(mib, "nlohmann::json", c.nlohmann, "");
  }
  return 0;
}
