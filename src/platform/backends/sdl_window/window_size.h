// The desktop window's size and scale (window_size.cpp): whole on small screens,
// the frame at full density where the display has more pixels than points.
#ifndef QUORVEL_PLATFORM_WINDOW_SIZE_H
#define QUORVEL_PLATFORM_WINDOW_SIZE_H

#include "scale.h"

struct SDL_Window;
struct SDL_Renderer;

namespace platform {

// The window's size, in points, for a frame on the work area of the display it
// opens on; remembered for the calls below.
Size openingWindowSize(Size frame);
// Once shown: a window manager's decorations that would push it past the work
// area make it smaller, and it is placed whole on that area.
void keepWindowOnScreen(SDL_Window *window);
// Every poll: the size the program sees, and the scales set from the window's
// size and its drawable's. The window at its opening size shows the frame;
// any other size (fullscreen) is what the program sees, drawn at the density.
Size followWindow(SDL_Window *window, SDL_Renderer *renderer);

}  // namespace platform

#endif
