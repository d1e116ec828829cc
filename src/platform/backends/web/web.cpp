// The browser: the page's canvas, frames driven by the browser's
// requestAnimationFrame (main.cpp hands its frame to emscripten_set_main_loop),
// and sound held back until the page's first click or key, as browsers demand.
//
// SDL's emscripten video driver brings the canvas's mouse and keyboard events.
// The frame is drawn by SDL's software renderer into a surface of ours, so the
// draw queue can draw into its memory directly as on the desktop; presenting
// copies into the canvas only what changed within the regions the queue drew.
//
// The page's side of sound, fullscreen, its buttons and its messages lives in
// web/quorvel-glue.js (Module.quorvel) and web/index.html; the mix reaches the
// speakers through an AudioWorklet (web/quorvel-audio.js) that asks the mixer
// here for more, and the music is fetched once the first frame is shown.
#include "backend.h"
#include "scale.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// For SDL's canvas events; SDL never draws into it. Never destroyed: SDL would
// shrink the canvas to nothing, and the page keeps showing the last frame.
SDL_Window *eventWindow = nullptr;

struct Web {
    SDL_Surface *surface = nullptr;    // the frame, ARGB
    std::vector<Uint32> shown;         // the canvas's copy of it: RGBA bytes, opaque
    bool open = false;
    bool gestureSeen = false;
    unsigned framesShown = 0;
    unsigned framesPaced = 0;
    bool cuesConverted = false;
    Uint64 clockStart = 0;
    Uint64 lastFrameStamp = 0;
    Uint64 lastInput = 0;
    int refreshesPerFrame = 1;   // display refreshes per program frame
    float frameTime = 0.0f;
};
Web web;

double seconds(Uint64 ticks) { return (double)ticks / (double)SDL_GetPerformanceFrequency(); }

// ---- sound: the page's AudioWorklet, fed from the main thread ----

bool pageAudioOpen(int rate) { return EM_ASM_INT({ return Module.quorvel.openAudio($0) ? 1 : 0; }, rate) != 0; }
void pageAudioPause(bool paused) { EM_ASM({ Module.quorvel.pauseAudio(!!$0); }, paused ? 1 : 0); }
void pageAudioClose() { EM_ASM({ Module.quorvel.closeAudio(); }); }
const platform::AudioOutput pageAudio = {.open = pageAudioOpen, .pause = pageAudioPause, .close = pageAudioClose};
std::vector<float> mixed;

// ---- music: not packed with the rest; each track is fetched once the first
// frame is on the page, as <name>.opus beside index.html (made at build time
// from the desktop's WAV), and decoded by the browser. ----

struct LateTrack {
    std::string file;      // what the program loaded, "resources/music.wav"
    std::string url;       // "music.opus"
    std::vector<float> samples;
};
std::vector<LateTrack> lateTracks;
bool musicAsked = false;

bool trackArrivesLater(const char *fileName)
{
    const std::string file = fileName;
    const std::string::size_type dot = file.rfind(".wav");
    // Packed after all, or not a WAV: loaded as on the desktop.
    if (access(fileName, F_OK) == 0 || dot == std::string::npos || dot + 4 != file.size()) return false;
    const std::string::size_type slash = file.rfind('/');
    const std::string stem = file.substr(slash == std::string::npos ? 0 : slash + 1, dot - (slash + 1));
    lateTracks.push_back(LateTrack{file, stem + ".opus", {}});
    return true;
}

void fetchMusic()
{
    if (musicAsked) return;
    musicAsked = true;
    for (size_t i = 0; i < lateTracks.size(); i++) {
        EM_ASM({ Module.quorvel.fetchMusic($0, UTF8ToString($1)); }, (int)i, lateTracks[i].url.c_str());
    }
}

// The canvas's size in pixels: the window's size, whatever CSS shows it at.
void canvasSize(int *width, int *height)
{
    if (emscripten_get_canvas_element_size("#canvas", width, height) != EMSCRIPTEN_RESULT_SUCCESS) {
        *width = *height = 0;
    }
}

void freeFrame()
{
    platform::dropRenderer();
    if (web.surface) SDL_FreeSurface(web.surface);
    web.surface = nullptr;
    web.shown.clear();
}

// Canvas pixels per frame unit, as the page sized the canvas (web/quorvel-glue.js):
// its shown size times the device's pixel ratio.
float pageScale()
{
    const double scale = EM_ASM_DOUBLE({ return Module.quorvel.canvasScale(); });
    return scale > 0 ? (float)scale : 1.0f;
}

