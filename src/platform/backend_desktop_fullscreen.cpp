// Fullscreen where a window manager runs: asked of it the standard way, so it
// covers the screen with the window alone and afterwards puts the window back
// where and as large as it was. Moving and sizing a window ourselves suits a
// bare X display only: a manager adds its frame and shifts the window by it.
// Not internal.h: X11's own Font and raylib's would clash. Declared there too.
#include <SDL.h>
#include <SDL_syswm.h>

namespace platform {
bool setManagedFullscreen(SDL_Window *window, bool on);
}

namespace {

SDL_Window *managedWindow = nullptr;  // in fullscreen through its manager

#if defined(SDL_VIDEO_DRIVER_X11)
// libX11 is SDL's already; looked up at run time so nothing more is linked.
struct Xlib {
    Atom (*internAtom)(Display *, const char *, Bool);
    int (*getWindowProperty)(Display *, Window, Atom, long, long, Bool, Atom, Atom *, int *, unsigned long *,
                             unsigned long *, unsigned char **);
    int (*free)(void *);
};

bool loadXlib(Xlib *x)
{
    static void *library = SDL_LoadObject("libX11.so.6");
    if (!library) {
        SDL_ClearError();
        return false;
    }
    x->internAtom = reinterpret_cast<decltype(x->internAtom)>(SDL_LoadFunction(library, "XInternAtom"));
    x->getWindowProperty =
        reinterpret_cast<decltype(x->getWindowProperty)>(SDL_LoadFunction(library, "XGetWindowProperty"));
    x->free = reinterpret_cast<decltype(x->free)>(SDL_LoadFunction(library, "XFree"));
    return x->internAtom && x->getWindowProperty && x->free;
}

// The window named by a window's _NET_SUPPORTING_WM_CHECK, or 0.
Window supportingCheck(const Xlib &x, Display *display, Window window, Atom check)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    Window found = 0;
    if (x.getWindowProperty(display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data) {
        found = (Window)*reinterpret_cast<unsigned long *>(data);
    }
    if (data) x.free(data);
    return found;
}

// An EWMH window manager: the root names a check window that names itself
// (a stale property left by one that has gone names a window that does not).
bool x11ManagerRuns(Display *display)
{
    Xlib x{};
    if (!loadXlib(&x)) return false;
    Atom check = x.internAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Window child = supportingCheck(x, display, DefaultRootWindow(display), check);
    return child != 0 && supportingCheck(x, display, child, check) == child;
}
#endif

bool managerRuns(SDL_Window *window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) {
        SDL_ClearError();
        return false;
    }
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return x11ManagerRuns(info.info.x11.display);
#endif
    // A Wayland compositor always manages its windows.
    return info.subsystem == SDL_SYSWM_WAYLAND;
}

}  // namespace

bool platform::setManagedFullscreen(SDL_Window *window, bool on)
{
    if (!window) return false;
    if (on) {
        if (!managerRuns(window) || SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            SDL_ClearError();
            return false;
        }
        managedWindow = window;
        return true;
    }
    if (managedWindow != window) return false;
    managedWindow = nullptr;
    SDL_SetWindowFullscreen(window, 0);
    return true;
}
