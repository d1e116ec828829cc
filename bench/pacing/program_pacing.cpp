// Runs the real program's start-up and frames in its real window and reports
// frame pacing and CPU use:  program_pacing [frames=600]
// Start it under a display (Xvfb reports no refresh rate, so it paces at 60).
#include "main.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

static double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

int main(int argc, char **argv)
{
    int frames = argc > 1 ? atoi(argv[1]) : 600;
    static AppState app;
    if (!startUp(&app)) {
        return 1;
    }
    // Settle the first frames (window mapping, opening zoom) before measuring.
    for (int i = 0; i < 60; i++) {
        runFrame(&app);
    }
    std::vector<double> intervals;
    double cpuStart = cpuSeconds();
    double wallStart = GetTime();
    double last = wallStart;
    for (int i = 0; i < frames; i++) {
        runFrame(&app);
        double now = GetTime();
        intervals.push_back((now - last) * 1000.0);
        last = now;
    }
    double wall = GetTime() - wallStart;
    double cpu = cpuSeconds() - cpuStart;
    std::sort(intervals.begin(), intervals.end());
    fprintf(stderr, "frames %d at target %d: median %.3f ms, p99 %.3f ms, worst %.3f ms, CPU %.1f %% of a core\n",
            frames, targetFPS, intervals[intervals.size() / 2], intervals[intervals.size() * 99 / 100],
            intervals.back(), 100.0 * cpu / wall);
    CloseWindow();
    return 0;
}
