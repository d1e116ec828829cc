// The GUI's immediate-mode controls: each call draws itself in the default
// light style and reports what the pointer did to it in this frame.
#include "raygui.h"

#include <cmath>

namespace {

// The default light style; the program changes only the font and text size.
struct StateColors {
    Color border, fill, text;
};
constexpr StateColors NORMAL = {{0x83, 0x83, 0x83, 255}, {0xC9, 0xC9, 0xC9, 255}, {0x68, 0x68, 0x68, 255}};
constexpr StateColors FOCUSED = {{0x5B, 0xB2, 0xD9, 255}, {0xC9, 0xEF, 0xFE, 255}, {0x6C, 0x9B, 0xBC, 255}};
constexpr StateColors PRESSED = {{0x04, 0x92, 0xC7, 255}, {0x97, 0xE8, 0xFF, 255}, {0x36, 0x8B, 0xAF, 255}};
constexpr Color LINE = {0x90, 0xAB, 0xB5, 255};

constexpr int BORDER_WIDTH = 1;
constexpr int BUTTON_BORDER_WIDTH = 2;
constexpr int ICON_SIZE = 16;
constexpr int ICON_TEXT_OFFSET = 20;  // from the icon's left edge to the text
constexpr int SLIDER_THUMB_WIDTH = 16;
constexpr int GROUP_TITLE_OFFSET = 12;
constexpr int GROUP_TITLE_PADDING = 4;  // gap in the top line on each side of the title

// Icons of our own, one bit per pixel, '#' set; drawn 1:1 in the text colour.
struct Icon {
    int id;
    const char *rows[ICON_SIZE];
};
const Icon ICONS[] = {
    {131,  // play: an open triangle
     {
         "................",
         "................",
         "................",
         "...#............",
         "...###..........",
         "...#..##........",
         "...#....##......",
         "...#......##....",
         "...#......##....",
         "...#....##......",
         "...#..##........",
         "...###..........",
         "...#............",
         "................",
         "................",
         "................",
     }},
    {132,  // pause: two bars
     {
         "................",
         "................",
         "................",
         ".....##..##.....",
         ".....##..##.....",
         ".....##..##.....",
         ".....##..##.....",
         ".....##..##.....",
         ".....##..##.....",
         ".....##..##.....",
         ".....##..##.....",
         ".....##..##.....",
         ".....##..##.....",
         "................",
         "................",
         "................",
     }},
    {134,  // step forward: the play triangle closed by a bar
     {
         "................",
         "................",
         "................",
         "..#.........##..",
         "..###.......##..",
         "..#..##.....##..",
         "..#....##...##..",
         "..#......##.##..",
         "..#......##.##..",
         "..#....##...##..",
         "..#..##.....##..",
         "..###.......##..",
         "..#.........##..",
         "................",
         "................",
         "................",
     }},
};

const Icon *findIcon(int id)
{
    for (const Icon &icon : ICONS) {
        if (icon.id == id) return &icon;
    }
    return nullptr;
}

void drawIcon(const Icon &icon, float x, float y, Color color)
{
    // One rectangle per run of set pixels in a row.
    for (int row = 0; row < ICON_SIZE; row++) {
        const char *bits = icon.rows[row];
        for (int col = 0; col < ICON_SIZE;) {
            if (bits[col] != '#') {
                col++;
                continue;
            }
            int start = col;
            while (col < ICON_SIZE && bits[col] == '#') col++;
            DrawRectangleRec(Rectangle{x + (float)start, y + (float)row, (float)(col - start), 1}, color);
        }
    }
}

// Splits a leading "#N#" off a control text; returns the rest and sets *iconId (-1 without a prefix).
const char *splitIcon(const char *text, int *iconId)
{
    *iconId = -1;
    if (!text || text[0] != '#') return text;
    const char *p = text + 1;
    int id = 0, digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 4) {
        id = id * 10 + (*p - '0');
        p++;
        digits++;
    }
    if (digits == 0 || *p != '#') return text;
    *iconId = id;
    return p + 1;
}

float textSize() { return (float)GuiGetStyle(DEFAULT, TEXT_SIZE); }
float textSpacing() { return (float)GuiGetStyle(DEFAULT, TEXT_SPACING); }

float textWidth(const char *text)
{
    if (!text || !*text) return 0;
    return MeasureTextEx(GuiGetFont(), text, textSize(), textSpacing()).x;
}

// Text drawn from whole pixels, so glyphs land on the atlas' pixel grid.
void drawText(const char *text, float x, float y, Color color)
{
    if (!text || !*text) return;
    DrawTextEx(GuiGetFont(), text, Vector2{std::floor(x), std::floor(y)}, textSize(), textSpacing(), color);
}

// Top of a text line centred vertically in bounds (a taller text overflows evenly).
float centredTextTop(Rectangle bounds) { return bounds.y + bounds.height / 2 - textSize() / 2; }

// Optional icon plus text, the pair centred horizontally in bounds.
void drawCentredIconText(Rectangle bounds, const char *text, Color color)
{
    int iconId;
    const char *rest = splitIcon(text, &iconId);
    const Icon *icon = iconId >= 0 ? findIcon(iconId) : nullptr;
    float restWidth = textWidth(rest);
    float width = restWidth;
    if (icon) width = rest && *rest ? ICON_TEXT_OFFSET + restWidth : ICON_SIZE;
    float left = std::floor(bounds.x + (bounds.width - width) / 2);
    if (icon) {
        drawIcon(*icon, left, std::floor(bounds.y + (bounds.height - ICON_SIZE) / 2), color);
        left += ICON_TEXT_OFFSET;
    }
    drawText(rest, left, centredTextTop(bounds), color);
}

