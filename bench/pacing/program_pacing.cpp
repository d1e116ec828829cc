// Runs the real program's start-up and frames in its real window and reports
// frame pacing and CPU use:  program_pacing [frames=600] [opening]
// By default the measured frames follow the opening zoom, which redraws the
// whole window every frame until it comes to rest (about 6 s); with `opening`
// they start at the first frame instead.
// Start it under a display (Xvfb reports no refresh rate, so it paces at 60).
#include "main.h"
#include "timing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    setvbuf(stdout, NULL, _IOLBF, 0);
    int frames = argc > 1 ? atoi(argv[1]) : 600;
    bool opening = argc > 2 && strcmp(argv[2], "opening") == 0;
    static AppState app;
    if (!startUp(&app)) {
        return 1;
    }
    // At rest: unchanged for half a second (the first frames see no time pass).
    for (int i = 0, still = 0; !opening && i < 1200 && still < 30; i++) {
        float zoom = app.currentZoom;
        runFrame(&app);
        still = app.currentZoom == zoom ? still + 1 : 0;
    }
    reportPacing(frames, targetFPS, [] { runFrame(&app); }, opening ? 0 : 60);
    CloseWindow();
    return 0;
}