bool makeFrame(int width, int height)
{
    SDL_Surface *surface = nullptr;
    SDL_Renderer *renderer = nullptr;
    if (!platform::makeSoftwareFrame(width, height, &surface, &renderer)) return false;
    freeFrame();
    web.surface = surface;
    web.shown.assign((size_t)width * height, 0xFF000000u);
    platform::layer.screen.renderer = renderer;
    // The program sees the frame; the canvas holds it at the page's scale. The
    // pointer arrives in frame units (webPollEvents).
    const float scale = pageScale();
    platform::setFrameScale(platform::FrameScale{scale, 1.0f});
    platform::layer.screen.width = std::max(1, (int)std::lround(width / scale));
    platform::layer.screen.height = std::max(1, (int)std::lround(height / scale));
    platform::rendererReplaced();
    return true;
}

// The canvas was given another size (fullscreen on or off): the frame follows.
void followCanvasSize()
{
    int width = 0, height = 0;
    canvasSize(&width, &height);
    if (width <= 0 || height <= 0 ||
        (web.surface && width == web.surface->w && height == web.surface->h && pageScale() == platform::drawScale())) {
        return;
    }
    if (!makeFrame(width, height)) platform::warn("cannot draw at %d x %d: %s", width, height, SDL_GetError());
}

// ARGB to the canvas's RGBA byte order, opaque.
inline Uint32 canvasPixel(Uint32 p) { return 0xFF000000u | (p & 0x0000FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16); }

// Copies into the canvas what changed within the regions: converted here, put
// there by the page. At rest the wobble moves a person by a fraction of a pixel,
// so most of what was drawn again matches the canvas already; what matches is
// not put, and a frame with nothing new leaves the canvas alone, so the browser
// has nothing to composite.
void showRegions(const std::vector<SDL_Rect> &regions)
{
    const int width = web.surface->w, height = web.surface->h;
    std::vector<int> rects;
    rects.reserve(regions.size() * 4);
    for (const SDL_Rect &r : regions) {
        SDL_Rect screen{0, 0, width, height}, part;
        if (!SDL_IntersectRect(&r, &screen, &part)) continue;
        int left = part.x + part.w, right = part.x, top = part.y + part.h, bottom = part.y;
        for (int y = part.y; y < part.y + part.h; y++) {
            const Uint32 *from = (const Uint32 *)((const Uint8 *)web.surface->pixels + (size_t)y * web.surface->pitch);
            Uint32 *to = web.shown.data() + (size_t)y * width;
            int first = -1, last = -1;
            for (int x = part.x; x < part.x + part.w; x++) {
                const Uint32 p = canvasPixel(from[x]);
                if (to[x] == p) continue;
                to[x] = p;
                if (first < 0) first = x;
                last = x;
            }
            if (first < 0) continue;
            left = std::min(left, first);
            right = std::max(right, last + 1);
            top = std::min(top, y);
            bottom = y + 1;
        }
        if (left < right) rects.insert(rects.end(), {left, top, right - left, bottom - top});
    }
    if (rects.empty()) return;
    // Each part is put from a view of just its rows of our memory, so the browser
    // takes in no more than those rows.
    EM_ASM(
        {
            var canvas = Module['canvas'];
            var q = Module['quorvelCanvas'] || (Module['quorvelCanvas'] = {});
            if (q.canvas !== canvas) {
                q.canvas = canvas;
                q.context = canvas.getContext('2d', {alpha : false});
            }
            for (var i = 0; i < $3; i++) {
                var r = ($2 >> 2) + 4 * i;
                var y = HEAP32[r + 1];
                var h = HEAP32[r + 3];
                var rows = new Uint8ClampedArray(HEAPU8.buffer, $0 + y * $1 * 4, $1 * h * 4);
                q.context.putImageData(new ImageData(rows, $1, h), 0, y, HEAP32[r], 0, HEAP32[r + 2], h);
            }
        },
        web.shown.data(), width, rects.data(), (int)(rects.size() / 4));
}

bool webOpen(int width, int height, const char *title, unsigned)
{
    web = Web{};
    // Sound waits for the page's first click or key.
    platform::holdAudio(true);
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        platform::warn("cannot open a window: %s", SDL_GetError());
        return false;
    }
    if (!eventWindow) {
        // SDL gives a window's title to the page; the page's own describes it better.
        const std::string pageTitle = emscripten_get_window_title();
        eventWindow = SDL_CreateWindow(pageTitle.empty() ? title : pageTitle.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                       SDL_WINDOWPOS_UNDEFINED, width, height, 0);
    }
    EM_ASM({ Module.quorvel.fitCanvas(); });
    int canvasWidth = 0, canvasHeight = 0;
    canvasSize(&canvasWidth, &canvasHeight);
    if (!eventWindow || canvasWidth <= 0 || !makeFrame(canvasWidth, canvasHeight)) {
        platform::warn("cannot open a window: %s", SDL_GetError());
        return false;
    }
    web.open = true;
    web.clockStart = SDL_GetPerformanceCounter();
    web.lastFrameStamp = web.clockStart;
    return true;
}

