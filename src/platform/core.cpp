// Window, frame pacing, clock and input on SDL2.
#include "internal.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

constexpr int KEY_SLOTS = 512;
constexpr int BUTTON_SLOTS = 3;

struct Input {
    bool keyDown[KEY_SLOTS];
    bool keyPressed[KEY_SLOTS];
    bool keyReleased[KEY_SLOTS];
    bool keyUpLater[KEY_SLOTS];  // went down and up within one poll: up from the next frame
    bool buttonDown[BUTTON_SLOTS];
    bool buttonPressed[BUTTON_SLOTS];
    bool buttonReleased[BUTTON_SLOTS];
    Vector2 mouse;
    Vector2 mouseDelta;
};

struct Window {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    // Testing mode: the frame, drawn by a software renderer. Drawing happens all at
    // once in EndDrawing, so between frames it holds the frame last presented.
    SDL_Surface *surface = nullptr;
    unsigned presentedFrames = 0;
    bool ready = false;
    int width = 0;
    int height = 0;
    int windowedX = 0;
    int windowedY = 0;
    int windowedWidth = 0;
    int windowedHeight = 0;
    bool fullscreen = false;
    bool closeRequested = false;
    bool initialPollDone = false;
    std::string title;
};

unsigned configFlags = 0;
Window win;
Input input;
unsigned generation = 0;
int exitKey = KEY_ESCAPE;
int targetFps = 0;

// Clock: real mode counts performance-counter ticks; testing mode adds fixed steps.
Uint64 clockStart = 0;
Uint64 lastFrameStamp = 0;
Uint64 nextDeadline = 0;
float frameTime = 0.0f;
double testingTime = 0.0;

std::vector<platform::TestEvent> pendingTestEvents;

double secondsSince(Uint64 stamp)
{
    return (double)(SDL_GetPerformanceCounter() - stamp) / (double)SDL_GetPerformanceFrequency();
}

// Keys follow physical positions (as raylib's do), so map from scancodes.
int keyFromScancode(SDL_Scancode sc)
{
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return KEY_A + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return 290 + (sc - SDL_SCANCODE_F1);
    switch (sc) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_SPACE: return KEY_SPACE;
    case SDL_SCANCODE_APOSTROPHE: return 39;
    case SDL_SCANCODE_COMMA: return 44;
    case SDL_SCANCODE_MINUS: return 45;
    case SDL_SCANCODE_PERIOD: return 46;
    case SDL_SCANCODE_SLASH: return 47;
    case SDL_SCANCODE_SEMICOLON: return 59;
    case SDL_SCANCODE_EQUALS: return 61;
    case SDL_SCANCODE_LEFTBRACKET: return 91;
    case SDL_SCANCODE_BACKSLASH: return 92;
    case SDL_SCANCODE_RIGHTBRACKET: return 93;
    case SDL_SCANCODE_GRAVE: return 96;
    case SDL_SCANCODE_ESCAPE: return KEY_ESCAPE;
    case SDL_SCANCODE_RETURN: return KEY_ENTER;
    case SDL_SCANCODE_TAB: return 258;
    case SDL_SCANCODE_BACKSPACE: return 259;
    case SDL_SCANCODE_INSERT: return 260;
    case SDL_SCANCODE_DELETE: return 261;
    case SDL_SCANCODE_RIGHT: return KEY_RIGHT;
    case SDL_SCANCODE_LEFT: return KEY_LEFT;
    case SDL_SCANCODE_DOWN: return KEY_DOWN;
    case SDL_SCANCODE_UP: return KEY_UP;
    case SDL_SCANCODE_PAGEUP: return 266;
    case SDL_SCANCODE_PAGEDOWN: return 267;
    case SDL_SCANCODE_HOME: return 268;
    case SDL_SCANCODE_END: return 269;
    case SDL_SCANCODE_LSHIFT: return KEY_LEFT_SHIFT;
    case SDL_SCANCODE_LCTRL: return KEY_LEFT_CONTROL;
    case SDL_SCANCODE_LALT: return KEY_LEFT_ALT;
    case SDL_SCANCODE_LGUI: return KEY_LEFT_SUPER;
    case SDL_SCANCODE_RSHIFT: return KEY_RIGHT_SHIFT;
    case SDL_SCANCODE_RCTRL: return KEY_RIGHT_CONTROL;
    case SDL_SCANCODE_RALT: return KEY_RIGHT_ALT;
    case SDL_SCANCODE_RGUI: return KEY_RIGHT_SUPER;
    default: return KEY_NULL;
    }
}

