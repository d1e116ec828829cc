// State shared by the platform layer's own files; not for the code above it.
#ifndef QUORVEL_PLATFORM_INTERNAL_H
#define QUORVEL_PLATFORM_INTERNAL_H

#include "observer.h"
#include "raylib.h"
#include "scale.h"

#include <SDL.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <vector>

namespace platform {

struct Backend;  // backend.h

// ---- the layer's mutable state, in one record ----

// What the shared code and the backend both see of the open window.
struct Screen {
    SDL_Renderer *renderer = nullptr;  // draws the frame; null while no window is open
    int width = 0;                     // what GetScreenWidth/Height report
    int height = 0;
    bool closeRequested = false;       // WindowShouldClose from now on
};

constexpr int KEY_SLOTS = 512;
constexpr int BUTTON_SLOTS = 3;

// The input frame the program reads, built by the input rules (core.cpp).
struct Input {
    bool keyDown[KEY_SLOTS] = {};
    bool keyPressed[KEY_SLOTS] = {};
    bool keyReleased[KEY_SLOTS] = {};
    bool keyUpLater[KEY_SLOTS] = {};  // went down and up within one poll: up from the next frame
    bool keyWentDownThisPoll = false;
    bool buttonDown[BUTTON_SLOTS] = {};
    bool buttonPressed[BUTTON_SLOTS] = {};
    bool buttonReleased[BUTTON_SLOTS] = {};
    Vector2 mouse{};
    Vector2 mouseDelta{};
};

// What outlives a window: testing mode's backend and recorder stay in for the
// windows that follow, and textures compare the renderer's generation, which
// only ever grows.
struct Lasting {
    const Backend *broughtIn = nullptr;  // in place of the build's own (useBackend)
    const Observer *observer = nullptr;  // setObserver
    unsigned configFlags = 0;            // SetConfigFlags, for the windows opened from now on
    unsigned rendererGeneration = 0;
};

// Everything else is the window's, fresh when one opens and again when it
// closes (resetLayer): a window never sees what the one before it left.
struct Layer {
    const Backend *backend = nullptr;  // the open window's, or null
    bool ready = false;                // IsWindowReady
    bool initialPollDone = false;
    Screen screen;
    Input input;
    FrameScale frameScale;
    int exitKey = KEY_ESCAPE;
    int targetFps = 0;
    Lasting lasting;
};
extern Layer layer;
// The window's part of the layer back to its fresh state; what lasts is kept.
void resetLayer();

inline const Observer *observer() { return layer.lasting.observer; }

// The renderer drawing the current frame, or null when no window is open.
inline SDL_Renderer *renderer() { return layer.screen.renderer; }
// Bumped whenever a renderer is created, so textures made for an older one are remade.
inline unsigned rendererGeneration() { return layer.lasting.rendererGeneration; }

inline SDL_Color sdlColor(Color c) { return SDL_Color{c.r, c.g, c.b, c.a}; }

// A frame has been shown: work held back so as not to delay a window's first
// frame may go on (audio/device.cpp).
void frameShown();
// A window has opened or closed: until its first frame, that work waits (audio/gate.cpp).
void windowOpened();
void windowClosed();

// One warning line on standard error: the layer's only output.
void warn(const char *format, ...) SDL_PRINTF_VARARG_FUNC(1);

// A file a resource is read from (resource_file.cpp). Opening never waits: a
// FIFO or a device in its place is refused, as is one over maxBytes. The
// descriptor, or -1 and a short reason in *why.
int openResourceFile(const char *path, uint64_t maxBytes, uint64_t *size, const char **why);
// All n bytes from pos on, or false.
bool readResourceFile(int fd, uint64_t pos, void *to, size_t n);
// The working directory changed to a UTF-8 path (on Windows through the wide
// API: its C library would read the path in the ANSI code page).
bool changeDirectory(const char *path);

// Loading from bytes already read, as LoadFontEx does after reading the file;
// `name` is what warnings call it. On failure: one warning and an empty Font.
Font loadFontData(std::vector<unsigned char> data, const char *name, int fontSize, int *codepoints,
                  int codepointCount);
// The codepoint UTF-8 text starts with, `p` moved past it (text.cpp).
int nextCodepoint(const unsigned char *&p);

// Holds audio back: InitAudioDevice then waits to open the device until the
// release, and an open device is paused until then. Music and sounds at
// another rate loaded meanwhile are resampled at the release.
void holdAudio(bool hold);
// Resamples now what holding audio put off, still held.
void convertHeldAudio();
// Resamples one of them; false once none is left (a frame's share of the work).
bool convertOneHeldSound();

// ---- audio brought by a backend of its own (the page's) ----
// An output that takes the place of SDL's device: opened for interleaved stereo
// float at `rate`, it pulls the mix with mixAudio.
struct AudioOutput {
    bool (*open)(int rate);
    void (*pause)(bool paused);
    void (*close)();
};
// The chosen backend's output (Backend::audioOutput); null: SDL's device.
const AudioOutput *audioOutput();
void mixAudio(float *out, int frames);
// Music that arrives after it is loaded (Backend::musicArrivesLater): when this
// answers true for a file, LoadMusicStream gives a silent stream that
// musicArrived fills, or musicFailed warns about.
bool musicArrivesLater(const char *fileName);
// Called before SDL probes its audio drivers (Backend::quietAudioProbe).
void quietAudioProbe();
// `samples`: interleaved stereo float at the mixer's rate (48000 Hz).
void musicArrived(const char *fileName, std::vector<float> samples);
void musicFailed(const char *fileName, const char *why);

// ---- the frame's draw calls (canvas.cpp) ----
// Queued by the drawing functions and run by EndDrawing, all at once or, when the
// target kept its pixels, only where they differ from the calls that drew it.
struct DrawOp {
    enum Kind { CLEAR, RECT, CIRCLE, GEOMETRY } kind;
    Color color;
    float shape[4];             // rect: x, y, w, h; circle: x, y, radius
    SDL_Texture *texture;       // geometry: its texture, or null
    unsigned firstVertex, vertexCount, firstIndex, indexCount;
    // Geometry that is text placed on whole pixels: quads of four vertices copying
    // the texture's pixels one to one; these are the pixels (ARGB), for drawing directly.
    const Uint32 *glyphPixels;
    int glyphPixelsWidth, glyphPixelsHeight;
    SDL_Rect bounds;            // every pixel the call can touch
};
void queueClear(Color color);
void queueRect(float x, float y, float w, float h, Color color);
void queueCircle(Vector2 center, float radius, Color color);
void queueGeometry(SDL_Texture *texture, const SDL_Vertex *vertices, int vertexCount, const int *indices,
                   int indexCount);
// Text on whole pixels: quads (four vertices each, six indices) copying `pixels`
// (the texture's contents, width x height) one to one, tinted by the vertex colour.
void queueGlyphs(SDL_Texture *texture, const Uint32 *pixels, int width, int height, const SDL_Vertex *vertices,
                 int vertexCount, const int *indices, int indexCount);
// Runs the queue into the renderer's target; `retained` when the target still
// holds the pixels of the frame flushed last.
void flushQueue(bool retained, int width, int height);
void discardQueue();
void forgetDrawnFrames();
// A texture is going away: queued calls drawing with it are dropped, and a call
// naming its address may from now on mean another.
void textureDestroyed(SDL_Texture *texture);
// Draws the frame flushed last again, whole.
void redrawLastFrame();
// The memory the software renderer draws the frame into, for drawing there
// directly; null on other renderers.
SDL_Surface *targetSurface();
struct CanvasStats {
    bool partial = false;  // drawn in regions
    int regions = 0;
    long area = 0;         // pixels drawn over
};
CanvasStats lastCanvasStats();
// The parts of the target the last flush drew over (the whole frame when it was
// drawn whole), for a backend that copies only those onward.
const std::vector<SDL_Rect> &lastDrawnRegions();

// Drawing straight into the software renderer's memory, with SDL's own blending
// arithmetic (its results to the bit): a colour with its alpha multiplied in, and
// a row of pixels blended with it.
struct PremultipliedColor {
    unsigned r, g, b, a;
};
inline unsigned mul255(unsigned a, unsigned b) { return a * b / 255; }
inline PremultipliedColor premultiply(unsigned r, unsigned g, unsigned b, unsigned a)
{
    return PremultipliedColor{mul255(r, a), mul255(g, a), mul255(b, a), a};
}
inline void blendRow(Uint32 *p, int count, PremultipliedColor c, bool withAlpha)
{
    const unsigned inverse = 255 - c.a;
    int i = 0;
#ifdef __SSE2__
    // Four pixels at a time in 16-bit lanes; (x + 1 + (x >> 8)) >> 8 equals x / 255
    // for every product of two bytes.
    const __m128i zero = _mm_setzero_si128();
    const __m128i factor = _mm_set1_epi16((short)inverse);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i add = _mm_set_epi16((short)(withAlpha ? c.a : 0), (short)c.r, (short)c.g, (short)c.b,
                                      (short)(withAlpha ? c.a : 0), (short)c.r, (short)c.g, (short)c.b);
    const __m128i keep = _mm_set1_epi32(withAlpha ? -1 : 0x00FFFFFF);
    for (; i + 4 <= count; i += 4) {
        __m128i d = _mm_loadu_si128((const __m128i *)(p + i));
        __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), factor);
        __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), factor);
        lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, one), _mm_srli_epi16(lo, 8)), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, one), _mm_srli_epi16(hi, 8)), 8);
        __m128i out = _mm_packus_epi16(_mm_add_epi16(lo, add), _mm_add_epi16(hi, add));
        _mm_storeu_si128((__m128i *)(p + i), _mm_and_si128(out, keep));
    }
