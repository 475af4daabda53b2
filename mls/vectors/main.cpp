// mls-vectors FILE...: runs test-vector files and prints one PASS or FAIL line per case, then
// "N passed, N failed". Exits 0 only when every case passed.
#include <cstdio>

#include "mls/vectors/runner.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mls-vectors FILE...\n");
    return 2;
  }
  size_t passed = 0, failed = 0;
  for (int i = 1; i < argc; ++i) {
    for (const auto& c : mls::vectors::runFile(argv[i])) {
      if (c.passed) {
        ++passed;
        std::printf("PASS %s\n", c.name.c_str());
      } else {
        ++failed;
        std::printf("FAIL %s: %s\n", c.name.c_str(), c.reason.c_str());
      }
    }
  }
  std::printf("%zu passed, %zu failed\n", passed, failed);
  return failed == 0 && passed > 0 ? 0 : 1;
}
