// Benchmark (not a test), run under Wine against the stand-in by devserver/tools/net-bench.sh:
// median latency of a small JSON request through WinHTTP and through the fallback transport, and
// how many connections the fallback's pool opens for 100 sequential requests.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/text_win32.h"
#include "core/net_client.h"
#include "core/tests/devserver_client.h"
#include "core/tests/ui_pump_win32.h"
#include "core/tls_transport.h"

namespace {

// Milliseconds from the call to the callback on the UI thread; negative on failure.
double timedRequest(const std::string& path) {
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  auto done = std::make_shared<int>(0);
  QueryPerformanceCounter(&a);
  net::httpGet(path, [done](const net::Reply& r) { *done = r.ok() ? 1 : -1; });
  uipump::until([&] { return *done != 0; }, 30000);
  QueryPerformanceCounter(&b);
  return *done == 1 ? double(b.QuadPart - a.QuadPart) * 1000.0 / double(f.QuadPart) : -1.0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

bool series(const char* what, int count, std::vector<double>& out) {
  out.clear();
  for (int i = 0; i < count; ++i) {
    double ms = timedRequest("/bench/small");
    if (ms < 0) {
      std::printf("%s: request %d failed\n", what, i);
      return false;
    }
    out.push_back(ms);
  }
  return true;
}

}  // namespace

int main() {
  if (devserver::port("HTTP") == 0) {
    std::printf("run through devserver/tools/with-devserver.sh --wine\n");
    return 2;
  }
  SetEnvironmentVariableW(L"IVRA_TEST_CA_FILE", app::utf8ToWide(devserver::caFile()).c_str());
  devserver::reset();
  devserver::fault("{\"path\":\"/bench/small\",\"status\":200,\"body\":{\"ok\":true,\"n\":1}}");
  if (!net::init()) return 1;
  const int kRuns = 50;
  std::vector<double> t;

  net::setBaseUrl(devserver::httpBase());
  series("warm-up", 5, t);
  if (!series("winhttp", kRuns, t)) return 1;
  double winhttp = median(t);

  net::setBaseUrl(devserver::httpsBase());
  timedRequest("/bench/small");  // WinHTTP refuses the test root; this one switches to the fallback
  if (!net::useTlsFallback.load()) {
    std::printf("the fallback transport did not engage\n");
    return 1;
  }
  series("warm-up", 5, t);
  if (!series("fallback", kRuns, t)) return 1;
  double fallback = median(t);

  net::closeIdleConnections();  // the 100 start from an empty pool
  int before = devserver::connections("https");
  unsigned opened = net::tlsTransportStats().connectionsOpened;
  if (!series("pool", 100, t)) return 1;
  int serverSaw = devserver::connections("https") - before;
  unsigned clientOpened = net::tlsTransportStats().connectionsOpened - opened;
  net::shutdown();

  std::printf("small JSON request, median of %d on loopback:\n", kRuns);
  std::printf("  WinHTTP (plain http, a new connection per request): %.2f ms\n", winhttp);
  std::printf("  fallback transport (https, pooled connections):     %.2f ms\n", fallback);
  std::printf(
      "fallback pool, 100 sequential requests: %d connection(s) at the server, %u opened by the client "
      "(goal 1 to 6)\n",
      serverSaw, clientOpened);
  return serverSaw >= 1 && serverSaw <= 6 ? 0 : 1;
}
