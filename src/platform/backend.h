// The seam between the layer's shared code (core.cpp: the public window, clock and
// input calls, the input rules) and what differs per world. Each world is a folder
// of its own under backends/, with its own header for what its files share:
//   desktop/     Linux: SDL video on X11/Wayland, renderer choice, fullscreen
//                through the window manager, ALSA quieted, the output relay
//   windows/     Windows: Direct3D, DPI awareness, wide-character paths, the
//                output relay on handles
//   sdl_window/  what both desktops share, by function: the SDL window, its
//                frames and pacing, its size, the rule for a slow reader's lines
//   testing/     offscreen surface, fixed clock, scripted input, the recorder;
//                a library of its own that tests and tools link, never the program
//   web/         the page's canvas, requestAnimationFrame, the page's audio
//   nowhere/     quorvel-lab's: the public calls themselves, doing nothing
// A build compiles the shared files plus its own world's folder, which defines
// ownBackend, its table: every call that differs per world goes through it. The
// testing backend is brought in instead with useBackend() when a test turns
// testing mode on.
//
// Every backend draws through an SDL_Renderer: the draw queue (canvas.cpp) runs
// into layer.screen.renderer, whatever shows the result.
#ifndef QUORVEL_PLATFORM_BACKEND_H
#define QUORVEL_PLATFORM_BACKEND_H

#include "internal.h"

namespace platform {

struct Backend {
    // Opens a window of width x height (both > 0) titled `title`: sets layer.screen's
    // renderer (then calls rendererReplaced()), width and height, and starts the
    // clock. May report the pointer's place with mouseAt(). On failure: one warning,
    // nothing left open, false.
    bool (*open)(int width, int height, const char *title, unsigned configFlags);
    // Closes what open made (also when nothing is open) and drops its state; the
    // caller then resets the layer (resetLayer).
    void (*close)();
    // Shows the frame: runs the draw queue (flushQueue) into the renderer's target
    // and presents it. The frame's poll follows.
    void (*present)();
    // Hands what arrived since the last poll to the input rules below, in order.
    // The shared code has already rolled the input frame over.
    void (*pollEvents)();
    // Ends the frame after its poll: waits until the next one is due at `targetFps`
    // (0: no limit) where the backend paces by itself, and steps the clock.
    void (*pace)(int targetFps);
    float (*frameTime)();  // GetFrameTime: the last frame's length in seconds
    double (*time)();      // GetTime: seconds since the window opened
    // ToggleFullscreen: on or off, at once or, like a window manager's answer, from
    // a later poll.
    void (*toggleFullscreen)();
    int (*currentMonitor)();
    int (*refreshRate)(int monitor);  // 0 when unknown
    // The memory the software renderer draws the frame into, or null (see internal.h).
    SDL_Surface *(*targetSurface)();

    // ---- sound; each may be null ----
    // Called before SDL probes its audio drivers, so that nothing of theirs joins
    // our one warning on stderr (the Linux desktop quiets ALSA).
    void (*quietAudioProbe)();
    // An output of the backend's own in place of SDL's device (the page's).
    const AudioOutput *audioOutput;
    // Music that arrives after it is loaded (the page fetches its track once the
    // first frame is shown): see musicArrivesLater in internal.h.
    bool (*musicArrivesLater)(const char *fileName);
};

// This build's own backend, the table its world's folder defines.
extern const Backend ownBackend;
// A backend brought in from outside the build's own (testing mode's) for the
// windows opened from now on and the sound; null: the build's own again (world.cpp).
void useBackend(const Backend *backend);
// The backend the next window gets, and the sound's.
const Backend &nextBackend();

// ---- called by backends ----
// A new renderer in layer.screen: textures made for the old one are remade.
void rendererReplaced();
// The renderer is going (the window closes, or a new one takes its place): the
// queued draw calls and what is known of drawn frames go with it, it is destroyed,
// layer.screen.renderer is null, and rendererReplaced() is called.
void dropRenderer();
// A frame in memory that SDL's software renderer draws into, blending, black
// until drawn. False, with nothing made, when SDL cannot.
bool makeSoftwareFrame(int width, int height, SDL_Surface **surface, SDL_Renderer **renderer);
// The input rules: a key or button (raylib numbering) went down or up; the pointer
// is at `position` (window pixels). A button event answers false when it must wait
// for the next poll (a press after a release of the same button in this poll):
// the backend then keeps it, and everything that came after it, for that poll.
void keyEvent(int key, bool down);
bool buttonEvent(int button, bool down);
void mouseAt(Vector2 position);
// One SDL event, for backends fed by SDL's event queue: input goes to the rules
// above, a close request to layer.screen.closeRequested. False as buttonEvent.
bool sdlEvent(const SDL_Event &event);
// The key (raylib numbering) at a keyboard position; KEY_NULL for keys we do not map.
int keyFromScancode(SDL_Scancode scancode);

}  // namespace platform

#endif