int buttonFromSdl(Uint8 button)
{
    switch (button) {
    case SDL_BUTTON_LEFT: return MOUSE_BUTTON_LEFT;
    case SDL_BUTTON_RIGHT: return MOUSE_BUTTON_RIGHT;
    case SDL_BUTTON_MIDDLE: return MOUSE_BUTTON_MIDDLE;
    default: return -1;
    }
}

bool keyWentDownThisPoll = false;

void keyEvent(int key, bool down)
{
    if (key <= KEY_NULL || key >= KEY_SLOTS) return;
    if (down) {
        if (!input.keyDown[key]) input.keyPressed[key] = true;
        keyWentDownThisPoll = true;
        input.keyDown[key] = true;
        input.keyUpLater[key] = false;
    } else if (input.keyDown[key] && (input.keyPressed[key] || keyWentDownThisPoll)) {
        // A quick chord (Super+W typed at once) must read as held in the frame that
        // sees it: a key let go after another went down stays down through this frame.
        input.keyUpLater[key] = true;
    } else {
        if (input.keyDown[key]) input.keyReleased[key] = true;
        input.keyDown[key] = false;
    }
}

// False when the event must wait for the next poll, and everything after it with
// it: a press that follows a release of the same button in this poll. Merged into
// one frame, the two would read as a button held all along while also released
// and pressed again, which no sequence of frames can show; so this frame sees the
// release, the next the press.
bool buttonEvent(int button, bool down)
{
    if (button < 0 || button >= BUTTON_SLOTS) return true;
    if (down) {
        if (input.buttonReleased[button]) return false;
        if (!input.buttonDown[button]) input.buttonPressed[button] = true;
        input.buttonDown[button] = true;
    } else {
        if (input.buttonDown[button]) input.buttonReleased[button] = true;
        input.buttonDown[button] = false;
    }
    return true;
}

bool testingRendererFor(int width, int height)
{
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return false;
    SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(surface);
    if (!renderer) {
        SDL_FreeSurface(surface);
        return false;
    }
    platform::discardQueue();
    if (win.renderer) SDL_DestroyRenderer(win.renderer);
    if (win.surface) SDL_FreeSurface(win.surface);
    win.surface = surface;
    win.renderer = renderer;
    win.width = width;
    win.height = height;
    generation++;
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    // Until a frame is presented, the frame reads as black.
    SDL_FillRect(surface, nullptr, SDL_MapRGBA(surface->format, 0, 0, 0, 255));
    return true;
}

void setSize(int width, int height)
{
    if (width <= 0 || height <= 0) return;
    if (platform::testing()) {
        if (width != win.width || height != win.height) testingRendererFor(width, height);
    } else if (win.window) {
        SDL_SetWindowSize(win.window, width, height);
    }
}

// Fullscreen is a borderless window over the whole display: SDL's own desktop
// fullscreen leaves the X window at its old size when no window manager runs.
void toggleFullscreenNow()
{
    if (!win.fullscreen) {
        win.windowedWidth = win.width;
        win.windowedHeight = win.height;
        win.fullscreen = true;
        if (platform::testing()) {
            const platform::TestingSettings &ts = platform::testingSettings();
            setSize(ts.monitorWidth, ts.monitorHeight);
            return;
        }
        SDL_Rect bounds{};
        int display = SDL_GetWindowDisplayIndex(win.window);
        if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) != 0) {
            win.fullscreen = false;
            return;
        }
        SDL_GetWindowPosition(win.window, &win.windowedX, &win.windowedY);
        SDL_SetWindowBordered(win.window, SDL_FALSE);
        SDL_SetWindowPosition(win.window, bounds.x, bounds.y);
        SDL_SetWindowSize(win.window, bounds.w, bounds.h);
        SDL_RaiseWindow(win.window);
    } else {
        win.fullscreen = false;
        setSize(win.windowedWidth, win.windowedHeight);
        if (!platform::testing()) {
            SDL_SetWindowBordered(win.window, SDL_TRUE);
            SDL_SetWindowPosition(win.window, win.windowedX, win.windowedY);
        }
    }
}

