// Input as the frame code sees it: sampled once per frame, nothing lost between polls.
#include "../support/window_fixture.h"

namespace {

class PlatformInput : public WindowTest {
protected:
    PlatformInput() : WindowTest(200, 150, "input") {}
    void SetUp() override
    {
        WindowTest::SetUp();
        if (HasFatalFailure()) return;
        frame();  // past the first frame: every check below reads the frame after the events
    }
};

struct Sample {
    bool pressed, down, released;
};

Sample button(int b) { return {IsMouseButtonPressed(b), IsMouseButtonDown(b), IsMouseButtonReleased(b)}; }

TEST_F(PlatformInput, QuickClickWithinOneFrameIsOnePressAndOneRelease)
{
    TestingMouseButtonDown(MOUSE_BUTTON_LEFT);
    TestingMouseButtonUp(MOUSE_BUTTON_LEFT);
    frame();
    Sample s = button(MOUSE_BUTTON_LEFT);
    EXPECT_TRUE(s.pressed);
    EXPECT_FALSE(s.down);
    EXPECT_TRUE(s.released);
    EXPECT_TRUE(IsMouseButtonUp(MOUSE_BUTTON_LEFT));
    frame();
    s = button(MOUSE_BUTTON_LEFT);
    EXPECT_FALSE(s.pressed);
    EXPECT_FALSE(s.released);
}

TEST_F(PlatformInput, AReleaseAndANewPressInOnePollShowInTwoFrames)
{
    TestingMouseMove(10, 20);
    TestingMouseButtonDown(MOUSE_BUTTON_LEFT);
    frame();
    // Let go and pressed again before the next poll; what follows the press waits with it.
    TestingMouseButtonUp(MOUSE_BUTTON_LEFT);
    TestingMouseButtonDown(MOUSE_BUTTON_RIGHT);  // another button is not held back
    TestingMouseButtonDown(MOUSE_BUTTON_LEFT);
    TestingMouseMove(50, 60);
    TestingKeyDown(KEY_A);
    frame();
    Sample s = button(MOUSE_BUTTON_LEFT);
    EXPECT_FALSE(s.pressed);
    EXPECT_FALSE(s.down);
    EXPECT_TRUE(s.released);
    EXPECT_TRUE(IsMouseButtonPressed(MOUSE_BUTTON_RIGHT));
    EXPECT_EQ(GetMousePosition().x, 10);
    EXPECT_EQ(GetMousePosition().y, 20);
    EXPECT_FALSE(IsKeyDown(KEY_A));

    frame();
    s = button(MOUSE_BUTTON_LEFT);
    EXPECT_TRUE(s.pressed);
    EXPECT_TRUE(s.down);
    EXPECT_FALSE(s.released);
    EXPECT_FALSE(IsMouseButtonPressed(MOUSE_BUTTON_RIGHT));
    EXPECT_EQ(GetMousePosition().x, 50);
    EXPECT_EQ(GetMousePosition().y, 60);
    EXPECT_EQ(GetMouseDelta().x, 40);
    EXPECT_TRUE(IsKeyPressed(KEY_A));

    frame();
    s = button(MOUSE_BUTTON_LEFT);
    EXPECT_FALSE(s.pressed);
    EXPECT_TRUE(s.down);
}

TEST_F(PlatformInput, AQuickChordReadsAsHeldInTheFrameThatSeesIt)
{
    // Super+W typed faster than a frame: both keys down and W pressed in one frame.
    TestingKeyDown(KEY_LEFT_SUPER);
    TestingKeyDown(KEY_W);
    TestingKeyUp(KEY_W);
    TestingKeyUp(KEY_LEFT_SUPER);
    frame();
    EXPECT_TRUE(IsKeyDown(KEY_LEFT_SUPER));
    EXPECT_TRUE(IsKeyPressed(KEY_W));
    EXPECT_TRUE(IsKeyDown(KEY_W));
    EXPECT_FALSE(IsKeyDown(KEY_RIGHT_SUPER));
    frame();
    EXPECT_FALSE(IsKeyDown(KEY_LEFT_SUPER));
    EXPECT_FALSE(IsKeyPressed(KEY_W));
    EXPECT_FALSE(IsKeyDown(KEY_W));
}

TEST_F(PlatformInput, AChordSpanningTwoFramesStillHoldsTheModifier)
{
    TestingKeyDown(KEY_RIGHT_SUPER);
    frame();
    EXPECT_TRUE(IsKeyDown(KEY_RIGHT_SUPER));
    TestingKeyDown(KEY_W);
    TestingKeyUp(KEY_W);
    TestingKeyUp(KEY_RIGHT_SUPER);
    frame();
    EXPECT_TRUE(IsKeyPressed(KEY_W));
    EXPECT_TRUE(IsKeyDown(KEY_RIGHT_SUPER));
    frame();
    EXPECT_FALSE(IsKeyDown(KEY_RIGHT_SUPER));
}

// A key or a mouse button as the frame code reads it.
struct Held {
    const char *name;
    int code;
    void (*press)(int);
    void (*lift)(int);
    bool (*pressed)(int);
    bool (*down)(int);
    bool (*released)(int);  // null: keys have no such call
};

Held key(const char *name, int code) { return {name, code, TestingKeyDown, TestingKeyUp, IsKeyPressed, IsKeyDown, nullptr}; }
Held mouse(const char *name, int code)
{
    return {name, code, TestingMouseButtonDown, TestingMouseButtonUp, IsMouseButtonPressed, IsMouseButtonDown,
            IsMouseButtonReleased};
}

TEST_F(PlatformInput, HeldInputIsPressedOnlyInItsFirstFrame)
{
    // Every key and button the program reads, and the last key code there is.
    const Held cases[] = {
        mouse("left button", MOUSE_BUTTON_LEFT), mouse("right button", MOUSE_BUTTON_RIGHT),
        mouse("middle button", MOUSE_BUTTON_MIDDLE), key("up", KEY_UP), key("down", KEY_DOWN), key("R", KEY_R),
        key("F", KEY_F), key("W", KEY_W), key("left super", KEY_LEFT_SUPER), key("right super", KEY_RIGHT_SUPER),
    };
    for (const Held &c : cases) {
        SCOPED_TRACE(c.name);
        // Per frame: what the frame sees after the scripted events before it.
        c.press(c.code);
        frame();
        EXPECT_TRUE(c.pressed(c.code));
        EXPECT_TRUE(c.down(c.code));
        frame();
        EXPECT_FALSE(c.pressed(c.code));
        EXPECT_TRUE(c.down(c.code));
        c.lift(c.code);
        frame();
        EXPECT_FALSE(c.pressed(c.code));
        EXPECT_FALSE(c.down(c.code));
        if (c.released) {
            EXPECT_TRUE(c.released(c.code));
        }
        frame();
        if (c.released) {
            EXPECT_FALSE(c.released(c.code));
        }
    }
}

TEST_F(PlatformInput, OutOfRangeKeysAndButtonsAreNeverDown)
{
    TestingKeyDown(-1);
    TestingKeyDown(100000);
    TestingMouseButtonDown(7);
    frame();
    EXPECT_FALSE(IsKeyDown(-1));
    EXPECT_FALSE(IsKeyPressed(100000));
    EXPECT_FALSE(IsMouseButtonDown(7));
}

TEST_F(PlatformInput, EventsDuringAFrameShowOnlyInTheNextOne)
{
    TestingKeyDown(KEY_R);
    TestingMouseMove(50, 60);
    EXPECT_FALSE(IsKeyDown(KEY_R));
    EXPECT_EQ(GetMouseX(), 0);
    frame();
    EXPECT_TRUE(IsKeyPressed(KEY_R));
    EXPECT_EQ(GetMouseX(), 50);
    EXPECT_EQ(GetMouseY(), 60);
}

TEST_F(PlatformInput, EventsBeforeTheFirstFrameReachIt)
{
    reopen();
    TestingKeyDown(KEY_W);
    TestingMouseMove(10, 20);
    EXPECT_TRUE(IsKeyPressed(KEY_W));
    EXPECT_FLOAT_EQ(GetMousePosition().x, 10);
    frame();
    EXPECT_FALSE(IsKeyPressed(KEY_W));
    EXPECT_TRUE(IsKeyDown(KEY_W));
}

TEST_F(PlatformInput, MouseDeltaIsTheMotionSinceThePreviousPoll)
{
    TestingMouseMove(10, 10);
    frame();
    TestingMouseMove(30, 15);
    TestingMouseMove(25, 5);
    frame();
    EXPECT_FLOAT_EQ(GetMouseDelta().x, 15);
    EXPECT_FLOAT_EQ(GetMouseDelta().y, -5);
    frame();
    EXPECT_FLOAT_EQ(GetMouseDelta().x, 0);
    EXPECT_FLOAT_EQ(GetMouseDelta().y, 0);
    EXPECT_FLOAT_EQ(GetMousePosition().x, 25);
}

TEST_F(PlatformInput, ExitKeyAndCloseButton)
{
    struct Case {
        int exitKey;
        int pressed;
        bool closes;
    } cases[] = {
        {KEY_ESCAPE, KEY_ESCAPE, true},
        {KEY_NULL, KEY_ESCAPE, false},
        {KEY_Q, KEY_Q, true},
        {KEY_Q, KEY_ESCAPE, false},
    };
    for (const Case &c : cases) {
        reopen();
        SetExitKey(c.exitKey);
        frame();
        TestingKeyDown(c.pressed);
        EXPECT_FALSE(WindowShouldClose());
        frame();
        EXPECT_EQ(WindowShouldClose(), c.closes) << "exit key " << c.exitKey << ", pressed " << c.pressed;
    }
    SetExitKey(KEY_NULL);
    TestingRequestClose();
    frame();
    EXPECT_TRUE(WindowShouldClose());
}

}  // namespace
