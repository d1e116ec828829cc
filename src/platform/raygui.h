// Quorvel's immediate-mode GUI controls, shaped like raygui 4: each control is
// one call that draws itself and reports what happened this frame.
// GuiDrawRectangle is only visible where RAYGUI_IMPLEMENTATION is defined
// before this header, as with raygui.
#ifndef QUORVEL_RAYGUI_H
#define QUORVEL_RAYGUI_H

#include "raylib.h"

// Controls (raygui's GuiControl)
enum { DEFAULT = 0, LABEL, BUTTON, TOGGLE, SLIDER };

// Default properties shared by all controls (raygui's GuiDefaultProperty)
enum { TEXT_SIZE = 16, TEXT_SPACING = 17, LINE_COLOR = 18, BACKGROUND_COLOR = 19 };

void GuiSetFont(Font font);
Font GuiGetFont(void);
void GuiSetStyle(int control, int property, int value);
int GuiGetStyle(int control, int property);

int GuiButton(Rectangle bounds, const char *text);
int GuiSlider(Rectangle bounds, const char *textLeft, const char *textRight, float *value, float minValue, float maxValue);
int GuiGroupBox(Rectangle bounds, const char *text);
int GuiLabel(Rectangle bounds, const char *text);

void GuiDrawRectangleImpl(Rectangle rec, int borderWidth, Color borderColor, Color color);

#ifdef RAYGUI_IMPLEMENTATION
static inline void GuiDrawRectangle(Rectangle rec, int borderWidth, Color borderColor, Color color)
{
    GuiDrawRectangleImpl(rec, borderWidth, borderColor, color);
}
#endif

#endif
