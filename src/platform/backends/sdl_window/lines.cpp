// The rule both desktops' output relays (desktop/output.cpp, windows/output.cpp)
// follow when their reader falls behind: whole lines kept or dropped.
#include "sdl_window.h"

#include <cstring>

void platform::takeLines(LineDropping &s, const char *data, size_t n, const std::function<size_t()> &behind,
                         const std::function<bool(const char *, size_t)> &keep, std::string *note)
{
    while (n > 0) {
        const char *newline = static_cast<const char *>(std::memchr(data, '\n', n));
        size_t part = newline ? (size_t)(newline - data) + 1 : n;
        if (!s.lineStarted && !s.dropping && behind() > MAX_BEHIND) {
            s.dropping = true;
            if (!s.noted) {
                s.noted = true;
                *note = std::string("WARNING: ") + s.name +
                        " is not being read: lines are dropped while it is more than 8 MiB behind\n";
            }
        }
        if (!s.dropping) {
            if (!keep(data, part)) return;
            s.lineStarted = !newline;
        } else if (newline) {
            s.dropping = false;
        }
        data += part;
        n -= part;
    }
}
