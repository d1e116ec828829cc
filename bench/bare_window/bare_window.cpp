// The second floor: a bare SDL2 window without OpenGL and without our layer. Its
// window surface is cleared to the program's background and presented every frame.
//   bare_window startup [launch-ns]   one presented frame, then exit
//   bare_window run [frames=600]      frames presented at about 60 a second
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// As in timing.h; kept here so that this program links SDL alone.
void reportSinceLaunch(const char *launchNs)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    double nowNs = now.tv_sec * 1e9 + now.tv_nsec;
    std::fprintf(stderr, "first frame presented %.1f ms after launch\n", (nowNs - std::strtod(launchNs, nullptr)) / 1e6);
}

bool presentClearedFrame(SDL_Window *window)
{
    SDL_Surface *surface = SDL_GetWindowSurface(window);
    if (!surface) return false;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 20, 31, 55));
    return SDL_UpdateWindowSurface(window) == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    bool run = argc > 1 && std::strcmp(argv[1], "run") == 0;
    // The window's own memory, shown through X; no GL texture in between.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window *window =
        SDL_CreateWindow("Quorvel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 1000, 0);
    if (!window) {
        std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
        return 1;
    }
    SDL_PumpEvents();
    if (!presentClearedFrame(window)) {
        std::fprintf(stderr, "cannot present: %s\n", SDL_GetError());
        return 1;
    }
    if (!run && argc > 2) reportSinceLaunch(argv[2]);

    int frames = run ? (argc > 2 ? std::atoi(argv[2]) : 600) : 0;
    Uint64 freq = SDL_GetPerformanceFrequency();
    Uint64 next = SDL_GetPerformanceCounter();
    for (int i = 1; i < frames; i++) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) frames = 0;
        }
        next += freq / 60;
        Uint64 now = SDL_GetPerformanceCounter();
        if (next > now) SDL_Delay((Uint32)((next - now) * 1000 / freq));
        presentClearedFrame(window);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
