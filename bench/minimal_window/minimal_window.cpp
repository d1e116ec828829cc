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
    reportPacing(frames, 60, clearedFrame);
    CloseWindow();
    return 0;
}