// The loop has ended: the canvas keeps the last frame, and the page falls
// silent as the desktop program does when it exits.
void webClose()
{
    platform::holdAudio(true);
    freeFrame();
    const bool wasOpen = web.open;
    web = Web{};
    if (wasOpen) EM_ASM({ Module.quorvel.stopped(); });
}

void webPresent()
{
    if (!web.surface) return;
    // The surface keeps its pixels between frames: only what changed is drawn again.
    platform::flushQueue(true, web.surface->w, web.surface->h);
    SDL_RenderFlush(platform::layer.screen.renderer);
    showRegions(platform::lastDrawnRegions());
    if (!web.framesShown++) {
        EM_ASM({ Module.quorvel.firstFrame(); });
        fetchMusic();
    }
}

// Keys from the page's own buttons (touch screens), for the next poll.
std::vector<std::pair<int, bool>> pageKeys;
std::optional<SDL_Event> heldEvent;

void gesture()
{
    if (web.gestureSeen) return;
    // The browser has let the page sound since this click, key or tap.
    web.gestureSeen = true;
    platform::holdAudio(false);
}

void webPollEvents()
{
    followCanvasSize();
    if (!pageKeys.empty()) web.lastInput = SDL_GetPerformanceCounter();
    for (const auto &[key, down] : pageKeys) {
        platform::keyEvent(key, down);
        if (down) gesture();
    }
    pageKeys.clear();
    int windowWidth = 0, windowHeight = 0;
    if (eventWindow) SDL_GetWindowSize(eventWindow, &windowWidth, &windowHeight);
    // SDL reports the pointer in its idea of the window's size, which can lag the
    // canvas's across a fullscreen change; the frame the canvas shows is what counts,
    // and the pointer goes to it directly.
    const float scaleX = windowWidth > 0 ? (float)platform::layer.screen.width / (float)windowWidth : 1.0f;
    const float scaleY = windowHeight > 0 ? (float)platform::layer.screen.height / (float)windowHeight : 1.0f;
    SDL_Event e;
    bool released = false;
    for (;;) {
        if (heldEvent) {
            e = *heldEvent;
            heldEvent.reset();
        } else if (!SDL_PollEvent(&e)) {
            break;
        } else if (e.type == SDL_MOUSEMOTION) {
            e.motion.x = (Sint32)((float)e.motion.x * scaleX);
            e.motion.y = (Sint32)((float)e.motion.y * scaleY);
        } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
            e.button.x = (Sint32)((float)e.button.x * scaleX);
            e.button.y = (Sint32)((float)e.button.y * scaleY);
        }
        // Two clicks within one frame: the second waits for the next, as on the
        // desktop; so does the pointer moving on, so the frame sees the release where it was.
        if ((released && e.type == SDL_MOUSEMOTION) || !platform::sdlEvent(e)) {
            heldEvent = e;
            break;
        }
        if (e.type == SDL_MOUSEBUTTONUP) released = true;
        if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_KEYDOWN) gesture();
        if (e.type != SDL_WINDOWEVENT) web.lastInput = SDL_GetPerformanceCounter();
    }
}

void runEvery(int refreshes)
{
    if (refreshes == web.refreshesPerFrame) return;
    web.refreshesPerFrame = refreshes;
    // Slower than the display: a timer, so the browser has no frame to make in between.
    if (refreshes > 1) emscripten_set_main_loop_timing(EM_TIMING_SETTIMEOUT, (int)std::lround(1000.0 * refreshes / 60));
    else emscripten_set_main_loop_timing(EM_TIMING_RAF, 1);
}

// The browser paces the frames (requestAnimationFrame); nothing here waits. A
// target below the display's rate (taken as 60 Hz: a page cannot learn it) is
// met by running a frame every few refreshes, once no input has come for half
// a second.
void webPace(int targetFps)
{
    Uint64 now = SDL_GetPerformanceCounter();
    const bool quiet = seconds(now - web.lastInput) > 0.5;
    runEvery(quiet && targetFps > 0 && targetFps < 60 ? (int)std::lround(60.0 / targetFps) : 1);
    web.frameTime = (float)seconds(now - web.lastFrameStamp);
    web.lastFrameStamp = now;
    // Resampling the cues (44.1 kHz) is felt in a frame: not before the first
    // frame is on the page, nor at the first click; one cue a frame from the
    // second on, so that no frame takes long.
    if (++web.framesPaced >= 2 && !web.cuesConverted) web.cuesConverted = !platform::convertOneHeldSound();
}

float webFrameTime() { return web.frameTime; }

double webTime() { return web.open ? seconds(SDL_GetPerformanceCounter() - web.clockStart) : 0.0; }

// The browser's fullscreen for the canvas, drawn at the screen's size. Asked at
// once: the key or tap that led here has just given the page the right to it
// (also when F went down and up before this frame); the page asks again at the
// next key or tap if the browser still says no.
void webToggleFullscreen() { EM_ASM({ Module.quorvel.toggleFullscreen(); }); }

