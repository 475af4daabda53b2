// CPU time used so far by the calling thread and by the whole process, in milliseconds (user and
// kernel time together), for the camera benchmark's cost figures.
#pragma once

namespace cam {

double threadCpuMs();
double processCpuMs();

}  // namespace cam