bool pointerIn(Rectangle r)
{
    Vector2 p = GetMousePosition();
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

bool sameRect(Rectangle a, Rectangle b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The slider being dragged, known by its bounds; a drag outlives the pointer leaving
// it and holds the pointer to itself: until the button is released no other control
// is focused, pressed or clicked, even in the frame of the release.
bool sliderDragging = false;
Rectangle draggedSlider{};

}  // namespace

void GuiDrawRectangleImpl(Rectangle rec, int borderWidth, Color borderColor, Color color)
{
    if (color.a > 0) DrawRectangleRec(rec, color);
    if (borderWidth > 0 && borderColor.a > 0) DrawRectangleLinesEx(rec, (float)borderWidth, borderColor);
}

int GuiButton(Rectangle bounds, const char *text)
{
    const StateColors *state = &NORMAL;
    bool clicked = false;
    if (!sliderDragging && pointerIn(bounds)) {
        state = IsMouseButtonDown(MOUSE_BUTTON_LEFT) ? &PRESSED : &FOCUSED;
        // A press and release within one frame still counts: both show as a release here.
        clicked = IsMouseButtonReleased(MOUSE_BUTTON_LEFT);
    }
    GuiDrawRectangleImpl(bounds, BUTTON_BORDER_WIDTH, state->border, state->fill);
    drawCentredIconText(bounds, text, state->text);
    return clicked ? 1 : 0;
}

int GuiSlider(Rectangle bounds, const char *textLeft, const char *textRight, float *value, float minValue,
              float maxValue)
{
    bool over = pointerIn(bounds);
    if (IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) {
        // A new press decides afresh, so a drag never survives a release we did not see.
        if (over) {
            sliderDragging = true;
            draggedSlider = bounds;
        } else if (sameRect(draggedSlider, bounds)) {
            sliderDragging = false;
        }
    }
    bool active = sliderDragging && sameRect(draggedSlider, bounds);
    // Another slider, while one is dragged, is as inert as a button.
    if (sliderDragging && !active) over = false;

    // The pressed check keeps a press and release within one frame.
    bool held = IsMouseButtonDown(MOUSE_BUTTON_LEFT) || IsMouseButtonPressed(MOUSE_BUTTON_LEFT);
    int changed = 0;
    if (active && held && value) {
        float span = bounds.width - 2.0f * (SLIDER_THUMB_WIDTH / 2);
        if (span > 0) {
            float x = GetMousePosition().x;
            float v = minValue + (maxValue - minValue) * (x - bounds.x - SLIDER_THUMB_WIDTH / 2) / span;
            if (v < minValue) v = minValue;
            if (v > maxValue) v = maxValue;
            if (v != *value) changed = 1;
            *value = v;
        }
    }
    // Released: the hold ends here, also when the dragged slider moved with the window.
    if (sliderDragging && !IsMouseButtonDown(MOUSE_BUTTON_LEFT)) sliderDragging = false;

    const StateColors *state = active ? &PRESSED : over ? &FOCUSED : &NORMAL;
    GuiDrawRectangleImpl(bounds, BORDER_WIDTH, state->border, NORMAL.fill);

    // The thumb stays inside the border; at rest it shows in the pressed fill colour.
    float t = 0;
    if (value && maxValue != minValue) t = (*value - minValue) / (maxValue - minValue);
    if (!(t > 0)) t = 0;
    if (t > 1) t = 1;
    float travel = bounds.width - 2 * BORDER_WIDTH - SLIDER_THUMB_WIDTH;
    if (travel < 0) travel = 0;
    Color thumb = active ? PRESSED.border : over ? FOCUSED.border : PRESSED.fill;
    DrawRectangleRec(Rectangle{std::floor(bounds.x + BORDER_WIDTH + t * travel), bounds.y + 2 * BORDER_WIDTH,
                               SLIDER_THUMB_WIDTH, bounds.height - 4 * BORDER_WIDTH},
                     thumb);

    // Side texts sit outside the bounds, right-aligned on the left and left-aligned on the right.
    const float gap = 4;
    if (textLeft && *textLeft) drawText(textLeft, bounds.x - gap - textWidth(textLeft), centredTextTop(bounds), NORMAL.text);
    if (textRight && *textRight) drawText(textRight, bounds.x + bounds.width + gap, centredTextTop(bounds), NORMAL.text);
    return changed;
}

int GuiGroupBox(Rectangle bounds, const char *text)
{
    const float x = bounds.x, y = bounds.y, w = bounds.width, h = bounds.height;
    DrawRectangleRec(Rectangle{x, y, 1, h}, LINE);
    DrawRectangleRec(Rectangle{x + w - 1, y, 1, h}, LINE);
    DrawRectangleRec(Rectangle{x, y + h - 1, w, 1}, LINE);

    if (!text || !*text) {
        DrawRectangleRec(Rectangle{x, y, w, 1}, LINE);
        return 0;
    }
    // The title is set into the top line, which breaks around it.
    float titleLeft = x + GROUP_TITLE_OFFSET;
    float titleRight = titleLeft + textWidth(text);
    DrawRectangleRec(Rectangle{x, y, GROUP_TITLE_OFFSET - GROUP_TITLE_PADDING, 1}, LINE);
    float resume = std::ceil(titleRight + GROUP_TITLE_PADDING);
    if (resume < x + w) DrawRectangleRec(Rectangle{resume, y, x + w - resume, 1}, LINE);
    drawText(text, titleLeft, y - textSize() / 2, LINE);
    return 0;
}

int GuiLabel(Rectangle bounds, const char *text)
{
    // Label text sits a little in from its left edge, as in the default style.
    const float labelInset = 2;
    drawText(text, bounds.x + labelInset, centredTextTop(bounds), NORMAL.text);
    return 0;
}
