// What both desktops (Linux in desktop/, Windows in windows/) share: an SDL
// window with a renderer, its frames, pacing by sleeping, fullscreen and its
// size (window_size.h), the backend table made of them, and the rule for an
// output stream's slow reader. What differs per desktop comes in a
// DesktopWorld of its own.
#ifndef QUORVEL_PLATFORM_SDL_WINDOW_H
#define QUORVEL_PLATFORM_SDL_WINDOW_H

#include "backend.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Fullscreen asked of a window manager, where a desktop has one.
struct WindowManager {
    // On: false when none runs, and nothing done. Off: false unless it was on.
    bool (*setFullscreen)(SDL_Window *window, bool on);
    // Every poll: after fullscreen ends, puts the window back where and as large as it was.
    void (*settle)(SDL_Window *window);
    // The window is going: nothing of it is kept.
    void (*forget)();
};

// What one desktop does its own way.
struct DesktopWorld {
    // Before anything else: the output relay, hints of its own.
    void (*prepare)();
    // Starts SDL's video; false with SDL's error set.
    bool (*startVideo)();
    // Makes the window and its renderer with openRendererWindow, the renderer
    // of this world's choice (SDL_RENDER_DRIVER, when set, is chosen before
    // this is asked); false with SDL's error set.
    bool (*openWindow)(int width, int height, unsigned configFlags);
    // Null: fullscreen is always a borderless window over the display.
    const WindowManager *manager;
};

// The backend table's calls for a desktop. Opening takes the world along: a
// desktop's own open passes it on.
bool openDesktop(const DesktopWorld &world, int width, int height, const char *title, unsigned configFlags);
void closeDesktop();
void presentDesktopFrame();
void pollDesktopEvents();
void paceDesktop(int targetFps);
float desktopFrameTime();
double desktopTime();
void toggleDesktopFullscreen();
int desktopMonitor();
int desktopRefreshRate(int monitor);
SDL_Surface *desktopWindowSurface();

// A desktop's table (its ownBackend): the calls above, its own open, and its
// own call before SDL probes the audio drivers (may be null).
constexpr Backend desktopBackend(bool (*open)(int, int, const char *, unsigned), void (*quietAudioProbe)())
{
    return Backend{
        .open = open,
        .close = closeDesktop,
        .present = presentDesktopFrame,
        .pollEvents = pollDesktopEvents,
        .pace = paceDesktop,
        .frameTime = desktopFrameTime,
        .time = desktopTime,
        .toggleFullscreen = toggleDesktopFullscreen,
        .currentMonitor = desktopMonitor,
        .refreshRate = desktopRefreshRate,
        .targetSurface = desktopWindowSurface,
        .quietAudioProbe = quietAudioProbe,
        .audioOutput = nullptr,
        .musicArrivesLater = nullptr,
    };
}

// One attempt at a window (hidden until shown) with a renderer of the named
// SDL render driver; false, with nothing left open, when either fails.
bool openRendererWindow(int width, int height, bool msaa, const char *driver);
// The window and renderer gone, as after a failed attempt.
void destroyDesktopWindow();
// A comma-separated list of SDL driver names, without spaces or empty names.
std::vector<std::string> splitDrivers(const char *list);

// The frame pacing, on a clock of ticks at `frequency` per second; `sleep`
// waits about so many nanoseconds.
struct PacingClock {
    Uint64 (*now)();
    Uint64 frequency;
    void (*sleep)(Uint64 nanoseconds);
};
// Waits until the frame after the one due at `deadline` is due at targetFps and
// returns that time; returns the time at once when already past it, or with no
// limit (targetFps 0).
Uint64 waitForDeadline(Uint64 deadline, int targetFps, const PacingClock &clock);

// ---- output relays (lines.cpp) ----
// A stream whose reader may fall behind, as both desktops' output relays keep
// one: once it is more than MAX_BEHIND bytes behind at the start of a line,
// that line is dropped whole.
constexpr size_t MAX_BEHIND = 8u << 20;
struct LineDropping {
    const char *name = "";     // "standard output", for the note
    bool lineStarted = false;  // the last byte taken was not a newline
    bool dropping = false;     // the current line is being dropped
    bool noted = false;        // the one note about dropping has been made
};
// Takes n bytes written to the stream: each part up to and including a newline
// goes to `keep` (which answers false once the reader has gone: the rest is
// not looked at) unless its line is dropped; `behind` says how far behind the
// reader is. The first drop leaves the note for stderr in *note.
void takeLines(LineDropping &stream, const char *data, size_t n, const std::function<size_t()> &behind,
               const std::function<bool(const char *, size_t)> &keep, std::string *note);

}  // namespace platform

#endif