// Starts a new input frame: this poll's presses and releases replace the previous ones.
void beginPoll()
{
    for (int key = 0; key < KEY_SLOTS; key++) {
        if (input.keyUpLater[key]) input.keyDown[key] = false;
    }
    std::memset(input.keyUpLater, 0, sizeof input.keyUpLater);
    keyWentDownThisPoll = false;
    std::memset(input.keyPressed, 0, sizeof input.keyPressed);
    std::memset(input.keyReleased, 0, sizeof input.keyReleased);
    std::memset(input.buttonPressed, 0, sizeof input.buttonPressed);
    std::memset(input.buttonReleased, 0, sizeof input.buttonReleased);
}

void pollTesting()
{
    Vector2 before = input.mouse;
    beginPoll();
    size_t used = 0;
    for (; used < pendingTestEvents.size(); used++) {
        const platform::TestEvent &e = pendingTestEvents[used];
        bool taken = true;
        switch (e.kind) {
        case platform::TestEvent::MOUSE_MOVE: input.mouse = Vector2{e.x, e.y}; break;
        case platform::TestEvent::BUTTON_DOWN: taken = buttonEvent(e.code, true); break;
        case platform::TestEvent::BUTTON_UP: buttonEvent(e.code, false); break;
        case platform::TestEvent::KEY_DOWN: keyEvent(e.code, true); break;
        case platform::TestEvent::KEY_UP: keyEvent(e.code, false); break;
        case platform::TestEvent::CLOSE: win.closeRequested = true; break;
        case platform::TestEvent::RESIZE:
            if (e.code) toggleFullscreenNow();
            else setSize((int)e.x, (int)e.y);
            break;
        }
        if (!taken) break;
    }
    pendingTestEvents.erase(pendingTestEvents.begin(), pendingTestEvents.begin() + (long)used);
    input.mouseDelta = Vector2{input.mouse.x - before.x, input.mouse.y - before.y};
}

// An event left for the next poll (see buttonEvent); the ones after it are still in SDL's queue.
SDL_Event heldEvent;
bool eventHeld = false;

void pollSdl()
{
    Vector2 before = input.mouse;
    beginPoll();
    SDL_Event e;
    for (;;) {
        if (eventHeld) {
            e = heldEvent;
            eventHeld = false;
        } else if (!SDL_PollEvent(&e)) {
            break;
        }
        if (e.type == SDL_MOUSEBUTTONDOWN && !buttonEvent(buttonFromSdl(e.button.button), true)) {
            heldEvent = e;
            eventHeld = true;
            break;
        }
        switch (e.type) {
        case SDL_QUIT: win.closeRequested = true; break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) win.closeRequested = true;
            // A new size or a window shown again may come with a new surface.
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED ||
                e.window.event == SDL_WINDOWEVENT_SHOWN || e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                e.window.event == SDL_WINDOWEVENT_RESTORED) {
                platform::forgetDrawnFrames();
            }
            break;
        case SDL_KEYDOWN:
            if (!e.key.repeat) keyEvent(keyFromScancode(e.key.keysym.scancode), true);
            break;
        case SDL_KEYUP: keyEvent(keyFromScancode(e.key.keysym.scancode), false); break;
        case SDL_MOUSEMOTION: input.mouse = Vector2{(float)e.motion.x, (float)e.motion.y}; break;
        case SDL_MOUSEBUTTONDOWN: input.mouse = Vector2{(float)e.button.x, (float)e.button.y}; break;
        case SDL_MOUSEBUTTONUP:
            input.mouse = Vector2{(float)e.button.x, (float)e.button.y};
            buttonEvent(buttonFromSdl(e.button.button), false);
            break;
        default: break;
        }
    }
    if (win.window) SDL_GetWindowSize(win.window, &win.width, &win.height);
    input.mouseDelta = Vector2{input.mouse.x - before.x, input.mouse.y - before.y};
}

void poll()
{
    win.initialPollDone = true;
    if (platform::testing()) pollTesting();
    else pollSdl();
    if (exitKey != KEY_NULL && exitKey < KEY_SLOTS && input.keyPressed[exitKey]) win.closeRequested = true;
}

// The first frame sees what arrived between InitWindow and its first look at input.
void ensureInitialPoll()
{
    if (win.ready && !win.initialPollDone) poll();
}

