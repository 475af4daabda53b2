/*
 * Writes a self-test check to the stream and counts it as passed or failed, skipping whichever
 * part has a null pointer in the report.
 */
#include "lobby/self_test_report.h"

namespace app {

void testCheckNoFlush(const TestReport& report, bool pass, const char* caption) {
  if (report.file) fprintf(report.file, "%s %s\n", pass ? "PASS" : "FAIL", caption);
  int* counter = pass ? report.passed : report.failed;
  if (counter) ++*counter;
}

void testCheck(const TestReport& report, bool pass, const char* caption) {
  testCheckNoFlush(report, pass, caption);
  if (report.file) fflush(report.file);
}

}  // namespace app
