// Testing mode's backend: an offscreen surface drawn by SDL's software renderer, a
// clock that advances by a fixed step per frame, input only from the Testing* calls.
#include "offscreen.h"
#include "scale.h"

#include <cstring>
#include <vector>

namespace {

struct Offscreen {
    // The frame, drawn by a software renderer. Drawing happens all at once in
    // EndDrawing, so between frames it holds the frame last presented.
    SDL_Surface *surface = nullptr;
    int windowedWidth = 0;
    int windowedHeight = 0;
    bool fullscreen = false;
};

Offscreen offscreen;
double clockTime = 0.0;
unsigned framesPresented = 0;
float pixelScale = 1.0f;  // pixels per frame unit, as on a screen of that density

bool rendererFor(int width, int height)
{
    SDL_Surface *surface = nullptr;
    SDL_Renderer *renderer = nullptr;
    // Until a frame is presented, the frame reads as black.
    if (!platform::makeSoftwareFrame(platform::scaledLength(width, pixelScale), platform::scaledLength(height, pixelScale),
                                     &surface, &renderer)) {
        return false;
    }
    platform::setFrameScale(platform::FrameScale{pixelScale, pixelScale});
    platform::dropRenderer();
    if (offscreen.surface) SDL_FreeSurface(offscreen.surface);
    offscreen.surface = surface;
    platform::layer.screen.renderer = renderer;
    platform::layer.screen.width = width;
    platform::layer.screen.height = height;
    platform::rendererReplaced();
    return true;
}

void setSize(int width, int height)
{
    if (width <= 0 || height <= 0) return;
    if (width != platform::layer.screen.width || height != platform::layer.screen.height) rendererFor(width, height);
}

// Fullscreen takes the monitor's size the test set.
void toggleFullscreenNow()
{
    if (!offscreen.fullscreen) {
        offscreen.windowedWidth = platform::layer.screen.width;
        offscreen.windowedHeight = platform::layer.screen.height;
        offscreen.fullscreen = true;
        const platform::TestingSettings &ts = platform::testingSettings();
        setSize(ts.monitorWidth, ts.monitorHeight);
    } else {
        offscreen.fullscreen = false;
        setSize(offscreen.windowedWidth, offscreen.windowedHeight);
    }
}

// Draws the frame just drawn in parts again, whole, in its place, and counts the
// pixels where the two differ.
long compareWithWholeFrame()
{
    SDL_Surface *surface = offscreen.surface;
    std::vector<Uint32> parts((size_t)surface->w * surface->h);
    for (int y = 0; y < surface->h; y++) {
        std::memcpy(&parts[(size_t)y * surface->w], (const Uint8 *)surface->pixels + (size_t)y * surface->pitch,
                    (size_t)surface->w * 4);
    }
    platform::redrawLastFrame();
    SDL_RenderFlush(platform::layer.screen.renderer);
    long differing = 0;
    for (int y = 0; y < surface->h; y++) {
        const Uint32 *row = (const Uint32 *)((const Uint8 *)surface->pixels + (size_t)y * surface->pitch);
        for (int x = 0; x < surface->w; x++) differing += row[x] != parts[(size_t)y * surface->w + x];
    }
    return differing;
}

void closeOffscreen()
{
    platform::dropRenderer();
    if (offscreen.surface) SDL_FreeSurface(offscreen.surface);
    offscreen = Offscreen{};
    clockTime = 0.0;
}

bool openOffscreen(int width, int height, const char *, unsigned)
{
    clockTime = 0.0;
    if (!rendererFor(width, height)) {
        platform::warn("cannot create the offscreen renderer: %s", SDL_GetError());
        closeOffscreen();
        return false;
    }
    return true;
}

void closeWindow()
{
    closeOffscreen();
    platform::clearTestEvents();
    // Each test starts from the defaults; testing mode itself stays on.
    platform::testingSettings() = platform::TestingSettings{};
    platform::testingSettings().enabled = true;
    platform::clearDrawLog();
    pixelScale = 1.0f;
}

void presentFrame()
{
    platform::TestingSettings &ts = platform::testingSettings();
    platform::flushQueue(ts.retained, offscreen.surface->w, offscreen.surface->h);
    SDL_RenderFlush(platform::layer.screen.renderer);
    framesPresented++;
    ts.lastFrame = TestingFrameStats{};
    platform::CanvasStats stats = platform::lastCanvasStats();
    ts.lastFrame.partial = stats.partial;
    ts.lastFrame.regions = stats.regions;
    ts.lastFrame.area = stats.area;
    if (ts.verifyRetained && stats.partial) ts.lastFrame.mismatchedPixels = compareWithWholeFrame();
}

void applyTestEvents()
{
    std::vector<platform::TestEvent> events = platform::takeTestEvents();
    for (size_t i = 0; i < events.size(); i++) {
        const platform::TestEvent &e = events[i];
        switch (e.kind) {
        case platform::TestEvent::MOUSE_MOVE: platform::mouseAt(Vector2{e.x, e.y}); break;
        case platform::TestEvent::BUTTON_DOWN:
            if (!platform::buttonEvent(e.code, true)) {
                platform::putBackTestEvents(std::vector<platform::TestEvent>(events.begin() + (long)i, events.end()));
                return;
            }
            break;
        case platform::TestEvent::BUTTON_UP: platform::buttonEvent(e.code, false); break;
        case platform::TestEvent::KEY_DOWN: platform::keyEvent(e.code, true); break;
        case platform::TestEvent::KEY_UP: platform::keyEvent(e.code, false); break;
        case platform::TestEvent::CLOSE: platform::layer.screen.closeRequested = true; break;
        case platform::TestEvent::RESIZE:
            if (e.code) toggleFullscreenNow();
            else setSize((int)e.x, (int)e.y);
            break;
        }
    }
}

// No waiting: each frame is exactly the fixed frame time long.
void stepClock(int) { clockTime += platform::testingSettings().frameTime; }
float fixedFrameTime() { return (float)platform::testingSettings().frameTime; }
double clockNow() { return clockTime; }

// Like a window manager's answer: the new size shows from the next frame on.
void queueFullscreenToggle() { platform::queueTestEvent(platform::TestEvent{platform::TestEvent::RESIZE, 1, 0, 0}); }

int monitor() { return 0; }
int monitorRefreshRate(int) { return platform::testingSettings().refreshRate; }
// Without direct drawing, every call goes through SDL's renderer, for comparison.
SDL_Surface *offscreenSurface() { return platform::testingSettings().direct ? offscreen.surface : nullptr; }

const platform::Backend testingTable = {
    .open = openOffscreen,
    .close = closeWindow,
    .present = presentFrame,
    .pollEvents = applyTestEvents,
    .pace = stepClock,
    .frameTime = fixedFrameTime,
    .time = clockNow,
    .toggleFullscreen = queueFullscreenToggle,
    .currentMonitor = monitor,
    .refreshRate = monitorRefreshRate,
    .targetSurface = offscreenSurface,
    // Sound goes to SDL's device (its dummy driver in tests), nothing quieted.
    .quietAudioProbe = nullptr,
    .audioOutput = nullptr,
    .musicArrivesLater = nullptr,
};

}  // namespace

void TestingSetScale(float scale)
{
    pixelScale = scale > 0 ? scale : 1.0f;
    if (platform::layer.screen.renderer && offscreen.surface) rendererFor(platform::layer.screen.width, platform::layer.screen.height);
}

namespace platform {

const Backend &offscreenBackend() { return testingTable; }
unsigned presentedFrames() { return framesPresented; }

bool readPresentedFrame(std::vector<Uint32> &pixels, int &width, int &height)
{
    if (!offscreen.surface) return false;
    SDL_RenderFlush(platform::layer.screen.renderer);
    width = offscreen.surface->w;
    height = offscreen.surface->h;
    pixels.resize((size_t)width * height);
    for (int y = 0; y < height; y++) {
        std::memcpy(&pixels[(size_t)y * width],
                    (const Uint8 *)offscreen.surface->pixels + (size_t)y * offscreen.surface->pitch,
                    (size_t)width * 4);
    }
    return true;
}

}  // namespace platform
