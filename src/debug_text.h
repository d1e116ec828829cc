// The program's font, shadowed text, and the per-frame debug line queue.
#ifndef QUORVEL_DEBUG_TEXT_H
#define QUORVEL_DEBUG_TEXT_H

#include "raylib.h"

extern Font generalFont;
extern int debugTextFontSize;
extern int debugTextMargin;
const int debugTextArrayLength = 16;
extern char debugTextArray[debugTextArrayLength][64];
extern int debugTextIndex;

Font loadDebugFont(void);
void initializeFonts(void);
void showDebugText(const char *text);
void drawShadowText(const char *text, Vector2 position, float fontSize, Color color, Font font);
void drawDebugText(Font font);

#endif
