// The desktop window's size and scale: whole on small screens, the frame at full
// density where the display has more pixels than points.
#include "internal.h"
#include "window_size.h"

namespace {

platform::Size frame;    // what the program asked for
platform::Size opening;  // the window that shows it

bool operator==(platform::Size a, platform::Size b) { return a.width == b.width && a.height == b.height; }

// The window opens centred on the first display (SDL_WINDOWPOS_CENTERED).
bool workArea(SDL_Window *window, SDL_Rect *area)
{
    int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
    if (SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, area) == 0 && area->w > 0 && area->h > 0) return true;
    SDL_ClearError();
    return false;
}

}  // namespace

namespace platform {

Size openingWindowSize(Size wanted)
{
    frame = wanted;
    opening = wanted;
    SDL_Rect area{};
    if (workArea(nullptr, &area)) opening = fitWindow(frame, Size{area.w, area.h}, Size{});
    return opening;
}

void keepWindowOnScreen(SDL_Window *window)
{
    SDL_Rect area{};
    if (!window || !workArea(window, &area)) return;
    Size now;
    SDL_GetWindowSize(window, &now.width, &now.height);
    if (!(now == opening)) return;
    // Room to spare for any window manager's frame: nothing to learn.
    const int spare = 96;
    if (opening == frame && frame.width + spare <= area.w && frame.height + spare <= area.h) return;
    // The manager tells its frame (_NET_FRAME_EXTENTS) once it has taken the window
    // on; without a manager there is none, and the wait ends at its limit.
    int top = 0, left = 0, bottom = 0, right = 0;
    const Uint64 limit = SDL_GetTicks64() + 300;
    while (SDL_GetTicks64() < limit) {
        SDL_PumpEvents();
        if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) {
            SDL_ClearError();
            top = left = bottom = right = 0;
            break;
        }
        if (top || left || bottom || right) break;
        SDL_Delay(10);
    }
    const Size decorations{left + right, top + bottom};
    const Size fitted = fitWindow(frame, Size{area.w, area.h}, decorations);
    if (!(fitted == opening)) {
        opening = fitted;
        SDL_SetWindowSize(window, fitted.width, fitted.height);
    }
    // Centred on the work area, title bar included.
    SDL_SetWindowPosition(window, area.x + left + (area.w - decorations.width - fitted.width) / 2,
                          area.y + top + (area.h - decorations.height - fitted.height) / 2);
}

Size followWindow(SDL_Window *window, SDL_Renderer *renderer)
{
    Size points, pixels;
    SDL_GetWindowSize(window, &points.width, &points.height);
    if (!renderer || SDL_GetRendererOutputSize(renderer, &pixels.width, &pixels.height) != 0) pixels = points;
    const Size seen = points == opening ? frame : points;
    setFrameScale(scaleFor(seen, points, pixels));
    return seen;
}

}  // namespace platform
