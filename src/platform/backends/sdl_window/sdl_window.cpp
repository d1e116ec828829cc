// The SDL window both desktops open (sdl_window.h): made hidden and shown once its
// renderer is settled, its frames presented and paced by sleeping, fullscreen
// asked of the window manager where the world has one and else a borderless
// window over the display.
#include "backend.h"
#include "sdl_window.h"
#include "window_size.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace platform {

namespace {

struct Desktop {
    SDL_Window *window = nullptr;
    int windowedX = 0;
    int windowedY = 0;
    int windowedWidth = 0;
    int windowedHeight = 0;
    bool fullscreen = false;
    const DesktopWorld *world = nullptr;  // the open window's
};

Desktop desktop;

// An event left for the next poll; those after it are still in SDL's queue.
SDL_Event heldEvent;
bool eventHeld = false;

// Clock: performance-counter ticks.
Uint64 clockStart = 0;
Uint64 lastFrameStamp = 0;
Uint64 nextDeadline = 0;
float lastFrameTime = 0.0f;

double secondsSince(Uint64 stamp)
{
    return (double)(SDL_GetPerformanceCounter() - stamp) / (double)SDL_GetPerformanceFrequency();
}

// ---- start-up: video driver, window and renderer ----

}  // namespace

void destroyDesktopWindow()
{
    if (desktop.world && desktop.world->manager) desktop.world->manager->forget();
    dropRenderer();
    if (desktop.window) SDL_DestroyWindow(desktop.window);
    desktop.window = nullptr;
}

namespace {

int renderDriverIndex(const char *name)
{
    for (int i = 0; i < SDL_GetNumRenderDrivers(); i++) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::strcmp(info.name, name) == 0) return i;
    }
    return -1;
}

}  // namespace

bool openRendererWindow(int width, int height, bool msaa, const char *driver)
{
    bool gl = std::strcmp(driver, "opengl") == 0;
    SDL_GL_ResetAttributes();
    if (msaa) {
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 4);
    }
    // Software drawing goes straight to the window's memory, not through a GL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, gl ? "1" : "0");
    // Hidden until the final choice of renderer: a window replaced while
    // starting must never flash on layer.screen.
    // High density: drawn at the display's pixels where it has more than points.
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI | (gl ? SDL_WINDOW_OPENGL : 0);
    desktop.window = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!desktop.window) return false;
    int index = renderDriverIndex(driver);
    if (index >= 0) {
        layer.screen.renderer =
            SDL_CreateRenderer(desktop.window, index, gl ? SDL_RENDERER_ACCELERATED : SDL_RENDERER_SOFTWARE);
    }
    if (!layer.screen.renderer) {
        destroyDesktopWindow();
        return false;
    }
    return true;
}

std::vector<std::string> splitDrivers(const char *list)
{
    std::vector<std::string> names;
    std::string name;
    for (const char *c = list;; c++) {
        if (*c == ',' || *c == '\0') {
            if (!name.empty()) names.push_back(name);
            name.clear();
            if (*c == '\0') break;
        } else if (*c != ' ') {
            name += *c;
        }
    }
    return names;
}

namespace {

void sleepNanoseconds(Uint64 nanoseconds) { std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds)); }

void setSize(int width, int height)
{
    if (width <= 0 || height <= 0) return;
    if (desktop.window) SDL_SetWindowSize(desktop.window, width, height);
}

bool managedFullscreen(bool on)
{
    return desktop.world->manager && desktop.world->manager->setFullscreen(desktop.window, on);
}

// SDL's own SDL_RENDER_DRIVER variable, when set, names the renderer on either
// desktop; otherwise the world chooses.
bool openWindow(const DesktopWorld &world, int width, int height, unsigned configFlags)
{
    const char *forced = SDL_getenv("SDL_RENDER_DRIVER");
    if (!forced || !*forced) return world.openWindow(width, height, configFlags);
    bool msaa = (configFlags & FLAG_MSAA_4X_HINT) != 0;
    return openRendererWindow(width, height, msaa, forced) || openRendererWindow(width, height, false, forced);
}

}  // namespace

bool openDesktop(const DesktopWorld &world, int width, int height, const char *title, unsigned configFlags)
{
    lastFrameTime = 0.0f;
    desktop.world = &world;
    world.prepare();
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !world.startVideo()) {
        warn("cannot open a window: %s", SDL_GetError());
        return false;
    }
    const Size size = openingWindowSize(Size{width, height});
    if (!openWindow(world, size.width, size.height, configFlags)) {
        warn("cannot open a window: %s", SDL_GetError());
        return false;
    }
    SDL_SetWindowTitle(desktop.window, title);
    SDL_ShowWindow(desktop.window);
    keepWindowOnScreen(desktop.window);
    rendererReplaced();
    SDL_SetRenderDrawBlendMode(layer.screen.renderer, SDL_BLENDMODE_BLEND);
    const Size seen = followWindow(desktop.window, layer.screen.renderer);
    layer.screen.width = seen.width;
    layer.screen.height = seen.height;
    int mx = 0, my = 0;
    SDL_PumpEvents();
    SDL_GetMouseState(&mx, &my);
    mouseAt(Vector2{(float)mx, (float)my});
    clockStart = SDL_GetPerformanceCounter();
    lastFrameStamp = clockStart;
    nextDeadline = clockStart;
    return true;
}

