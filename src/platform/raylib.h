// Quorvel's platform layer: the raylib-shaped subset the program uses,
// implemented on SDL2 and FreeType. Names, argument orders and constant
// values match raylib 5.5 so the code above reads the same.
#ifndef QUORVEL_RAYLIB_H
#define QUORVEL_RAYLIB_H

#include <stdbool.h>

typedef struct Vector2 {
    float x;
    float y;
} Vector2;

typedef struct Color {
    unsigned char r;
    unsigned char g;
    unsigned char b;
    unsigned char a;
} Color;

typedef struct Rectangle {
    float x;
    float y;
    float width;
    float height;
} Rectangle;

typedef struct Texture {
    unsigned int id;  // 0: no texture
    int width;
    int height;
    int mipmaps;
    int format;
} Texture;
typedef Texture Texture2D;

typedef struct GlyphInfo {
    int value;     // codepoint
    int offsetX;   // bitmap offset from the pen position, base-size pixels
    int offsetY;   // bitmap offset from the top of the line, base-size pixels
    int advanceX;  // advance, base-size pixels
} GlyphInfo;

typedef struct Font {
    int baseSize;
    int glyphCount;
    int glyphPadding;
    Texture2D texture;   // id 0: the font did not load; text falls back to the built-in font
    Rectangle *recs;     // glyph rectangles in the atlas
    GlyphInfo *glyphs;
} Font;

struct rAudioBuffer;

typedef struct AudioStream {
    struct rAudioBuffer *buffer;  // null: empty (silent) stream
    unsigned int sampleRate;
    unsigned int sampleSize;
    unsigned int channels;
} AudioStream;

typedef struct Sound {
    AudioStream stream;
    unsigned int frameCount;
} Sound;

typedef struct Music {
    AudioStream stream;
    unsigned int frameCount;
    bool looping;
    int ctxType;
    void *ctxData;
} Music;

// Config flags
#define FLAG_MSAA_4X_HINT 0x00000020

// Keys (values as raylib)
enum {
    KEY_NULL = 0,
    KEY_SPACE = 32,
    KEY_A = 65, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
    KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z,
    KEY_ESCAPE = 256,
    KEY_ENTER = 257,
    KEY_RIGHT = 262,
    KEY_LEFT = 263,
    KEY_DOWN = 264,
    KEY_UP = 265,
    KEY_LEFT_SHIFT = 340,
    KEY_LEFT_CONTROL = 341,
    KEY_LEFT_ALT = 342,
    KEY_LEFT_SUPER = 343,
    KEY_RIGHT_SHIFT = 344,
    KEY_RIGHT_CONTROL = 345,
    KEY_RIGHT_ALT = 346,
    KEY_RIGHT_SUPER = 347,
};

enum {
    MOUSE_BUTTON_LEFT = 0,
    MOUSE_BUTTON_RIGHT = 1,
    MOUSE_BUTTON_MIDDLE = 2,
};

// Window and frame
void SetConfigFlags(unsigned int flags);
void InitWindow(int width, int height, const char *title);
bool IsWindowReady(void);
void CloseWindow(void);
bool WindowShouldClose(void);
void ToggleFullscreen(void);
int GetScreenWidth(void);
int GetScreenHeight(void);
int GetCurrentMonitor(void);
int GetMonitorRefreshRate(int monitor);
void SetTargetFPS(int fps);
float GetFrameTime(void);
double GetTime(void);
void SetExitKey(int key);
void BeginDrawing(void);
void EndDrawing(void);
void ClearBackground(Color color);

// Files and text helpers
bool ChangeDirectory(const char *dir);
const char *GetApplicationDirectory(void);
const char *TextFormat(const char *text, ...);

// Input
bool IsKeyDown(int key);
bool IsKeyPressed(int key);
Vector2 GetMousePosition(void);
int GetMouseX(void);
int GetMouseY(void);
Vector2 GetMouseDelta(void);
bool IsMouseButtonPressed(int button);
bool IsMouseButtonDown(int button);
bool IsMouseButtonReleased(int button);
bool IsMouseButtonUp(int button);

// Shapes
void DrawCircle(int centerX, int centerY, float radius, Color color);
void DrawCircleV(Vector2 center, float radius, Color color);
void DrawRectangle(int posX, int posY, int width, int height, Color color);
void DrawRectangleRec(Rectangle rec, Color color);
void DrawRectangleLinesEx(Rectangle rec, float lineThick, Color color);
void DrawTriangle(Vector2 v1, Vector2 v2, Vector2 v3, Color color);

// Text
Font GetFontDefault(void);
Font LoadFontEx(const char *fileName, int fontSize, int *codepoints, int codepointCount);
void UnloadFont(Font font);
void DrawTextEx(Font font, const char *text, Vector2 position, float fontSize, float spacing, Color tint);
Vector2 MeasureTextEx(Font font, const char *text, float fontSize, float spacing);

// Audio
void InitAudioDevice(void);
void CloseAudioDevice(void);
bool IsAudioDeviceReady(void);
Sound LoadSound(const char *fileName);
void UnloadSound(Sound sound);
void PlaySound(Sound sound);
void StopSound(Sound sound);
bool IsSoundPlaying(Sound sound);
void SetSoundVolume(Sound sound, float volume);
void SetSoundPitch(Sound sound, float pitch);
void SetSoundPan(Sound sound, float pan);
Music LoadMusicStream(const char *fileName);
void UnloadMusicStream(Music music);
void PlayMusicStream(Music music);
void StopMusicStream(Music music);
bool IsMusicStreamPlaying(Music music);
void UpdateMusicStream(Music music);
void SetMusicVolume(Music music, float volume);
void SetMusicPitch(Music music, float pitch);

#endif
