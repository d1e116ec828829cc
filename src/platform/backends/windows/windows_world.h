// What the Windows desktop's own files share.
#ifndef QUORVEL_PLATFORM_WINDOWS_WORLD_H
#define QUORVEL_PLATFORM_WINDOWS_WORLD_H

namespace platform {

// Start-up: stdout and stderr from now on never make the program wait, whatever
// their reader does; started from a console, the program writes to it (output.cpp).
void startOutputRelay();

}  // namespace platform

#endif