void closeDesktop()
{
    destroyDesktopWindow();
    desktop = Desktop{};
    eventHeld = false;
    // SDL's video stays up until the process ends: the GL driver probed at start-up
    // keeps state that is only freed with the process.
}

// ---- frames ----

void presentDesktopFrame()
{
    // The software renderer draws into the window's own memory, which keeps its
    // pixels between presents; other renderers' back buffers do not.
    int outputW = 0, outputH = 0;
    SDL_GetRendererOutputSize(layer.screen.renderer, &outputW, &outputH);
    flushQueue(softwareRenderer(layer.screen.renderer), outputW, outputH);
    SDL_RenderPresent(layer.screen.renderer);
}

void pollDesktopEvents()
{
    SDL_Event e;
    for (;;) {
        if (eventHeld) {
            e = heldEvent;
            eventHeld = false;
        } else if (!SDL_PollEvent(&e)) {
            break;
        }
        if (!sdlEvent(e)) {
            heldEvent = e;
            eventHeld = true;
            break;
        }
    }
    if (!desktop.window) return;
    if (desktop.world->manager) desktop.world->manager->settle(desktop.window);
    const Size seen = followWindow(desktop.window, layer.screen.renderer);
    layer.screen.width = seen.width;
    layer.screen.height = seen.height;
}

void paceDesktop(int targetFps)
{
    const PacingClock clock{SDL_GetPerformanceCounter, SDL_GetPerformanceFrequency(), sleepNanoseconds};
    nextDeadline = waitForDeadline(nextDeadline, targetFps, clock);
    Uint64 now = SDL_GetPerformanceCounter();
    lastFrameTime = (float)((double)(now - lastFrameStamp) / (double)SDL_GetPerformanceFrequency());
    lastFrameStamp = now;
}

float desktopFrameTime() { return lastFrameTime; }
double desktopTime() { return desktop.window ? secondsSince(clockStart) : 0.0; }

// ---- window ----

// Under a window manager fullscreen is its to give; without one it is a
// borderless window over the whole display: SDL's own desktop fullscreen
// leaves the X window at its old size when no window manager runs.
void toggleDesktopFullscreen()
{
    if (!desktop.fullscreen) {
        SDL_GetWindowSize(desktop.window, &desktop.windowedWidth, &desktop.windowedHeight);
        desktop.fullscreen = true;
        if (managedFullscreen(true)) return;
        SDL_Rect bounds{};
        int display = SDL_GetWindowDisplayIndex(desktop.window);
        if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) != 0) {
            desktop.fullscreen = false;
            return;
        }
        SDL_GetWindowPosition(desktop.window, &desktop.windowedX, &desktop.windowedY);
        SDL_SetWindowBordered(desktop.window, SDL_FALSE);
        SDL_SetWindowPosition(desktop.window, bounds.x, bounds.y);
        SDL_SetWindowSize(desktop.window, bounds.w, bounds.h);
        SDL_RaiseWindow(desktop.window);
    } else {
        desktop.fullscreen = false;
        if (managedFullscreen(false)) return;
        setSize(desktop.windowedWidth, desktop.windowedHeight);
        SDL_SetWindowBordered(desktop.window, SDL_TRUE);
        SDL_SetWindowPosition(desktop.window, desktop.windowedX, desktop.windowedY);
    }
}

int desktopMonitor()
{
    if (!desktop.window) return 0;
    int index = SDL_GetWindowDisplayIndex(desktop.window);
    return index < 0 ? 0 : index;
}

int desktopRefreshRate(int monitor)
{
    if (!desktop.window) return 0;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(monitor, &mode) != 0) return 0;
    return mode.refresh_rate > 0 ? mode.refresh_rate : 0;
}

SDL_Surface *desktopWindowSurface()
{
    if (!desktop.window || !softwareRenderer(layer.screen.renderer)) return nullptr;
    // The surface SDL's software renderer draws a window into.
    return SDL_GetWindowSurface(desktop.window);
}

// Sleep for the bulk of the wait, spin only the last moment.
Uint64 waitForDeadline(Uint64 deadline, int targetFps, const PacingClock &clock)
{
    if (targetFps <= 0) return clock.now();
    const Uint64 period = clock.frequency / (Uint64)targetFps;
    // With the timer slack at its least (Linux: the desktop's prepare) a sleep ends within tens
    // of microseconds; a quarter millisecond of spinning absorbs the rest.
    const Uint64 spinWindow = clock.frequency / 4000;
    Uint64 now = clock.now();
    deadline += period;
    // Late: start afresh instead of rushing frames to catch up.
    if (deadline < now) return now;
    while (now < deadline) {
        Uint64 left = deadline - now;
        if (left > spinWindow) clock.sleep((left - spinWindow) * 1000000000ull / clock.frequency);
        now = clock.now();
    }
    return deadline;
}

}  // namespace platform
