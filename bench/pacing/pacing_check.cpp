// Opens the real window and measures frame pacing over a frame like the program's:
//   pacing_check [frames=600] [scene|bare]
// Prints the renderer, the median and worst frame interval, and CPU use.
#include "internal.h"
#include "raylib.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

static void drawScene(Font font, int frame)
{
    const Color bubble{30, 50, 120, 200}, person{110, 170, 200, 255}, text{220, 220, 220, 255};
    for (int b = 0; b < 4; b++) {
        int cx = 230 + 425 * (b % 2), cy = 285 + 425 * (b / 2);
        DrawCircle(cx, cy, 178 + 3 * std::sin(frame * 0.05 + b), bubble);
        for (int p = 0; p < 5; p++) {
            float a = (float)(p * 1.2566 + frame * 0.01);
            Vector2 at{cx + 110 * std::cos(a), cy + 110 * std::sin(a)};
            DrawCircleV(at, 16, person);
            DrawTextEx(font, TextFormat("%d", b * 5 + p), Vector2{at.x - 8 + 2, at.y - 13 + 2}, 26, 2, Color{0, 0, 0, 255});
            DrawTextEx(font, TextFormat("%d", b * 5 + p), Vector2{at.x - 8, at.y - 13}, 26, 2, text);
        }
    }
    DrawCircle(130, 210, 17, Color{100, 200, 100, 255});
    DrawRectangleLinesEx(Rectangle{864, 15, 400, 970}, 1, Color{144, 171, 181, 255});
    for (int i = 0; i < 17; i++) {
        float y = 30.0f + 44 * i;
        DrawTextEx(font, TextFormat("Agreeableness: %f", 0.841471 + i * 0.01), Vector2{880, y}, 20, 2, Color{104, 104, 104, 255});
        DrawRectangleLinesEx(Rectangle{880, y + 22, 368, 16}, 1, Color{220, 220, 220, 255});
        DrawRectangleRec(Rectangle{881, y + 23, 150.0f + i * 10, 14}, Color{70, 110, 200, 255});
    }
    for (int i = 0; i < 3; i++) {
        DrawRectangleRec(Rectangle{16.0f + 215 * i, 954, 200, 30}, Color{201, 201, 201, 255});
        DrawTextEx(font, "Step forward", Vector2{40.0f + 215 * i, 960}, 20, 2, Color{104, 104, 104, 255});
    }
    DrawTextEx(font, "1.000000", Vector2{8, 34}, 26, 2, Color{0, 0, 0, 255});
    DrawTextEx(font, "1.000000", Vector2{6, 32}, 26, 2, text);
    DrawTextEx(font, TextFormat("Tick %i", frame), Vector2{8, 60}, 26, 2, Color{0, 0, 0, 255});
    DrawTextEx(font, TextFormat("Tick %i", frame), Vector2{6, 58}, 26, 2, text);
}

int main(int argc, char **argv)
{
    int frames = argc > 1 ? std::atoi(argv[1]) : 600;
    bool bare = argc > 2 && std::strcmp(argv[2], "bare") == 0;
    double start = cpuSeconds();
    SetConfigFlags(FLAG_MSAA_4X_HINT);
    InitWindow(1280, 1000, "Quorvel");
    if (!IsWindowReady()) return 1;
    int hz = GetMonitorRefreshRate(GetCurrentMonitor());
    SetTargetFPS(hz > 0 ? hz : 60);
    SetExitKey(KEY_NULL);
    Font font = LoadFontEx(TextFormat("%sresources/consolab.ttf", GetApplicationDirectory()), 26, nullptr, 0);
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(platform::renderer(), &info);
    std::printf("renderer %s, window %dx%d, refresh %d, startup cpu %.2f s\n", info.name, GetScreenWidth(),
                GetScreenHeight(), hz, cpuSeconds() - start);

    std::vector<double> intervals;
    double cpuStart = 0, wallStart = 0;
    for (int i = 0; i < frames + 30 && !WindowShouldClose(); i++) {
        if (i == 30) {  // skip the warm-up frames
            cpuStart = cpuSeconds();
            wallStart = GetTime();
        }
        if (i > 30) intervals.push_back(GetFrameTime() * 1000.0);
        BeginDrawing();
        ClearBackground(Color{20, 31, 55, 255});
        if (!bare) drawScene(font, i);
        EndDrawing();
    }
    double wall = GetTime() - wallStart, cpu = cpuSeconds() - cpuStart;
    std::vector<double> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    size_t n = sorted.size();
    int late = (int)std::count_if(sorted.begin(), sorted.end(), [](double ms) { return ms > 18.0; });
    std::printf("%s: %zu frames, median %.3f ms, p99 %.3f ms, worst %.3f ms, best %.3f ms, >18ms: %d, "
                "fps %.1f, cpu %.0f%% of a core\n",
                bare ? "bare" : "scene", n, sorted[n / 2], sorted[n * 99 / 100], sorted[n - 1], sorted[0], late,
                n / wall, 100.0 * cpu / wall);
    UnloadFont(font);
    CloseWindow();
    return 0;
}