int webCurrentMonitor() { return 0; }

// A page cannot learn the display's refresh rate; requestAnimationFrame follows it anyway.
int webRefreshRate(int) { return 0; }

SDL_Surface *webTargetSurface() { return web.surface; }

}  // namespace

// The page's sound has an output of its own; SDL's drivers here print nothing to quiet.
const platform::Backend platform::ownBackend = {
    .open = webOpen,
    .close = webClose,
    .present = webPresent,
    .pollEvents = webPollEvents,
    .pace = webPace,
    .frameTime = webFrameTime,
    .time = webTime,
    .toggleFullscreen = webToggleFullscreen,
    .currentMonitor = webCurrentMonitor,
    .refreshRate = webRefreshRate,
    .targetSurface = webTargetSurface,
    .quietAudioProbe = nullptr,
    .audioOutput = &pageAudio,
    .musicArrivesLater = trackArrivesLater,
};

// ---- called by the page (web/quorvel-glue.js) ----
extern "C" {

// The next `frames` stereo frames of the mix, for the AudioWorklet.
EMSCRIPTEN_KEEPALIVE float *quorvel_mix(int frames)
{
    if (frames <= 0 || frames > 1 << 16) return nullptr;
    mixed.resize(2 * (size_t)frames);
    platform::mixAudio(mixed.data(), frames);
    return mixed.data();
}

// Room for track `id`'s decoded samples, `frames` interleaved stereo frames at
// 48 kHz, which the page hands over a part at a time (quorvel_music_part and
// quorvel_music_append), each in a task of its own: a whole track at once
// would hold the page up. 0 for a track there is no room for.
std::vector<float> musicPart;
EMSCRIPTEN_KEEPALIVE int quorvel_music_space(int id, int frames)
{
    if (id < 0 || (size_t)id >= lateTracks.size() || frames <= 0) return 0;
    std::vector<float> &samples = lateTracks[(size_t)id].samples;
    samples.clear();
    samples.reserve(2 * (size_t)frames);
    return 1;
}

// Where the page writes the next `frames` frames.
EMSCRIPTEN_KEEPALIVE float *quorvel_music_part(int frames)
{
    if (frames <= 0 || frames > 1 << 20) return nullptr;
    musicPart.resize(2 * (size_t)frames);
    return musicPart.data();
}

EMSCRIPTEN_KEEPALIVE void quorvel_music_append(int id, int frames)
{
    if (id < 0 || (size_t)id >= lateTracks.size() || frames <= 0 || 2 * (size_t)frames > musicPart.size()) return;
    std::vector<float> &samples = lateTracks[(size_t)id].samples;
    samples.insert(samples.end(), musicPart.begin(), musicPart.begin() + 2 * frames);
}

EMSCRIPTEN_KEEPALIVE void quorvel_music_arrived(int id)
{
    if (id < 0 || (size_t)id >= lateTracks.size()) return;
    LateTrack &track = lateTracks[(size_t)id];
    platform::musicArrived(track.file.c_str(), std::move(track.samples));
    track.samples = {};
    musicPart = {};
}

// `status`: the HTTP status of a refused fetch, 0 when nothing came back, -1
// when the browser could not decode what came.
EMSCRIPTEN_KEEPALIVE void quorvel_music_failed(int id, int status)
{
    if (id < 0 || (size_t)id >= lateTracks.size()) return;
    const LateTrack &track = lateTracks[(size_t)id];
    char why[160];
    if (status > 0) std::snprintf(why, sizeof why, "%s: HTTP %d", track.url.c_str(), status);
    else if (status == 0) std::snprintf(why, sizeof why, "%s could not be fetched", track.url.c_str());
    else std::snprintf(why, sizeof why, "this browser cannot decode %s, an Ogg Opus file", track.url.c_str());
    platform::musicFailed(track.file.c_str(), why);
}

// A key of the page's own buttons went down or up (raylib numbering).
EMSCRIPTEN_KEEPALIVE void quorvel_page_key(int key, int down) { pageKeys.emplace_back(key, down != 0); }

// The page saw input: every refresh runs a frame again, from the next one on
// (the frame the rest's timer holds back comes at once, its timer dropped).
EMSCRIPTEN_KEEPALIVE void quorvel_wake()
{
    web.lastInput = SDL_GetPerformanceCounter();
    if (!web.open || web.refreshesPerFrame == 1) return;
    emscripten_pause_main_loop();
    runEvery(1);
    emscripten_resume_main_loop();
}

}

// A press on one of the page's own controls lets the page sound, as a click on the canvas does.
extern "C" EMSCRIPTEN_KEEPALIVE void quorvel_page_gesture() { gesture(); }
