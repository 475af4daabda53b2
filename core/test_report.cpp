/*
 * Prints self-test results and counts them; without an open file the counting goes on alone.
 */
#include "core/test_report.h"

namespace app {

void testCheckNoFlush(const TestReport& report, bool pass, const char* caption) {
  if (report.file) fprintf(report.file, "%s %s\n", pass ? "PASS" : "FAIL", caption ? caption : "");
  ++(pass ? report.passed : report.failed);
}

void testCheck(const TestReport& report, bool pass, const char* caption) {
  testCheckNoFlush(report, pass, caption);
  // A crash in a later check cannot take this line with it.
  if (report.file) fflush(report.file);
}

void writeTestSummary(const TestReport& report) {
  if (report.file) fprintf(report.file, "SUMMARY passed=%d failed=%d\n", report.passed, report.failed);
}

}  // namespace app
