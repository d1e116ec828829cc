// The Linux desktop's backend: SDL's video on X11 or Wayland, the renderer chosen
// at start-up (software where OpenGL could only be a software rasteriser),
// sleeps with the least timer slack, fullscreen asked of the window manager where
// one runs (fullscreen.cpp), ALSA kept quiet while SDL probes it, and standard
// output and error that never stop the program (output.cpp). The window itself
// is the one both desktops share (sdl_window/).
#include "backend.h"
#include "desktop.h"
#include "backends/sdl_window/sdl_window.h"

#include <cstring>
#include <string>
#include <vector>

#if defined(SDL_VIDEO_DRIVER_WAYLAND) && __has_include(<wayland-client.h>)
// Types only: every call goes through the library SDL loads (see waylandUnusable).
#include <wayland-client.h>
#endif

#include <sys/prctl.h>

namespace {

// ---- start-up: video driver and renderer ----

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

#if defined(SDL_VIDEO_DRIVER_WAYLAND) && __has_include(<wayland-client.h>)
// SDL's Wayland driver (2.26) takes the compositor's seat for granted: with none,
// as under weston's headless back end, SDL_VideoInit crashes. So the compositor
// is asked first, on a short-lived connection of our own. libwayland-client is
// SDL's already, looked up at run time as SDL does. Null when the driver can go
// ahead (also whenever we cannot tell: then SDL reports what fails), else why not.
const char *waylandUnusable()
{
    // A socket handed over by the compositor is connected once only: it is SDL's.
    const char *handed = SDL_getenv("WAYLAND_SOCKET");
    if (handed && *handed) return nullptr;
    static void *library = SDL_LoadObject("libwayland-client.so.0");
    if (!library) {
        SDL_ClearError();
        return nullptr;
    }
    auto connect = (decltype(&wl_display_connect))SDL_LoadFunction(library, "wl_display_connect");
    auto disconnect = (decltype(&wl_display_disconnect))SDL_LoadFunction(library, "wl_display_disconnect");
    auto roundtrip = (decltype(&wl_display_roundtrip))SDL_LoadFunction(library, "wl_display_roundtrip");
    auto construct =
        (decltype(&wl_proxy_marshal_constructor))SDL_LoadFunction(library, "wl_proxy_marshal_constructor");
    auto addListener = (decltype(&wl_proxy_add_listener))SDL_LoadFunction(library, "wl_proxy_add_listener");
    auto destroy = (decltype(&wl_proxy_destroy))SDL_LoadFunction(library, "wl_proxy_destroy");
    auto registryInterface = (const wl_interface *)SDL_LoadFunction(library, "wl_registry_interface");
    if (!connect || !disconnect || !roundtrip || !construct || !addListener || !destroy || !registryInterface) {
        SDL_ClearError();
        return nullptr;
    }
    wl_display *display = connect(nullptr);
    if (!display) return nullptr;
    bool seat = false;
    static const wl_registry_listener listener = {
        .global = [](void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
            if (std::strcmp(interface, "wl_seat") == 0) *(bool *)data = true;
        },
        .global_remove = [](void *, wl_registry *, uint32_t) {},
    };
    auto *registry = (wl_proxy *)construct((wl_proxy *)display, WL_DISPLAY_GET_REGISTRY, registryInterface, nullptr);
    bool answered = false;
    if (registry) {
        addListener(registry, (void (**)(void))&listener, &seat);
        answered = roundtrip(display) >= 0;
        destroy(registry);
    }
    disconnect(display);
    if (!answered) return nullptr;
    return seat ? nullptr : "it offers no input seat, wl_seat";
}
#else
const char *waylandUnusable() { return nullptr; }
#endif

// Starts SDL's video on the first driver that works: the one SDL_VIDEODRIVER
// names, else X11 where DISPLAY is set, then Wayland. Without a display SDL would
// fall back to an invisible offscreen window and the program would run on unseen,
// so only drivers that show a window are tried unless SDL_VIDEODRIVER says
// otherwise. A Wayland compositor SDL cannot use is passed over with one warning,
// for X11 where DISPLAY is set. False, with SDL's error set, when none works.
bool startVideo()
{
    const char *forced = SDL_getenv("SDL_VIDEODRIVER");
    const char *x11 = SDL_getenv("DISPLAY");
    const char *wayland = SDL_getenv("WAYLAND_DISPLAY");
    bool haveX11 = x11 && *x11;
    std::vector<std::string> drivers;
    if (forced && *forced) {
        drivers = platform::splitDrivers(forced);
    } else {
        if (haveX11) drivers.push_back("x11");
        if (wayland && *wayland) drivers.push_back("wayland");
    }
    if (drivers.empty()) {
        SDL_SetError("no display (DISPLAY is not set)");
        return false;
    }
    std::string failures;  // each driver tried and why it failed
    std::string passedOver;
    for (size_t i = 0; i < drivers.size(); i++) {
        const std::string driver = drivers[i];  // the list may grow below
        if (driver == "wayland") {
            if (const char *why = waylandUnusable()) {
                const char *name = wayland && *wayland ? wayland : "wayland-0";
                passedOver = "video driver wayland cannot use the Wayland compositor \"" + std::string(name) +
                             "\" (" + why + ")";
                if (!failures.empty()) failures += "; ";
                failures += passedOver;
                bool x11Listed = false;
                for (const std::string &d : drivers) x11Listed = x11Listed || d == "x11";
                if (haveX11 && !x11Listed) drivers.push_back("x11");
                continue;
            }
        }
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
        // Only video and timer: the game-controller subsystem stalls start-up.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER) == 0) {
            if (!passedOver.empty()) platform::warn("%s; using %s instead", passedOver.c_str(), driver.c_str());
            return true;
        }
        if (!failures.empty()) failures += "; ";
        failures += drivers.size() > 1 ? "video driver " + driver + ": " + SDL_GetError() : SDL_GetError();
    }
    if (!passedOver.empty() && !haveX11) failures += "; set DISPLAY to run on an X server instead";
    SDL_SetError("%s", failures.c_str());
    return false;
}

