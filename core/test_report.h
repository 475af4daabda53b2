// The report of one built-in self-test run as its checks see it: the open report file and the
// two counters, all living in the test's own stack frame; one "PASS caption" or "FAIL caption"
// line per check. Portable (C streams only).
#pragma once

#include <cstdio>

namespace app {

struct TestReport {
  FILE*& file;
  int& passed;
  int& failed;
};

// Writes "PASS caption" or "FAIL caption", flushes the file at once and counts the check.
void testCheck(const TestReport& report, bool pass, const char* caption);
// The same without the flush; the test writes its summary line itself.
void testCheckNoFlush(const TestReport& report, bool pass, const char* caption);
// "SUMMARY passed=N failed=N"
void writeTestSummary(const TestReport& report);

}  // namespace app
