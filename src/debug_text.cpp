/*
 * Holds the program's font and a queue of up to sixteen 64-byte debug lines. showDebugText queues
 * lines during a frame, and drawDebugText draws them and empties the queue. Text gets a black
 * shadow offset by 2 pixels.
 */
#include "debug_text.h"

#include <cstring>

Font generalFont;
int debugTextFontSize = 26;
int debugTextMargin = 6;
char debugTextArray[debugTextArrayLength][64];
int debugTextIndex = 0;

Font loadDebugFont(void)
{
    return LoadFontEx("resources/consolab.ttf", debugTextFontSize, NULL, 0);
}

void initializeFonts(void)
{
    generalFont = loadDebugFont();
}

void showDebugText(const char *text)
{
    // A longer text is cut to fit its slot.
    char *slot = debugTextArray[debugTextIndex];
    // Copies at most 63 characters and always ends the slot with a terminator.
    size_t length = strnlen(text, sizeof debugTextArray[0] - 1);
    memcpy(slot, text, length);
    slot[length] = '\0';

    // After the sixteenth line the index wraps to 0, so later lines overwrite the earliest ones.
    debugTextIndex++;
    if (debugTextIndex >= debugTextArrayLength) {
        debugTextIndex = 0;
    }
}

void drawShadowText(const char *text, Vector2 position, float fontSize, Color color, Font font)
{
    DrawTextEx(font, text, Vector2{position.x + 2, position.y + 2}, fontSize, 2, Color{0, 0, 0, 255});
    DrawTextEx(font, text, position, fontSize, 2, color);
}

void drawDebugText(Font font)
{
    const int linePitch = 26;
    for (int i = 0; i < debugTextIndex; i++) {
        Vector2 position = {(float)debugTextMargin, (float)(debugTextMargin + linePitch + linePitch * i)};
        drawShadowText(debugTextArray[i], position, (float)debugTextFontSize, Color{220, 220, 220, 255}, font);
    }
    // Resetting the index empties the queue, so each frame shows only the lines queued since the
    // last draw.
    debugTextIndex = 0;
}
