// The window, clock and input calls every backend shares: the input rules (their
// state is the layer's record, internal.h), the frame's order of work, and small
// helpers. What differs per world sits behind the backend table (backend.h),
// chosen when a window opens.
#include "backend.h"
#include "scale.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

using platform::layer;

// The backend of the window open; else the one the next window would get.
const platform::Backend &active() { return layer.backend ? *layer.backend : platform::nextBackend(); }

}  // namespace

// Keys follow physical positions (as raylib's do), so map from scancodes.
int platform::keyFromScancode(SDL_Scancode sc)
{
    // Letters map to consecutive codes from KEY_A, so C (A + 2) gives KEY_A + 2; digits 1 to 9
    // give their own characters, '1' + offset.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return KEY_A + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
    // The twelve function keys take the consecutive codes 290 to 301.
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return 290 + (sc - SDL_SCANCODE_F1);
    switch (sc) {
    // SDL orders the digit scancodes 1 to 9 and then 0, so 0 cannot join the range above.
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_SPACE: return KEY_SPACE;
    case SDL_SCANCODE_APOSTROPHE: return 39;
    case SDL_SCANCODE_COMMA: return 44;
    case SDL_SCANCODE_MINUS: return 45;
    case SDL_SCANCODE_PERIOD: return 46;
    case SDL_SCANCODE_SLASH: return 47;
    case SDL_SCANCODE_SEMICOLON: return 59;
    case SDL_SCANCODE_EQUALS: return 61;
    case SDL_SCANCODE_LEFTBRACKET: return 91;
    case SDL_SCANCODE_BACKSLASH: return 92;
    case SDL_SCANCODE_RIGHTBRACKET: return 93;
    case SDL_SCANCODE_GRAVE: return 96;
    case SDL_SCANCODE_ESCAPE: return KEY_ESCAPE;
    case SDL_SCANCODE_RETURN: return KEY_ENTER;
    case SDL_SCANCODE_TAB: return 258;
    case SDL_SCANCODE_BACKSPACE: return 259;
    case SDL_SCANCODE_INSERT: return 260;
    case SDL_SCANCODE_DELETE: return 261;
    case SDL_SCANCODE_RIGHT: return KEY_RIGHT;
    case SDL_SCANCODE_LEFT: return KEY_LEFT;
    case SDL_SCANCODE_DOWN: return KEY_DOWN;
    case SDL_SCANCODE_UP: return KEY_UP;
    case SDL_SCANCODE_PAGEUP: return 266;
    case SDL_SCANCODE_PAGEDOWN: return 267;
    case SDL_SCANCODE_HOME: return 268;
    case SDL_SCANCODE_END: return 269;
    case SDL_SCANCODE_LSHIFT: return KEY_LEFT_SHIFT;
    case SDL_SCANCODE_LCTRL: return KEY_LEFT_CONTROL;
    case SDL_SCANCODE_LALT: return KEY_LEFT_ALT;
    case SDL_SCANCODE_LGUI: return KEY_LEFT_SUPER;
    case SDL_SCANCODE_RSHIFT: return KEY_RIGHT_SHIFT;
    case SDL_SCANCODE_RCTRL: return KEY_RIGHT_CONTROL;
    case SDL_SCANCODE_RALT: return KEY_RIGHT_ALT;
    case SDL_SCANCODE_RGUI: return KEY_RIGHT_SUPER;
    // Any scancode not listed gives KEY_NULL, which keyEvent rejects because it takes only codes
    // above KEY_NULL.
    default: return KEY_NULL;
    }
}

