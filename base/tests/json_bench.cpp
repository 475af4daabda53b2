// Reader throughput on room-state shaped documents of 1 MiB and 16 MiB, side by side with
// RapidJSON's DOM (default flags: the text copied, strings into the document's pool) and with
// nlohmann::json. Each parse includes the release of the tree. The repetitions of all benchmarks run
// interleaved and each ratio compares medians.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "base/json.h"
#include "tests/bench/ratio_reporter.h"

namespace {

// Arrays of user objects with strings (Arabic included), numbers and nested objects.
std::string roomState(size_t targetBytes) {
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
  static std::string one = roomState(1u << 20), sixteen = roomState(16u << 20);
  return mib == 1 ? one : sixteen;
}

void BM_Ivra(benchmark::State& st) {
  const std::string& d = doc(int(st.range(0)));
  for (auto _ : st) {
    JsonValue v;
    bool ok = app::parseJson(d, v);
    benchmark::DoNotOptimize(ok);
    if (!ok) st.SkipWithError("parse failed");
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(d.size()));
}

void BM_RapidJson(benchmark::State& st) {
  const std::string& d = doc(int(st.range(0)));
  for (auto _ : st) {
    rapidjson::Document v;
    v.Parse(d.data(), d.size());
    benchmark::DoNotOptimize(v.HasParseError());
    if (v.HasParseError()) st.SkipWithError("parse failed");
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(d.size()));
}

void BM_Nlohmann(benchmark::State& st) {
  const std::string& d = doc(int(st.range(0)));
  for (auto _ : st) {
    auto v = nlohmann::json::parse(d);
    benchmark::DoNotOptimize(v);
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(d.size()));
}

BENCHMARK(BM_Ivra)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJson)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nlohmann)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::runInterleaved(
      argc, argv,
      {{"1 MiB room state", "BM_Ivra/1", "BM_RapidJson/1", "JsonValue", "RapidJSON DOM"},
       {"1 MiB room state", "BM_Ivra/1", "BM_Nlohmann/1", "JsonValue", "nlohmann::json"},
       {"16 MiB room state", "BM_Ivra/16", "BM_RapidJson/16", "JsonValue", "RapidJSON DOM"},
       {"16 MiB room state", "BM_Ivra/16", "BM_Nlohmann/16", "JsonValue", "nlohmann::json"}},
      9);
}
