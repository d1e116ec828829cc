// Shared by the minimal window and the program's start-up harness, so both
// report the same figures the same way.
#ifndef QUORVEL_BENCH_TIMING_H
#define QUORVEL_BENCH_TIMING_H

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

inline double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// The launcher passes CLOCK_REALTIME in nanoseconds taken just before exec;
// prints how long it has been since then.
inline void reportSinceLaunch(const char *launchNs)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    double nowNs = now.tv_sec * 1e9 + now.tv_nsec;
    fprintf(stderr, "first frame presented %.1f ms after launch\n", (nowNs - strtod(launchNs, nullptr)) / 1e6);
}

#endif