// Sleep for the bulk of the wait, spin only the last moment.
void waitForDeadline()
{
    if (targetFps <= 0) {
        nextDeadline = SDL_GetPerformanceCounter();
        return;
    }
    const Uint64 freq = SDL_GetPerformanceFrequency();
    const Uint64 period = freq / (Uint64)targetFps;
    // With the timer slack at its least (see InitWindow) a sleep ends within tens
    // of microseconds; a quarter millisecond of spinning absorbs the rest.
    const Uint64 spinWindow = freq / 4000;
    Uint64 now = SDL_GetPerformanceCounter();
    nextDeadline += period;
    if (nextDeadline < now) {
        // Late: start afresh instead of rushing frames to catch up.
        nextDeadline = now;
        return;
    }
    while (now < nextDeadline) {
        Uint64 left = nextDeadline - now;
        if (left > spinWindow) {
            std::this_thread::sleep_for(std::chrono::nanoseconds((left - spinWindow) * 1000000000ull / freq));
        }
        now = SDL_GetPerformanceCounter();
    }
}

bool isSoftwareGl()
{
    using GetString = const unsigned char *(*)(unsigned);
    GetString getString = (GetString)SDL_GL_GetProcAddress("glGetString");
    if (!getString) return false;
    const char *name = (const char *)getString(0x1F01 /* GL_RENDERER */);
    if (!name) return false;
    return std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") || std::strstr(name, "swrast") ||
           std::strstr(name, "Software");
}

// Whether the X display offers direct rendering (DRI2 or DRI3). Without it, as on
// Xvfb, a VNC server or a remote display, OpenGL can only be Mesa's software
// rasteriser, and loading that only to learn so costs a tenth of a second and over
// a hundred megabytes. Asked on a short-lived connection of our own; anything
// unknown (not X, no libX11) counts as offered.
bool x11OffersDirectRendering()
{
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return true;
    void *x11 = SDL_LoadObject("libX11.so.6");
    if (!x11) return true;
    using OpenDisplay = void *(*)(const char *);
    using QueryExtension = int (*)(void *, const char *, int *, int *, int *);
    using CloseDisplay = int (*)(void *);
    auto openDisplay = (OpenDisplay)SDL_LoadFunction(x11, "XOpenDisplay");
    auto queryExtension = (QueryExtension)SDL_LoadFunction(x11, "XQueryExtension");
    auto closeDisplay = (CloseDisplay)SDL_LoadFunction(x11, "XCloseDisplay");
    bool offered = true;
    if (openDisplay && queryExtension && closeDisplay) {
        if (void *display = openDisplay(nullptr)) {
            int opcode = 0, event = 0, error = 0;
            offered = queryExtension(display, "DRI3", &opcode, &event, &error) ||
                      queryExtension(display, "DRI2", &opcode, &event, &error);
            closeDisplay(display);
        }
    }
    SDL_UnloadObject(x11);
    return offered;
}

void destroyWindow()
{
    platform::discardQueue();
    platform::forgetDrawnFrames();
    if (win.renderer) SDL_DestroyRenderer(win.renderer);
    if (win.window) SDL_DestroyWindow(win.window);
    if (win.surface) SDL_FreeSurface(win.surface);
    win.renderer = nullptr;
    win.window = nullptr;
    win.surface = nullptr;
}

int renderDriverIndex(const char *name)
{
    for (int i = 0; i < SDL_GetNumRenderDrivers(); i++) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::strcmp(info.name, name) == 0) return i;
    }
    return -1;
}

// One attempt at a window with a renderer of the named driver.
bool openWindow(int width, int height, bool msaa, const char *driver)
{
    bool gl = std::strcmp(driver, "opengl") == 0;
    SDL_GL_ResetAttributes();
    if (msaa) {
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 4);
    }
    // Software drawing goes straight to X (shared memory), not through a GL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, gl ? "1" : "0");
    // Hidden until the final choice of renderer: a window replaced while
    // starting must never flash on screen.
    Uint32 flags = SDL_WINDOW_HIDDEN | (gl ? SDL_WINDOW_OPENGL : 0);
    win.window = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!win.window) return false;
    int index = renderDriverIndex(driver);
    if (index >= 0) win.renderer = SDL_CreateRenderer(win.window, index, gl ? SDL_RENDERER_ACCELERATED : SDL_RENDERER_SOFTWARE);
    if (!win.renderer) {
        destroyWindow();
        return false;
    }
    return true;
}

