// TextFormat alone: the simulation formats its report lines with it, also
// where nothing is drawn (quorvel-lab's backend that draws nowhere).
#include "raylib.h"

#include <cstdarg>
#include <cstdio>

const char *TextFormat(const char *text, ...)
{
    // A few rotating buffers, so several results can be used in one expression.
    static char buffers[4][1024];
    static int next = 0;
    char *buffer = buffers[next];
    next = (next + 1) % 4;
    if (!text) {
        buffer[0] = '\0';
        return buffer;
    }
    va_list args;
    va_start(args, text);
    std::vsnprintf(buffer, sizeof buffers[0], text, args);
    va_end(args);
    return buffer;
}
