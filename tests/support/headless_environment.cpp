// Unit and frame tests run without a display or sound card: SDL's dummy
// drivers, set before any test (or SDL) starts.
#include <cstdlib>

namespace {

struct HeadlessEnvironment {
    HeadlessEnvironment()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
};

const HeadlessEnvironment headlessEnvironment;

}  // namespace
