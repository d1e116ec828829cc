// The Windows desktop's backend: SDL's own Windows video driver, aware of each
// monitor's density, drawn with Direct3D (11, else 9, else SDL's software
// renderer: there is no OpenGL to probe), standard output and error relayed so
// that they never stop the program (output.cpp), resource paths in wide
// characters (files.cpp). The window itself is the one both desktops share
// (sdl_window/); a window manager's fullscreen is an X11 and Wayland matter,
// so fullscreen here is always the borderless window over the display.
#include "backend.h"
#include "backends/sdl_window/sdl_window.h"
#include "windows_world.h"

#include <string>
#include <vector>

namespace {

void prepare()
{
    platform::startOutputRelay();
    // Sizes in points and the drawable in pixels, as on a Wayland or macOS
    // screen of high density: the frame's scale does the rest, sharp, where
    // Windows would stretch a window that does not say it knows the density.
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_SCALING, "1");
}

// Starts SDL's video on the driver SDL_VIDEODRIVER names (the first of a list
// that works), else on SDL's Windows driver. False, with SDL's error set, when
// none works.
bool startVideo()
{
    const char *forced = SDL_getenv("SDL_VIDEODRIVER");
    std::vector<std::string> drivers{"windows"};
    if (forced && *forced) drivers = platform::splitDrivers(forced);
    if (drivers.empty()) {
        SDL_SetError("no video driver named in SDL_VIDEODRIVER");
        return false;
    }
    std::string failures;  // each driver tried and why it failed
    for (const std::string &driver : drivers) {
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
        // Only video and timer: the game-controller subsystem stalls start-up.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER) == 0) return true;
        if (!failures.empty()) failures += "; ";
        failures += drivers.size() > 1 ? "video driver " + driver + ": " + SDL_GetError() : SDL_GetError();
    }
    SDL_SetError("%s", failures.c_str());
    return false;
}

// Direct3D 11, else 9, else SDL's software renderer; no multisampling asked.
bool openWindow(int width, int height, unsigned /*configFlags*/)
{
    return platform::openRendererWindow(width, height, false, "direct3d11") ||
           platform::openRendererWindow(width, height, false, "direct3d") ||
           platform::openRendererWindow(width, height, false, "software");
}

const platform::DesktopWorld windowsDesktop = {
    .prepare = prepare,
    .startVideo = startVideo,
    .openWindow = openWindow,
    .manager = nullptr,  // fullscreen: the borderless window over the display
};

bool openWindows(int width, int height, const char *title, unsigned configFlags)
{
    return platform::openDesktop(windowsDesktop, width, height, title, configFlags);
}

}  // namespace

// No ALSA here: nothing speaks up while SDL probes its audio drivers.
const platform::Backend platform::ownBackend = platform::desktopBackend(openWindows, nullptr);
