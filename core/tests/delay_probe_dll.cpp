// A library of the test's own, imported on first use, to show that libraries other than Media
// Foundation keep the ordinary delay-load path.
#include <windows.h>

extern "C" __declspec(dllexport) int WINAPI ivraDelayProbe() { return 42; }
