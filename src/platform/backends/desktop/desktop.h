// What the Linux desktop's own files share. Plain SDL, no raylib types:
// fullscreen.cpp includes X11's headers, whose Font would clash with raylib's.
#ifndef QUORVEL_PLATFORM_DESKTOP_H
#define QUORVEL_PLATFORM_DESKTOP_H

#include <SDL.h>

namespace platform {

// Start-up: stdout and stderr from now on never make the program wait or end
// it, whatever their reader does (output.cpp).
void startOutputRelay();

// Fullscreen asked of the window manager, where one runs (fullscreen.cpp): the
// desktop's WindowManager (sdl_window.h).
bool setManagedFullscreen(SDL_Window *window, bool on);
void settleManagedWindow(SDL_Window *window);
void forgetManagedWindow();

}  // namespace platform

#endif