// Without a display SDL falls back to an invisible offscreen window and the
// program would run on unseen; so only drivers that show a window are tried,
// unless SDL_VIDEODRIVER names one. False, with SDL's error set, when none can.
bool pickVideoDrivers()
{
    const char *forced = SDL_getenv("SDL_VIDEODRIVER");
    if (forced && *forced) return true;
    const char *x11 = SDL_getenv("DISPLAY");
    const char *wayland = SDL_getenv("WAYLAND_DISPLAY");
    std::string drivers = x11 && *x11 ? "x11" : "";
    if (wayland && *wayland) drivers += drivers.empty() ? "wayland" : ",wayland";
    if (drivers.empty()) {
        SDL_SetError("no display (DISPLAY is not set)");
        return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    return true;
}

bool openRealWindow(int width, int height)
{
    bool msaa = (configFlags & FLAG_MSAA_4X_HINT) != 0;
    // SDL's own SDL_RENDER_DRIVER variable, when set, names the driver to use.
    const char *forced = SDL_getenv("SDL_RENDER_DRIVER");
    if (forced && *forced) {
        return openWindow(width, height, msaa, forced) || openWindow(width, height, false, forced);
    }
    // A display without direct rendering has software GL at best: no need to ask.
    if (!x11OffersDirectRendering() && openWindow(width, height, false, "software")) return true;
    // Hold the GL library for the whole run: if the probe below ends on another
    // renderer, the driver is not unloaded with memory it still owns.
    static bool glHeld = false;
    if (!glHeld) glHeld = SDL_GL_LoadLibrary(nullptr) == 0;
    if (openWindow(width, height, msaa, "opengl")) {
        if (!isSoftwareGl()) return true;
        // A software rasteriser: multisampling would halve the frame rate, and SDL's own
        // software renderer draws this kind of frame faster still. Edges stay smooth:
        // circles carry their own anti-aliased rim.
        destroyWindow();
        if (openWindow(width, height, false, "software")) return true;
        return openWindow(width, height, false, "opengl");
    }
    if (msaa && openWindow(width, height, false, "opengl")) return true;
    return openWindow(width, height, false, "software");
}

// Testing: draws the frame just drawn in parts again, whole, in its place, and
// counts the pixels where the two differ.
long compareWithWholeFrame()
{
    SDL_Surface *surface = win.surface;
    std::vector<Uint32> parts((size_t)surface->w * surface->h);
    for (int y = 0; y < surface->h; y++) {
        std::memcpy(&parts[(size_t)y * surface->w], (const Uint8 *)surface->pixels + (size_t)y * surface->pitch,
                    (size_t)surface->w * 4);
    }
    platform::redrawLastFrame();
    SDL_RenderFlush(win.renderer);
    long differing = 0;
    for (int y = 0; y < surface->h; y++) {
        const Uint32 *row = (const Uint32 *)((const Uint8 *)surface->pixels + (size_t)y * surface->pitch);
        for (int x = 0; x < surface->w; x++) differing += row[x] != parts[(size_t)y * surface->w + x];
    }
    return differing;
}

}  // namespace

namespace platform {

SDL_Renderer *renderer() { return win.renderer; }
unsigned rendererGeneration() { return generation; }
unsigned presentedFrames() { return win.presentedFrames; }

bool readPresentedFrame(std::vector<Uint32> &pixels, int &width, int &height)
{
    if (!testing() || !win.surface) return false;
    SDL_RenderFlush(win.renderer);
    width = win.surface->w;
    height = win.surface->h;
    pixels.resize((size_t)width * height);
    for (int y = 0; y < height; y++) {
        std::memcpy(&pixels[(size_t)y * width], (const Uint8 *)win.surface->pixels + (size_t)y * win.surface->pitch,
                    (size_t)width * 4);
    }
    return true;
}

SDL_Surface *targetSurface()
{
    if (!win.renderer) return nullptr;
    if (testing()) return win.surface;
    if (!win.window || !softwareRenderer(win.renderer)) return nullptr;
    // The surface SDL's software renderer draws a window into.
    return SDL_GetWindowSurface(win.window);
}

TestingSettings &testingSettings()
{
    static TestingSettings settings;
    return settings;
}

void queueTestEvent(const TestEvent &event) { pendingTestEvents.push_back(event); }
void clearTestEvents() { pendingTestEvents.clear(); }

void warn(const char *format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "WARNING: %s\n", line);
}

}  // namespace platform