namespace {

int buttonFromSdl(Uint8 button)
{
    switch (button) {
    case SDL_BUTTON_LEFT: return MOUSE_BUTTON_LEFT;
    case SDL_BUTTON_RIGHT: return MOUSE_BUTTON_RIGHT;
    case SDL_BUTTON_MIDDLE: return MOUSE_BUTTON_MIDDLE;
    // buttonEvent treats the -1 for other buttons as out of range and ignores it.
    default: return -1;
    }
}

// Starts a new input frame: this poll's presses and releases replace the previous ones.
void beginPoll()
{
    platform::Input &input = layer.input;
    for (int key = 0; key < platform::KEY_SLOTS; key++) {
        // A key whose release was held back last poll goes up only now, after the frame that read
        // it as held.
        if (input.keyUpLater[key]) input.keyDown[key] = false;
    }
    // Cleared after use, so this poll's chord rule starts with no key marked.
    std::memset(input.keyUpLater, 0, sizeof input.keyUpLater);
    input.keyWentDownThisPoll = false;
    // Pressed and released marks last one poll, while keyDown and buttonDown carry over.
    std::memset(input.keyPressed, 0, sizeof input.keyPressed);
    std::memset(input.keyReleased, 0, sizeof input.keyReleased);
    std::memset(input.buttonPressed, 0, sizeof input.buttonPressed);
    std::memset(input.buttonReleased, 0, sizeof input.buttonReleased);
}

// One input frame: what the backend has received since the last one.
void poll()
{
    // Set first so ensureInitialPoll never adds a second poll once this one has run.
    layer.initialPollDone = true;
    // Taken before the events so the delta is this poll's movement: from (10, 20) to (15, 18)
    // gives (5, -2).
    Vector2 before = layer.input.mouse;
    beginPoll();
    layer.backend->pollEvents();
    platform::Input &input = layer.input;
    input.mouseDelta = Vector2{input.mouse.x - before.x, input.mouse.y - before.y};
    // SetExitKey takes any int, so the range check keeps the index valid; KEY_NULL turns the exit
    // key off.
    if (layer.exitKey != KEY_NULL && layer.exitKey < platform::KEY_SLOTS && input.keyPressed[layer.exitKey]) {
        layer.screen.closeRequested = true;
    }
}

// The first frame sees what arrived between InitWindow and its first look at input.
void ensureInitialPoll()
{
    // Runs at most once per window, and only while one is open; after that, input changes only in
    // EndDrawing's poll.
    if (layer.ready && !layer.initialPollDone) poll();
}

}  // namespace

