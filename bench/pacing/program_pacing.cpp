// Runs the real program's start-up and frames in its real window and reports
// frame pacing and CPU use:  program_pacing [frames=600]
// Start it under a display (Xvfb reports no refresh rate, so it paces at 60).
#include "main.h"
#include "timing.h"

#include <cstdlib>

int main(int argc, char **argv)
{
    int frames = argc > 1 ? atoi(argv[1]) : 600;
    static AppState app;
    if (!startUp(&app)) {
        return 1;
    }
    reportPacing(frames, targetFPS, [] { runFrame(&app); });
    CloseWindow();
    return 0;
}