// ---- window ----

void SetConfigFlags(unsigned int flags) { configFlags = flags; }

void InitWindow(int width, int height, const char *title)
{
    if (win.ready) return;
    win = Window{};
    win.title = title ? title : "";
    input = Input{};
    eventHeld = false;
    exitKey = KEY_ESCAPE;
    targetFps = 0;
    frameTime = 0.0f;
    testingTime = 0.0;
    if (width <= 0 || height <= 0) {
        platform::warn("cannot open a window of %d x %d pixels", width, height);
        return;
    }

    if (platform::testing()) {
        if (!testingRendererFor(width, height)) {
            platform::warn("cannot create the offscreen renderer: %s", SDL_GetError());
            destroyWindow();
            return;
        }
    } else {
#ifdef __linux__
        // Sleeps end on time instead of up to 50 us late, so pacing barely needs to spin.
        prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
#endif
        SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        if (!SDL_WasInit(SDL_INIT_VIDEO) && !pickVideoDrivers()) {
            platform::warn("cannot open a window: %s", SDL_GetError());
            return;
        }
        // Only video and timer: the game-controller subsystem stalls start-up.
        if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
            platform::warn("cannot open a window: %s", SDL_GetError());
            return;
        }
        if (!openRealWindow(width, height)) {
            platform::warn("cannot open a window: %s", SDL_GetError());
            return;
        }
        SDL_SetWindowTitle(win.window, win.title.c_str());
        SDL_ShowWindow(win.window);
        generation++;
        SDL_SetRenderDrawBlendMode(win.renderer, SDL_BLENDMODE_BLEND);
        SDL_GetWindowSize(win.window, &win.width, &win.height);
        int mx = 0, my = 0;
        SDL_PumpEvents();
        SDL_GetMouseState(&mx, &my);
        input.mouse = Vector2{(float)mx, (float)my};
    }
    win.ready = true;
    clockStart = SDL_GetPerformanceCounter();
    lastFrameStamp = clockStart;
    nextDeadline = clockStart;
}

bool IsWindowReady(void) { return win.ready; }

void CloseWindow(void)
{
    destroyWindow();
    win = Window{};
    input = Input{};
    pendingTestEvents.clear();
    if (platform::testing()) {
        // Each test starts from the defaults; testing mode itself stays on.
        platform::testingSettings() = platform::TestingSettings{};
        platform::testingSettings().enabled = true;
        platform::clearDrawLog();
    }
    // SDL's video stays up until the process ends: the GL driver probed at start-up
    // keeps state that is only freed with the process.
}

bool WindowShouldClose(void)
{
    ensureInitialPoll();
    return win.ready ? win.closeRequested : true;
}

void ToggleFullscreen(void)
{
    if (!win.ready) return;
    if (platform::testing()) {
        // Like a window manager's answer: the new size shows from the next frame on.
        pendingTestEvents.push_back(platform::TestEvent{platform::TestEvent::RESIZE, 1, 0, 0});
    } else {
        toggleFullscreenNow();
    }
}

int GetScreenWidth(void) { return win.width; }
int GetScreenHeight(void) { return win.height; }

int GetCurrentMonitor(void)
{
    if (platform::testing() || !win.window) return 0;
    int index = SDL_GetWindowDisplayIndex(win.window);
    return index < 0 ? 0 : index;
}

int GetMonitorRefreshRate(int monitor)
{
    if (platform::testing()) return platform::testingSettings().refreshRate;
    if (!win.ready) return 0;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(monitor, &mode) != 0) return 0;
    return mode.refresh_rate > 0 ? mode.refresh_rate : 0;
}

void SetTargetFPS(int fps) { targetFps = fps > 0 ? fps : 0; }

float GetFrameTime(void)
{
    if (platform::testing()) return (float)platform::testingSettings().frameTime;
    return frameTime;
}

