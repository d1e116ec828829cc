// The frame's scale (kept in the layer's record) and the pure decisions behind it (scale.h).
#include "internal.h"
#include "scale.h"

#include <algorithm>
#include <cmath>

namespace platform {

FrameScale frameScale() { return layer.frameScale; }

void setFrameScale(FrameScale scale)
{
    if (!(scale.draw > 0) || !(scale.pointer > 0)) scale = FrameScale{};
    layer.frameScale = scale;
}

Size fitWindow(Size frame, Size workArea, Size decorations)
{
    if (frame.width <= 0 || frame.height <= 0) return frame;
    const int roomW = workArea.width - decorations.width, roomH = workArea.height - decorations.height;
    // Nothing known of the screen: the frame as it is.
    if (workArea.width <= 0 || workArea.height <= 0) return frame;
    if (frame.width <= roomW && frame.height <= roomH) return frame;
    // The side that runs out first sets the scale; the other follows it, rounded down
    // so the window still fits.
    if ((long)roomW * frame.height <= (long)roomH * frame.width) {
        const int w = std::max(1, roomW);
        return Size{w, std::max(1, (int)((long)w * frame.height / frame.width))};
    }
    const int h = std::max(1, roomH);
    return Size{std::max(1, (int)((long)h * frame.width / frame.height)), h};
}

FrameScale scaleFor(Size frame, Size window, Size pixels)
{
    if (frame.width <= 0 || frame.height <= 0 || window.width <= 0 || window.height <= 0 || pixels.width <= 0 ||
        pixels.height <= 0) {
        return FrameScale{};
    }
    FrameScale s;
    s.draw = std::min((float)pixels.width / (float)frame.width, (float)pixels.height / (float)frame.height);
    s.pointer = std::min((float)window.width / (float)frame.width, (float)window.height / (float)frame.height);
    return s;
}

int scaledLength(int length, float scale) { return std::max(1, (int)std::lround((double)length * scale)); }

void snapSpan(float from, float length, float scale, float *pixelFrom, float *pixelLength)
{
    const float a = std::round(from * scale);
    float b = std::round((from + length) * scale);
    // A hairline stays a line however far the frame is scaled down.
    if (b == a && length > 0) b = a + 1;
    *pixelFrom = a;
    *pixelLength = b - a;
}

}  // namespace platform
