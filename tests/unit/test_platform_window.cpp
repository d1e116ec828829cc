// Window, clock and frames in testing mode.
#include "../support/window_fixture.h"
#include "internal.h"

#include <cstring>
#include <string>

#include <unistd.h>

namespace {

class PlatformWindow : public WindowTest {
protected:
    PlatformWindow() : WindowTest(1280, 1000, "Quorvel") {}
    static void frame(Color background = Color{20, 31, 55, 255})
    {
        BeginDrawing();
        ClearBackground(background);
        EndDrawing();
    }
};

TEST_F(PlatformWindow, ClockAdvancesByTheFixedFrameTime)
{
    EXPECT_EQ(GetTime(), 0.0);
    EXPECT_FLOAT_EQ(GetFrameTime(), 1.0f / 60.0f);
    for (int i = 0; i < 60; i++) frame();
    EXPECT_NEAR(GetTime(), 1.0, 1e-9);
    TestingSetFrameTime(0.25f);
    frame();
    EXPECT_FLOAT_EQ(GetFrameTime(), 0.25f);
    EXPECT_NEAR(GetTime(), 1.25, 1e-9);
}

TEST_F(PlatformWindow, RefreshRateIsWhatTheTestSays)
{
    EXPECT_EQ(GetMonitorRefreshRate(GetCurrentMonitor()), 0);
    TestingSetRefreshRate(144);
    EXPECT_EQ(GetMonitorRefreshRate(GetCurrentMonitor()), 144);
}

TEST_F(PlatformWindow, SizeChangesShowFromTheNextFrame)
{
    EXPECT_EQ(GetScreenWidth(), 1280);
    EXPECT_EQ(GetScreenHeight(), 1000);
    ToggleFullscreen();
    EXPECT_EQ(GetScreenWidth(), 1280);
    frame();
    EXPECT_EQ(GetScreenWidth(), 1920);
    EXPECT_EQ(GetScreenHeight(), 1080);
    frame(Color{1, 2, 3, 255});
    EXPECT_EQ(TestingGetPixel(1919, 1079).b, 3);
    ToggleFullscreen();
    frame();
    EXPECT_EQ(GetScreenWidth(), 1280);
    EXPECT_EQ(GetScreenHeight(), 1000);

    TestingSetScreenSize(1281, 999);
    frame();
    EXPECT_EQ(GetScreenWidth(), 1281);
    EXPECT_EQ(GetScreenHeight(), 999);
}

TEST_F(PlatformWindow, PixelsAreThoseOfThePresentedFrame)
{
    frame(Color{20, 31, 55, 255});
    BeginDrawing();
    ClearBackground(Color{200, 0, 0, 255});
    // Mid-frame reads still see the frame presented last.
    Color c = TestingGetPixel(10, 10);
    EXPECT_EQ(c.r, 20);
    EXPECT_EQ(c.g, 31);
    EXPECT_EQ(c.b, 55);
    EndDrawing();
    EXPECT_EQ(TestingGetPixel(10, 10).r, 200);
    c = TestingGetPixel(1280, 0);
    EXPECT_EQ(c.a, 0);
    c = TestingGetPixel(-1, 5);
    EXPECT_EQ(c.a, 0);
}

TEST_F(PlatformWindow, ReopeningStartsAfreshAndKeepsFontsUsable)
{
    Font font = LoadFontEx("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf", 26, nullptr, 0);
    ASSERT_NE(font.texture.id, 0u);
    TestingKeyDown(KEY_UP);
    frame();
    CloseWindow();
    InitWindow(300, 200, "again");
    ASSERT_TRUE(IsWindowReady());
    EXPECT_EQ(GetTime(), 0.0);
    EXPECT_FALSE(IsKeyDown(KEY_UP));
    EXPECT_TRUE(TestingDrawLog().empty());
    BeginDrawing();
    ClearBackground(Color{0, 0, 0, 255});
    DrawTextEx(font, "MMMM", Vector2{10, 10}, 26, 2, Color{255, 255, 255, 255});
    EndDrawing();
    int lit = 0;
    for (int y = 10; y < 36; y++)
        for (int x = 10; x < 80; x++) lit += TestingGetPixel(x, y).r > 128;
    EXPECT_GT(lit, 50);
    UnloadFont(font);
}

// Field by field: the record has padding, which memcmp would read.
bool sameInput(const platform::Input &a, const platform::Input &b)
{
    return std::memcmp(a.keyDown, b.keyDown, sizeof a.keyDown) == 0 &&
           std::memcmp(a.keyPressed, b.keyPressed, sizeof a.keyPressed) == 0 &&
           std::memcmp(a.keyReleased, b.keyReleased, sizeof a.keyReleased) == 0 &&
           std::memcmp(a.keyUpLater, b.keyUpLater, sizeof a.keyUpLater) == 0 &&
           a.keyWentDownThisPoll == b.keyWentDownThisPoll &&
           std::memcmp(a.buttonDown, b.buttonDown, sizeof a.buttonDown) == 0 &&
           std::memcmp(a.buttonPressed, b.buttonPressed, sizeof a.buttonPressed) == 0 &&
           std::memcmp(a.buttonReleased, b.buttonReleased, sizeof a.buttonReleased) == 0 && a.mouse.x == b.mouse.x &&
           a.mouse.y == b.mouse.y && a.mouseDelta.x == b.mouseDelta.x && a.mouseDelta.y == b.mouseDelta.y;
}

// The window's part of the layer's record as a fresh one has it, but for the
// renderer, which each window makes anew.
void expectFresh(const platform::Layer &now, const char *when)
{
    SCOPED_TRACE(when);
    const platform::Layer fresh;
    EXPECT_EQ(now.screen.closeRequested, fresh.screen.closeRequested);
    EXPECT_TRUE(sameInput(now.input, fresh.input)) << "input left over";
    EXPECT_EQ(now.exitKey, fresh.exitKey);
    EXPECT_EQ(now.targetFps, fresh.targetFps);
    EXPECT_EQ(now.initialPollDone, fresh.initialPollDone);
}

TEST_F(PlatformWindow, ClosingLeavesTheLayerFreshForTheNextWindow)
{
    const platform::Backend *testingBackend = platform::layer.backend;
    const platform::Layer opened = platform::layer;
    expectFresh(opened, "first opened");
    EXPECT_EQ(opened.screen.width, 1280);
    EXPECT_FLOAT_EQ(opened.frameScale.draw, 1.0f);

    // Everything a window can change: input held, the pointer, the exit key, the
    // frame rate, a close asked for, another size and density, the clock.
    SetExitKey(KEY_Q);
    SetTargetFPS(30);
    TestingSetScale(2.0f);
    TestingKeyDown(KEY_UP);
    TestingKeyDown(KEY_DOWN);
    TestingKeyUp(KEY_DOWN);
    TestingMouseButtonDown(MOUSE_BUTTON_LEFT);
    TestingMouseMove(100, 60);
    TestingSetScreenSize(640, 480);
    TestingRequestClose();
    frame();
    frame();
    ASSERT_TRUE(IsKeyDown(KEY_UP));
    ASSERT_TRUE(IsMouseButtonDown(MOUSE_BUTTON_LEFT));
    ASSERT_EQ(GetScreenWidth(), 640);
    ASSERT_TRUE(WindowShouldClose());
    ASSERT_NE(std::memcmp(&platform::layer.input, &opened.input, sizeof opened.input), 0);

    const unsigned generation = platform::rendererGeneration();
    CloseWindow();
    expectFresh(platform::layer, "closed");
    EXPECT_EQ(platform::layer.backend, nullptr);
    EXPECT_EQ(platform::layer.screen.renderer, nullptr);
    EXPECT_EQ(platform::layer.screen.width, 0);
    EXPECT_FALSE(platform::layer.ready);
    EXPECT_FLOAT_EQ(platform::layer.frameScale.draw, 1.0f);
    // What outlives a window: testing mode, and a generation that only grows.
    EXPECT_TRUE(TestingIsEnabled());
    EXPECT_NE(platform::observer(), nullptr);
    EXPECT_GT(platform::rendererGeneration(), generation);

    InitWindow(width, height, title);
    ASSERT_TRUE(IsWindowReady());
    expectFresh(platform::layer, "opened again");
    EXPECT_EQ(platform::layer.backend, testingBackend);
    EXPECT_EQ(platform::layer.screen.width, opened.screen.width);
    EXPECT_EQ(platform::layer.screen.height, opened.screen.height);
    EXPECT_FLOAT_EQ(platform::layer.frameScale.draw, opened.frameScale.draw);
    EXPECT_FLOAT_EQ(platform::layer.frameScale.pointer, opened.frameScale.pointer);
    // And as the program sees it: Q no longer closes, Escape does again.
    EXPECT_FALSE(WindowShouldClose());
    EXPECT_FALSE(IsKeyDown(KEY_UP));
    EXPECT_EQ(GetMouseX(), 0);
    EXPECT_EQ(GetTime(), 0.0);
    TestingKeyDown(KEY_Q);
    frame();
    EXPECT_FALSE(WindowShouldClose());
    TestingKeyDown(KEY_ESCAPE);
    frame();
    EXPECT_TRUE(WindowShouldClose());
}

TEST_F(PlatformWindow, TextFormatRotatesBuffersAndNeverOverflows)
{
    const char *a = TextFormat("%d", 1);
    const char *b = TextFormat("%s", "two");
    const char *c = TextFormat("%.1f", 3.0);
    const char *d = TextFormat("Tick %i", 4);
    EXPECT_STREQ(a, "1");
    EXPECT_STREQ(b, "two");
    EXPECT_STREQ(c, "3.0");
    EXPECT_STREQ(d, "Tick 4");
    const char *e = TextFormat("%s", "five");
    EXPECT_EQ(e, a);  // the fifth result reuses the first buffer
    std::string longText(3000, 'x');
    const char *f = TextFormat("%s", longText.c_str());
    EXPECT_EQ(std::strlen(f), 1023u);
}

TEST(PlatformHelpers, ApplicationDirectoryEndsWithASlash)
{
    std::string dir = GetApplicationDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    EXPECT_TRUE(ChangeDirectory(dir.c_str()));
    char now[4096];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_EQ(std::string(now) + "/", dir);
    EXPECT_TRUE(ChangeDirectory(before));
}

}  // namespace