double GetTime(void)
{
    if (platform::testing()) return testingTime;
    if (!win.ready) return 0.0;
    return secondsSince(clockStart);
}

void SetExitKey(int key) { exitKey = key; }

void BeginDrawing(void) { ensureInitialPoll(); }

void EndDrawing(void)
{
    if (!win.ready) return;
    if (!win.initialPollDone) win.initialPollDone = true;  // this frame's poll covers it
    if (platform::testing()) {
        platform::TestingSettings &ts = platform::testingSettings();
        platform::flushQueue(ts.retained, win.width, win.height);
        SDL_RenderFlush(win.renderer);
        ts.lastFrame = TestingFrameStats{};
        platform::CanvasStats stats = platform::lastCanvasStats();
        ts.lastFrame.partial = stats.partial;
        ts.lastFrame.regions = stats.regions;
        ts.lastFrame.area = stats.area;
        if (ts.verifyRetained && stats.partial) ts.lastFrame.mismatchedPixels = compareWithWholeFrame();
        win.presentedFrames++;
        platform::frameShown();
        poll();
        testingTime += ts.frameTime;
        return;
    }
    // The software renderer draws into the window's own memory, which keeps its
    // pixels between presents; other renderers' back buffers do not.
    int outputW = 0, outputH = 0;
    SDL_GetRendererOutputSize(win.renderer, &outputW, &outputH);
    platform::flushQueue(platform::softwareRenderer(win.renderer), outputW, outputH);
    SDL_RenderPresent(win.renderer);
    platform::frameShown();
    poll();
    waitForDeadline();
    Uint64 now = SDL_GetPerformanceCounter();
    frameTime = (float)((double)(now - lastFrameStamp) / (double)SDL_GetPerformanceFrequency());
    lastFrameStamp = now;
}

void ClearBackground(Color color)
{
    if (platform::testing()) platform::logDraw(TestingDraw::CLEAR, 0, 0, (float)win.width, (float)win.height, color);
    if (!win.renderer) return;
    platform::queueClear(color);
}

// ---- input ----

bool IsKeyDown(int key)
{
    ensureInitialPoll();
    return key > KEY_NULL && key < KEY_SLOTS && input.keyDown[key];
}

bool IsKeyPressed(int key)
{
    ensureInitialPoll();
    return key > KEY_NULL && key < KEY_SLOTS && input.keyPressed[key];
}

Vector2 GetMousePosition(void)
{
    ensureInitialPoll();
    return input.mouse;
}

int GetMouseX(void) { return (int)GetMousePosition().x; }
int GetMouseY(void) { return (int)GetMousePosition().y; }

Vector2 GetMouseDelta(void)
{
    ensureInitialPoll();
    return input.mouseDelta;
}

bool IsMouseButtonPressed(int button)
{
    ensureInitialPoll();
    return button >= 0 && button < BUTTON_SLOTS && input.buttonPressed[button];
}

bool IsMouseButtonDown(int button)
{
    ensureInitialPoll();
    return button >= 0 && button < BUTTON_SLOTS && input.buttonDown[button];
}

bool IsMouseButtonReleased(int button)
{
    ensureInitialPoll();
    return button >= 0 && button < BUTTON_SLOTS && input.buttonReleased[button];
}

bool IsMouseButtonUp(int button) { return !IsMouseButtonDown(button); }

// ---- files and text helpers ----

bool ChangeDirectory(const char *dir)
{
    if (!dir || chdir(dir) != 0) {
        platform::warn("cannot change directory to %s", dir ? dir : "(null)");
        return false;
    }
    return true;
}

const char *GetApplicationDirectory(void)
{
    static char directory[4096];
    if (directory[0] == '\0') {
        char *base = SDL_GetBasePath();  // ends with a slash
        std::snprintf(directory, sizeof directory, "%s", base ? base : "./");
        SDL_free(base);
    }
    return directory;
}

const char *TextFormat(const char *text, ...)
{
    // A few rotating buffers, so several results can be used in one expression.
    static char buffers[4][1024];
    static int next = 0;
    char *buffer = buffers[next];
    next = (next + 1) % 4;
    if (!text) {
        buffer[0] = '\0';
        return buffer;
    }
    va_list args;
    va_start(args, text);
    std::vsnprintf(buffer, sizeof buffers[0], text, args);
    va_end(args);
    return buffer;
}