#endif
    for (; i < count; i++) {
        Uint32 d = p[i];
        unsigned r = mul255(inverse, (d >> 16) & 0xFF) + c.r;
        unsigned g = mul255(inverse, (d >> 8) & 0xFF) + c.g;
        unsigned b = mul255(inverse, d & 0xFF) + c.b;
        unsigned a = withAlpha ? mul255(inverse, d >> 24) + c.a : 0;
        p[i] = (a << 24) | (r << 16) | (g << 8) | b;
    }
}
inline void fillRow(Uint32 *p, int count, Uint32 pixel)
{
    int i = 0;
#ifdef __SSE2__
    const __m128i four = _mm_set1_epi32((int)pixel);
    for (; i + 4 <= count; i += 4) _mm_storeu_si128((__m128i *)(p + i), four);
#endif
    for (; i < count; i++) p[i] = pixel;
}
// The frame's memory while the queue runs, when it can be drawn into directly
// (32-bit RGB with or without alpha, after SDL's own queued drawing has landed);
// otherwise null.
SDL_Surface *directSurface();

// Whether `r` is SDL's software renderer.
bool softwareRenderer(SDL_Renderer *r);
// Fills a circle now, touching only pixels inside `clip` when given.
void fillCircle(SDL_Renderer *r, Vector2 center, float radius, Color color, const SDL_Rect *clip);

}  // namespace platform

#endif