namespace platform {

// Kept in the lasting part, so it survives resetLayer and watches later windows too.
void setObserver(const Observer *watcher) { layer.lasting.observer = watcher; }

void rendererReplaced() { layer.lasting.rendererGeneration++; }

void dropRenderer()
{
    // The queue and the memory of drawn frames go before the renderer, since both belong to the
    // target it draws into.
    discardQueue();
    forgetDrawnFrames();
    if (layer.screen.renderer) SDL_DestroyRenderer(layer.screen.renderer);
    layer.screen.renderer = nullptr;
    // Raising the generation makes textures made for the destroyed renderer be remade.
    rendererReplaced();
}

void keyEvent(int key, bool down)
{
    // Rejects KEY_NULL and anything outside the arrays.
    if (key <= KEY_NULL || key >= KEY_SLOTS) return;
    Input &input = layer.input;
    if (down) {
        // A press is marked only on the change from up, so a second down without an up does not
        // press again.
        if (!input.keyDown[key]) input.keyPressed[key] = true;
        input.keyWentDownThisPoll = true;
        input.keyDown[key] = true;
        // A new down cancels a release held back earlier in this poll.
        input.keyUpLater[key] = false;
    } else if (input.keyDown[key] && (input.keyPressed[key] || input.keyWentDownThisPoll)) {
        // A quick chord (Super+W typed at once) must read as held in the frame that
        // sees it: a key let go after another went down stays down through this frame.
        input.keyUpLater[key] = true;
    } else {
        // Reached when the key was held from an earlier poll and no key went down in this one;
        // with Super held and W pressed and let go in one poll, W's up is held back, and so is
        // Super's if it comes after W's down.
        if (input.keyDown[key]) input.keyReleased[key] = true;
        input.keyDown[key] = false;
    }
}

bool buttonEvent(int button, bool down)
{
    // Unknown buttons are ignored but reported as taken.
    if (button < 0 || button >= BUTTON_SLOTS) return true;
    Input &input = layer.input;
    if (down) {
        // Merged into one frame with the release before it, this press would read
        // as a button held all along while also released and pressed again, which
        // no sequence of frames can show: this frame sees the release, the next
        // the press.
        if (input.buttonReleased[button]) return false;
        // Returning false above leaves the press unrecorded, and sdlEvent passes that false on
        // without moving the pointer.
        if (!input.buttonDown[button]) input.buttonPressed[button] = true;
        input.buttonDown[button] = true;
    } else {
        if (input.buttonDown[button]) input.buttonReleased[button] = true;
        input.buttonDown[button] = false;
    }
    return true;
}

// Window coordinates become frame coordinates through the current frame scale's pointer mapping.
void mouseAt(Vector2 position) { layer.input.mouse = pointerToFrame(position, frameScale().pointer); }

bool sdlEvent(const SDL_Event &e)
{
    switch (e.type) {
    // Once set, the request stays until resetLayer clears it.
    case SDL_QUIT: layer.screen.closeRequested = true; break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) layer.screen.closeRequested = true;
        // A new size or a window shown again may come with a new surface.
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED ||
            e.window.event == SDL_WINDOWEVENT_SHOWN || e.window.event == SDL_WINDOWEVENT_EXPOSED ||
            e.window.event == SDL_WINDOWEVENT_RESTORED) {
            // The next flush then draws the frame whole instead of only where it differs.
            forgetDrawnFrames();
        }
        break;
    case SDL_KEYDOWN:
        // Auto-repeat is ignored, so a held key is pressed once.
        if (!e.key.repeat) keyEvent(keyFromScancode(e.key.keysym.scancode), true);
        break;
    case SDL_KEYUP: keyEvent(keyFromScancode(e.key.keysym.scancode), false); break;
    case SDL_MOUSEMOTION: mouseAt(Vector2{(float)e.motion.x, (float)e.motion.y}); break;
    case SDL_MOUSEBUTTONDOWN:
        if (!buttonEvent(buttonFromSdl(e.button.button), true)) return false;
        mouseAt(Vector2{(float)e.button.x, (float)e.button.y});
        break;
    case SDL_MOUSEBUTTONUP:
        // The position comes first, so the release is seen where it happened.
        mouseAt(Vector2{(float)e.button.x, (float)e.button.y});
        buttonEvent(buttonFromSdl(e.button.button), false);
        break;
    default: break;
    }
    // False only for a press that buttonEvent refused.
    return true;
}

bool makeSoftwareFrame(int width, int height, SDL_Surface **surface, SDL_Renderer **renderer)
{
    SDL_Surface *frame = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    // On failure nothing is left allocated and the outputs are untouched.
    if (!frame) return false;
    SDL_Renderer *drawer = SDL_CreateSoftwareRenderer(frame);
    if (!drawer) {
        SDL_FreeSurface(frame);
        return false;
    }
    // Blending lets colours with alpha mix with what is under them.
    SDL_SetRenderDrawBlendMode(drawer, SDL_BLENDMODE_BLEND);
    // The frame starts opaque black.
    SDL_FillRect(frame, nullptr, SDL_MapRGBA(frame->format, 0, 0, 0, 255));
    *surface = frame;
    *renderer = drawer;
    return true;
}

SDL_Surface *targetSurface()
{
    if (!layer.screen.renderer) return nullptr;
    // Without a renderer the backend is not asked.
    return active().targetSurface();
}

}  // namespace platform

// ---- window ----

void SetConfigFlags(unsigned int flags) { layer.lasting.configFlags = flags; }

void InitWindow(int width, int height, const char *title)
{
    // A second call while a window is open does nothing.
    if (layer.ready) return;
    // Reset before the checks, so a refused or failed open leaves the window state fresh.
    platform::resetLayer();
    if (width <= 0 || height <= 0) {
        platform::warn("cannot open a window of %d x %d pixels", width, height);
        return;
    }
    // The backend is chosen here and kept until CloseWindow.
    layer.backend = &platform::nextBackend();
    if (!layer.backend->open(width, height, title ? title : "", layer.lasting.configFlags)) return;
    // ready stays false when open fails.
    layer.ready = true;
    platform::windowOpened();
}

bool IsWindowReady(void) { return layer.ready; }

void CloseWindow(void)
{
    active().close();
    platform::windowClosed();
    // Only the window's part is cleared; the lasting part is kept for later windows.
    platform::resetLayer();
}

