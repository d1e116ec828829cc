// The floor for the program's start-up, memory and pacing: the same window opened
// the same way through our platform layer, presenting cleared frames only.
//   minimal_window startup [launch-ns]   one cleared frame, then exit
//   minimal_window pacing [frames=600]   frames paced at 60, reported like program_pacing
#include "raylib.h"
#include "timing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static void clearedFrame()
{
    BeginDrawing();
    ClearBackground(Color{20, 31, 55, 255});
    EndDrawing();
}

int main(int argc, char **argv)
{
    bool pacing = argc > 1 && strcmp(argv[1], "pacing") == 0;
    SetConfigFlags(FLAG_MSAA_4X_HINT);
    InitWindow(1280, 1000, "Quorvel");
    if (!IsWindowReady()) {
        return 1;
    }
    // As the program does under a display that reports no refresh rate.
    int refreshRate = GetMonitorRefreshRate(GetCurrentMonitor());
    SetTargetFPS(refreshRate > 0 ? refreshRate : 60);
    clearedFrame();
    if (!pacing) {
        if (argc > 2) reportSinceLaunch(argv[2]);
        CloseWindow();
        return 0;
    }

    int frames = argc > 2 ? atoi(argv[2]) : 600;
    for (int i = 0; i < 60; i++) {
        clearedFrame();
    }
    std::vector<double> intervals;
    double cpuStart = cpuSeconds();
    double wallStart = GetTime();
    double last = wallStart;
    for (int i = 0; i < frames; i++) {
        clearedFrame();
        double now = GetTime();
        intervals.push_back((now - last) * 1000.0);
        last = now;
    }
    double wall = GetTime() - wallStart;
    double cpu = cpuSeconds() - cpuStart;
    std::sort(intervals.begin(), intervals.end());
    fprintf(stderr, "frames %d at target 60: median %.3f ms, p99 %.3f ms, worst %.3f ms, CPU %.1f %% of a core\n",
            frames, intervals[intervals.size() / 2], intervals[intervals.size() * 99 / 100], intervals.back(),
            100.0 * cpu / wall);
    CloseWindow();
    return 0;
}
