// What a watcher sees of the layer's calls, as they are made: every draw call,
// and the audio calls listed in AudioCall. Nothing watches unless one is
// installed (the testing backend's recorder does), so the calls cost a null test.
#ifndef QUORVEL_PLATFORM_OBSERVER_H
#define QUORVEL_PLATFORM_OBSERVER_H

#include "raylib.h"

namespace platform {

struct DrawCall {
    enum Kind { CLEAR, CIRCLE, RECT, RECT_LINES, TRIANGLE, TEXT } kind;
    float x = 0, y = 0;            // circle centre, rect/text top-left
    float w = 0, h = 0;            // rect size, text extent; circle radius in both
    float size = 0, spacing = 0;   // text; rect lines: thickness in size
    Color color{};
    const char *text = "";
    bool fallbackFont = false;     // text drawn with the built-in font
    float x2 = 0, y2 = 0, x3 = 0, y3 = 0;  // triangle: the other two corners
};

enum class AudioCall { PLAY_SOUND, SET_VOLUME, SET_PITCH, SET_PAN, PLAY_MUSIC, SET_MUSIC_PITCH, UPDATE_MUSIC };

// Every entry is set by whoever installs one.
struct Observer {
    void (*draw)(const DrawCall &call);
    // `file`: what the sound or music was loaded from; `value`: volume, pitch or pan.
    void (*audio)(AudioCall kind, const char *file, float value);
};

// Installs a watcher (null: none); observer() (internal.h) answers which.
void setObserver(const Observer *watcher);

}  // namespace platform

#endif
