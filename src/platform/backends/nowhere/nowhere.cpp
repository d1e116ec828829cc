// A backend that draws nowhere and opens nothing: what quorvel-lab links in
// place of the desktop. The lab runs the simulation alone; the frame's
// drawing, input and sound calls are linked with it but never reached, so
// here they do nothing, and the lab needs no window, font or sound library.
#include "raygui.h"
#include "raylib.h"

void InitWindow(int, int, const char *) {}
bool IsWindowReady(void) { return false; }
bool WindowShouldClose(void) { return true; }
void SetConfigFlags(unsigned int) {}
void SetExitKey(int) {}
void SetTargetFPS(int) {}
void ToggleFullscreen(void) {}
int GetCurrentMonitor(void) { return 0; }
int GetMonitorRefreshRate(int) { return 0; }
int GetScreenWidth(void) { return 0; }
int GetScreenHeight(void) { return 0; }
float GetFrameTime(void) { return 0; }
double GetTime(void) { return 0; }
const char *GetApplicationDirectory(void) { return "./"; }
bool ChangeDirectory(const char *) { return false; }

void BeginDrawing(void) {}
void EndDrawing(void) {}
void ClearBackground(Color) {}
void DrawCircle(int, int, float, Color) {}
void DrawCircleV(Vector2, float, Color) {}
void DrawTextEx(Font, const char *, Vector2, float, float, Color) {}
Font LoadFontEx(const char *, int, int *, int) { return Font{}; }

bool IsKeyDown(int) { return false; }
bool IsKeyPressed(int) { return false; }
bool IsMouseButtonDown(int) { return false; }
bool IsMouseButtonPressed(int) { return false; }
Vector2 GetMouseDelta(void) { return Vector2{0, 0}; }
Vector2 GetMousePosition(void) { return Vector2{0, 0}; }
int GetMouseX(void) { return 0; }

void InitAudioDevice(void) {}
Sound LoadSound(const char *) { return Sound{}; }
void PlaySound(Sound) {}
void SetSoundPan(Sound, float) {}
void SetSoundPitch(Sound, float) {}
void SetSoundVolume(Sound, float) {}
Music LoadMusicStream(const char *) { return Music{}; }
void PlayMusicStream(Music) {}
void UpdateMusicStream(Music) {}
void SetMusicPitch(Music, float) {}

int GuiButton(Rectangle, const char *) { return 0; }
int GuiGroupBox(Rectangle, const char *) { return 0; }
int GuiLabel(Rectangle, const char *) { return 0; }
int GuiSlider(Rectangle, const char *, const char *, float *, float, float) { return 0; }
void GuiSetFont(Font) {}
void GuiSetStyle(int, int, int) {}
void GuiDrawRectangleImpl(Rectangle, int, Color, Color) {}