// The renderer choice: SDL's software renderer on a
// display without direct rendering; otherwise OpenGL unless it turns out to be a
// software rasteriser.
bool openWindow(int width, int height, unsigned configFlags)
{
    bool msaa = (configFlags & FLAG_MSAA_4X_HINT) != 0;
    // A display without direct rendering has software GL at best: no need to ask.
    if (!x11OffersDirectRendering() && platform::openRendererWindow(width, height, false, "software")) return true;
    // Hold the GL library for the whole run: if the probe below ends on another
    // renderer, the driver is not unloaded with memory it still owns.
    static bool glHeld = false;
    if (!glHeld) glHeld = SDL_GL_LoadLibrary(nullptr) == 0;
    if (platform::openRendererWindow(width, height, msaa, "opengl")) {
        if (!isSoftwareGl()) return true;
        // A software rasteriser: multisampling would halve the frame rate, and SDL's own
        // software renderer draws this kind of frame faster still. Edges stay smooth:
        // circles carry their own anti-aliased rim.
        platform::destroyDesktopWindow();
        if (platform::openRendererWindow(width, height, false, "software")) return true;
        return platform::openRendererWindow(width, height, false, "opengl");
    }
    if (msaa && platform::openRendererWindow(width, height, false, "opengl")) return true;
    return platform::openRendererWindow(width, height, false, "software");
}

void prepare()
{
    platform::startOutputRelay();
    // Sleeps end on time instead of up to 50 us late, so pacing barely needs to spin.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
}

// ---- sound: with no sound card, ALSA prints its own errors on stderr while SDL
// probes it, and our one warning already says there is no device ----

void ignoreAlsa(const char *, int, const char *, int, const char *, ...) {}

// libasound stays loaded so the handler holds when SDL loads it too.
void quietAlsa()
{
    static bool done = false;  // only ever touched by one opener at a time
    if (done) return;
    done = true;
    void *alsa = SDL_LoadObject("libasound.so.2");
    if (!alsa) {
        SDL_ClearError();
        return;
    }
    using SetHandler = int (*)(void (*)(const char *, int, const char *, int, const char *, ...));
    auto set = reinterpret_cast<SetHandler>(SDL_LoadFunction(alsa, "snd_lib_error_set_handler"));
    if (set) set(ignoreAlsa);
}

const platform::WindowManager manager = {
    .setFullscreen = platform::setManagedFullscreen,
    .settle = platform::settleManagedWindow,
    .forget = platform::forgetManagedWindow,
};

const platform::DesktopWorld linuxDesktop = {
    .prepare = prepare,
    .startVideo = startVideo,
    .openWindow = openWindow,
    .manager = &manager,
};

bool openLinux(int width, int height, const char *title, unsigned configFlags)
{
    return platform::openDesktop(linuxDesktop, width, height, title, configFlags);
}

}  // namespace

const platform::Backend platform::ownBackend = platform::desktopBackend(openLinux, quietAlsa);
