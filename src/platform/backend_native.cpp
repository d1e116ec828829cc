// The native build's choice of backend: testing mode (TestingEnable before
// InitWindow) or a desktop window.
#include "backend.h"

namespace platform {

const Backend &selectBackend() { return testing() ? testingBackend() : desktopBackend(); }

}  // namespace platform
