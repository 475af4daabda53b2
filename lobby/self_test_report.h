// The report of a built-in self-test as its checks write it: one "PASS caption" or "FAIL caption"
// line per check into an open C stream, counted in the test's own counters.
#pragma once

#include <cstdio>

namespace app {

struct TestReport {
  FILE* file = nullptr;
  int* passed = nullptr;
  int* failed = nullptr;
};

// Writes the line, flushes the stream and counts the check.
void testCheck(const TestReport& report, bool pass, const char* caption);
// The same without flushing; the test writes its summary line itself.
void testCheckNoFlush(const TestReport& report, bool pass, const char* caption);

}  // namespace app