bool WindowShouldClose(void)
{
    ensureInitialPoll();
    // True without a window, so a program's main loop ends.
    return layer.ready ? layer.screen.closeRequested : true;
}

void ToggleFullscreen(void)
{
    if (!layer.ready) return;
    layer.backend->toggleFullscreen();
}

int GetScreenWidth(void) { return layer.screen.width; }
int GetScreenHeight(void) { return layer.screen.height; }
// Through active(), so these work before a window opens too.
int GetCurrentMonitor(void) { return active().currentMonitor(); }
int GetMonitorRefreshRate(int monitor) { return active().refreshRate(monitor); }
// Zero or negative values are stored as 0.
void SetTargetFPS(int fps) { layer.targetFps = fps > 0 ? fps : 0; }
float GetFrameTime(void) { return active().frameTime(); }
double GetTime(void) { return active().time(); }
void SetExitKey(int key) { layer.exitKey = key; }

void BeginDrawing(void) { ensureInitialPoll(); }

void EndDrawing(void)
{
    if (!layer.ready) return;
    if (!layer.initialPollDone) layer.initialPollDone = true;  // this frame's poll covers it
    // Present first, then poll, so the next frame reads input that arrived while this one was
    // drawn; pacing comes last.
    layer.backend->present();
    // Work held back until a first frame may start now.
    platform::frameShown();
    poll();
    layer.backend->pace(layer.targetFps);
}

void ClearBackground(Color color)
{
    if (const platform::Observer *o = platform::observer()) {
        // The observer sees the clear even with no renderer.
        o->draw({.kind = platform::DrawCall::CLEAR, .w = (float)layer.screen.width,
                 .h = (float)layer.screen.height, .color = color});
    }
    if (!layer.screen.renderer) return;
    platform::queueClear(color);
}

// ---- input ----

bool IsKeyDown(int key)
{
    // Each input read makes sure the initial poll ran, so the first frame sees what arrived since
    // InitWindow.
    ensureInitialPoll();
    return key > KEY_NULL && key < platform::KEY_SLOTS && layer.input.keyDown[key];
}

bool IsKeyPressed(int key)
{
    ensureInitialPoll();
    return key > KEY_NULL && key < platform::KEY_SLOTS && layer.input.keyPressed[key];
}

Vector2 GetMousePosition(void)
{
    ensureInitialPoll();
    return layer.input.mouse;
}

// The cast truncates toward zero.
int GetMouseX(void) { return (int)GetMousePosition().x; }
int GetMouseY(void) { return (int)GetMousePosition().y; }

Vector2 GetMouseDelta(void)
{
    ensureInitialPoll();
    return layer.input.mouseDelta;
}

bool IsMouseButtonPressed(int button)
{
    ensureInitialPoll();
    return button >= 0 && button < platform::BUTTON_SLOTS && layer.input.buttonPressed[button];
}

bool IsMouseButtonDown(int button)
{
    ensureInitialPoll();
    return button >= 0 && button < platform::BUTTON_SLOTS && layer.input.buttonDown[button];
}

bool IsMouseButtonReleased(int button)
{
    ensureInitialPoll();
    return button >= 0 && button < platform::BUTTON_SLOTS && layer.input.buttonReleased[button];
}

// Out-of-range buttons count as up.
bool IsMouseButtonUp(int button) { return !IsMouseButtonDown(button); }

// ---- files and text helpers ----

bool ChangeDirectory(const char *dir)
{
    if (!dir || !platform::changeDirectory(dir)) {
        // A null directory is named "(null)" in the warning.
        platform::warn("cannot change directory to %s", dir ? dir : "(null)");
        return false;
    }
    return true;
}

const char *GetApplicationDirectory(void)
{
    // Filled on the first call and returned from then on.
    static char directory[4096];
    if (directory[0] == '\0') {
        char *base = SDL_GetBasePath();  // ends with a slash
        // Falls back to "./" when SDL cannot tell, and snprintf cuts a longer path to 4095 bytes.
        std::snprintf(directory, sizeof directory, "%s", base ? base : "./");
        SDL_free(base);
    }
    return directory;
}

