// The GUI's shared state: its font and style table. The controls live elsewhere.
#include "raygui.h"

namespace {

constexpr int CONTROLS = 16;
constexpr int PROPERTIES = 24;
constexpr int BASE_PROPERTIES = 16;  // per-control properties; DEFAULT's are copied to all

Font guiFont{};
bool fontSet = false;

struct Style {
    int values[CONTROLS][PROPERTIES] = {};
    Style()
    {
        // Only DEFAULT starts with a text size of 10 and spacing of 1; every other control's
        // properties start at 0.
        values[DEFAULT][TEXT_SIZE] = 10;
        values[DEFAULT][TEXT_SPACING] = 1;
    }
};

Style &style()
{
    // A function-local static, so the table is built on first use and its constructor's defaults
    // hold before any GuiSetStyle call.
    static Style s;
    return s;
}

}  // namespace

void GuiSetFont(Font font)
{
    guiFont = font;
    fontSet = true;
}

// Until GuiSetFont is called, the library's default font is returned.
Font GuiGetFont(void) { return fontSet ? guiFont : GetFontDefault(); }

void GuiSetStyle(int control, int property, int value)
{
    // Out-of-range indices are ignored here, and GuiGetStyle answers 0 for them.
    if (control < 0 || control >= CONTROLS || property < 0 || property >= PROPERTIES) return;
    style().values[control][property] = value;
    if (control == DEFAULT && property < BASE_PROPERTIES) {
        // A DEFAULT property below BASE_PROPERTIES is copied into controls 1 through 15 too,
        // overwriting values set for them earlier.
        for (int c = 1; c < CONTROLS; c++) style().values[c][property] = value;
    }
}

int GuiGetStyle(int control, int property)
{
    if (control < 0 || control >= CONTROLS || property < 0 || property >= PROPERTIES) return 0;
    return style().values[control][property];
}
