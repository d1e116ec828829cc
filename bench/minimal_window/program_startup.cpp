// The program's own start-up and first frame, timed from launch:
//   program_startup [launch-ns]
// The same calls as the program's entry point, ending after one frame.
#include "main.h"
#include "timing.h"

#include <cstdio>

int main(int argc, char **argv)
{
    setvbuf(stdout, NULL, _IOLBF, 0);
    static AppState app;
    if (!startUp(&app)) {
        return 1;
    }
    runFrame(&app);  // presents the first frame in EndDrawing
    if (argc > 1) reportSinceLaunch(argv[1]);
    CloseWindow();
    return 0;
}
