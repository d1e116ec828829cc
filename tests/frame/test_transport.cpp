// The control row and the auto-advance pacing, driven through the pointer
// frame by frame: when ticks run, what the countdown holds, what the music
// and the overlay show, and which cues play.
#include "frame_fixture.h"

#include <functional>
#include <string>

namespace {

// The control row at the start-up size: buttons at x 16 and 232, the slider
// at 448, each 200 × 30, top at screenHeight − 46.
constexpr float STEP_X = 16 + 100;
constexpr float PLAY_X = 232 + 100;
// Slider value = 0.01 + 0.99 × (x − 456) / 184, clamped.
constexpr float SLIDER_MIN_X = 450;   // left of the travel: 0.01
constexpr float SLIDER_MID_X = 548;   // half-way: 0.505
constexpr float SLIDER_MAX_X = 645;   // right of the travel: 1.0

constexpr float FRAME_TIME = 1.0f / 60;

class TransportTest : public FrameTest {
protected:
    int frameNo = 0;            // frames run through frame()
    float timerBefore = 0.0f;   // the countdown as the latest frame found it

    float rowMiddle() const { return (float)(app.screenHeight - 46 + 15); }

    void frame()
    {
        timerBefore = app.autoAdvanceTimer;
        frames();
        frameNo++;
    }

    // Runs single frames, each with fresh draw and audio logs, until `seen`
    // holds after one of them; the logs then hold that frame's calls.
    bool frameUntil(const std::function<bool()> &seen, int limit = 4)
    {
        for (int i = 0; i < limit; i++) {
            TestingClearDrawLog();
            TestingClearAudioLog();
            frame();
            if (seen()) return true;
        }
        return false;
    }

    bool pressArrived()
    {
        return frameUntil([] { return IsMouseButtonDown(MOUSE_BUTTON_LEFT); });
    }

    // Presses over (x, row), then releases; returns after the frame in which
    // `clicked` first holds (the click frame).
    void clickRow(float x, const std::function<bool()> &clicked)
    {
        pressAt(x, rowMiddle());
        ASSERT_TRUE(pressArrived()) << "press never arrived";
        ASSERT_FALSE(clicked()) << "reported before the release";
        release();
        ASSERT_TRUE(frameUntil(clicked)) << "click at x " << x << " not reported";
    }

    static bool endsWith(const std::string &s, const std::string &tail)
    {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    }

    bool cuePlayed(const char *file)
    {
        for (const TestingAudioCall &c : TestingAudioLog()) {
            if (c.kind == TestingAudioCall::PLAY_SOUND && endsWith(c.file, file)) return true;
        }
        return false;
    }

    void clickStep() { clickRow(STEP_X, [this] { return cuePlayed("button.wav"); }); }
    void clickPlay()
    {
        ASSERT_FALSE(app.playing);
        clickRow(PLAY_X, [this] { return app.playing; });
    }
    void clickPause()
    {
        ASSERT_TRUE(app.playing);
        clickRow(PLAY_X, [this] { return !app.playing; });
    }

    // Presses on the slider at x and keeps the button down; returns after the
    // frame in which the value changed.
    void grabSlider(float x)
    {
        float before = app.speed;
        pressAt(x, rowMiddle());
        ASSERT_TRUE(frameUntil([&] { return app.speed != before; })) << "slider did not move to x " << x;
    }
    // With the slider held, moves the pointer; returns after the frame in which the value changed.
    void dragSlider(float x)
    {
        float before = app.speed;
        TestingMouseMove(x, rowMiddle());
        ASSERT_TRUE(frameUntil([&] { return app.speed != before; })) << "slider did not follow to x " << x;
    }
    void letGo()
    {
        release();
        ASSERT_TRUE(frameUntil([] { return !IsMouseButtonDown(MOUSE_BUTTON_LEFT); }));
    }
    void setSpeedWithSlider(float x)
    {
        grabSlider(x);
        letGo();
    }

    // Runs frames until the tick count grows; returns how many ran (0: none within the limit).
    int framesToNextTick(int limit = 200)
    {
        int start = app.tickCount;
        for (int i = 1; i <= limit; i++) {
            frame();
            if (app.tickCount != start) {
                EXPECT_EQ(app.tickCount, start + 1) << "more than one tick in a frame";
                return i;
            }
        }
        return 0;
    }

    bool drewText(const std::string &text)
    {
        for (const TestingDraw &d : TestingDrawLog()) {
            if (d.kind == TestingDraw::TEXT && d.text == text) return true;
        }
        return false;
    }

    std::vector<float> musicPitches()
    {
        std::vector<float> pitches;
        for (const TestingAudioCall &c : TestingAudioLog()) {
            if (c.kind == TestingAudioCall::SET_MUSIC_PITCH) pitches.push_back(c.value);
        }
        return pitches;
    }
};

TEST_F(TransportTest, PlayTicksAtTheEndOfTheNextFrameThenEveryPeriod)
{
    frames(3);
    EXPECT_EQ(app.tickCount, 0);
    EXPECT_FALSE(app.playing);

    clickPlay();
    EXPECT_TRUE(cuePlayed("play.wav"));
    EXPECT_EQ(app.autoAdvanceTimer, 0.0f);
    EXPECT_EQ(app.tickCount, 0) << "the frame of the click runs no tick";

    frame();
    EXPECT_EQ(app.tickCount, 1) << "the first tick ends the frame after the click";
    EXPECT_NEAR(app.autoAdvanceTimer, 0.1591f, 1e-4f);

    // 0.1591 s at 60 frames per second: the wait rounds up to 10 frames.
    EXPECT_EQ(framesToNextTick(), 10);
    EXPECT_EQ(framesToNextTick(), 10);
}

TEST_F(TransportTest, PauseThenPlayDiscardsThePendingWait)
{
    clickPlay();
    frame();
    ASSERT_EQ(app.tickCount, 1);
    frame();

    clickPause();
    EXPECT_TRUE(cuePlayed("pause.wav"));
    float frozen = app.autoAdvanceTimer;
    EXPECT_FLOAT_EQ(frozen, timerBefore - FRAME_TIME) << "Pause leaves the timer as it was";
    EXPECT_GT(frozen, 3 * FRAME_TIME) << "a wait is still pending";
    frames(5);
    EXPECT_EQ(app.autoAdvanceTimer, frozen) << "the timer does not move while paused";
    EXPECT_EQ(app.tickCount, 1);

    clickPlay();
    EXPECT_EQ(app.autoAdvanceTimer, 0.0f);
    EXPECT_EQ(app.tickCount, 1);
    frame();
    EXPECT_EQ(app.tickCount, 2) << "the rest of the wait was dropped";
}

TEST_F(TransportTest, FullSpeedTicksInEveryFrameAndStepAddsNoSecondTick)
{
    setSpeedWithSlider(SLIDER_MAX_X);
    ASSERT_EQ(app.speed, 1.0f);
    clickPlay();
    int ticks = app.tickCount;
    for (int i = 1; i <= 12; i++) {
        frame();
        ASSERT_EQ(app.tickCount, ticks + i) << "frame " << i;
    }

    // Step in frames whose countdown fires too: still one tick per frame.
    ticks = app.tickCount;
    int from = frameNo;
    clickStep();
    EXPECT_EQ(app.tickCount, ticks + (frameNo - from));
}

TEST_F(TransportTest, StepWhilePlayingTicksThatFrameAndLeavesTheCountdown)
{
    clickPlay();
    frame();
    ASSERT_EQ(app.tickCount, 1);
    int automaticTick = frameNo + 10;  // the wait at speed 0.5
    frame();

    int ticks = app.tickCount;
    clickStep();
    ASSERT_LT(frameNo, automaticTick);
    EXPECT_EQ(app.tickCount, ticks + 1) << "the Step ticks at the end of its own frame";
    EXPECT_FLOAT_EQ(app.autoAdvanceTimer, timerBefore - FRAME_TIME) << "the countdown only went on";

    // The automatic tick comes when the untouched countdown runs out.
    EXPECT_EQ(framesToNextTick(), automaticTick - frameNo);
}

TEST_F(TransportTest, SlidingFasterCutsThePendingWaitAtOnce)
{
    setSpeedWithSlider(SLIDER_MIN_X);
    ASSERT_EQ(app.speed, 0.01f);
    clickPlay();
    frame();
    ASSERT_EQ(app.tickCount, 1);
    EXPECT_NEAR(app.autoAdvanceTimer, 0.6838f, 1e-4f);
    frames(5);

    grabSlider(SLIDER_MID_X);
    EXPECT_NEAR(app.speed, 0.505f, 1e-6f);
    // 1 − 0.505^0.25 = 0.15701, in place of the 0.58 s still pending.
    EXPECT_NEAR(app.autoAdvanceTimer, 0.1570f, 1e-4f);
    int automaticTick = frameNo + 10;
    letGo();
    EXPECT_EQ(framesToNextTick(), automaticTick - frameNo);
}

TEST_F(TransportTest, SlidingSlowerKeepsThePendingWait)
{
    clickPlay();
    frame();
    ASSERT_EQ(app.tickCount, 1);
    int automaticTick = frameNo + 10;
    frame();

    grabSlider(SLIDER_MIN_X);
    ASSERT_EQ(app.speed, 0.01f);
    EXPECT_FLOAT_EQ(app.autoAdvanceTimer, timerBefore - FRAME_TIME) << "not lengthened to 0.68 s";
    letGo();

    // The old wait ends as planned; the slower period applies after it: 42 frames.
    EXPECT_EQ(framesToNextTick(), automaticTick - frameNo);
    EXPECT_NEAR(app.autoAdvanceTimer, 0.6838f, 1e-4f);
    EXPECT_EQ(framesToNextTick(), 42);
}

TEST_F(TransportTest, TimerStaysUnsetBeforeTheFirstPlayWhateverTheSlider)
{
    EXPECT_EQ(app.autoAdvanceTimer, -1.0f);
    grabSlider(SLIDER_MAX_X);
    EXPECT_EQ(app.autoAdvanceTimer, -1.0f);
    dragSlider(SLIDER_MIN_X);
    EXPECT_EQ(app.autoAdvanceTimer, -1.0f);
    dragSlider(SLIDER_MID_X);
    EXPECT_EQ(app.autoAdvanceTimer, -1.0f);
    letGo();
    frames(30);
    EXPECT_EQ(app.autoAdvanceTimer, -1.0f);
    EXPECT_EQ(app.tickCount, 0);
}

TEST_F(TransportTest, SliderReachesMusicPitchAndOverlayOneFrameLater)
{
    frames();
    TestingClearDrawLog();
    TestingClearAudioLog();
    frames();
    EXPECT_TRUE(drewText("1.000000"));
    EXPECT_EQ(musicPitches(), std::vector<float>{1.0f});

    grabSlider(SLIDER_MAX_X);
    ASSERT_EQ(app.speed, 1.0f);
    EXPECT_EQ(musicPitches(), std::vector<float>{1.0f}) << "pitch taken before the slider moved";
    EXPECT_TRUE(drewText("1.000000"));
    EXPECT_FALSE(drewText("2.000000"));

    TestingClearDrawLog();
    TestingClearAudioLog();
    frames();
    EXPECT_EQ(musicPitches(), std::vector<float>{2.0f});
    EXPECT_TRUE(drewText("2.000000"));

    dragSlider(SLIDER_MIN_X);
    EXPECT_EQ(musicPitches(), std::vector<float>{2.0f});
    TestingClearDrawLog();
    TestingClearAudioLog();
    frames();
    EXPECT_EQ(musicPitches(), std::vector<float>{0.02f});
    EXPECT_TRUE(drewText("0.020000"));
    letGo();
}

TEST_F(TransportTest, MusicPitchIsSetBeforeTheStreamIsFed)
{
    TestingClearAudioLog();
    frames(3);
    std::vector<TestingAudioCall::Kind> music;
    for (const TestingAudioCall &c : TestingAudioLog()) {
        if (c.kind == TestingAudioCall::SET_MUSIC_PITCH || c.kind == TestingAudioCall::UPDATE_MUSIC) {
            music.push_back(c.kind);
        }
    }
    std::vector<TestingAudioCall::Kind> expected;
    for (int i = 0; i < 3; i++) {
        expected.push_back(TestingAudioCall::SET_MUSIC_PITCH);
        expected.push_back(TestingAudioCall::UPDATE_MUSIC);
    }
    EXPECT_EQ(music, expected);
}

TEST_F(TransportTest, TickLineShowsTheCountBeforeThisFramesTick)
{
    clickStep();
    EXPECT_TRUE(drewText("Tick 0"));
    EXPECT_FALSE(drewText("Tick 1"));
    EXPECT_EQ(app.tickCount, 1);

    TestingClearDrawLog();
    frames();
    EXPECT_TRUE(drewText("Tick 1"));

    clickStep();
    EXPECT_TRUE(drewText("Tick 1"));
    EXPECT_EQ(app.tickCount, 2);
}

TEST_F(TransportTest, EachButtonPlaysItsCue)
{
    for (int i = 0; i < 5; i++) {
        clickStep();
        int pitchAt = -1, playAt = -1;
        const std::vector<TestingAudioCall> &log = TestingAudioLog();
        for (int k = 0; k < (int)log.size(); k++) {
            if (!endsWith(log[k].file, "button.wav")) continue;
            if (log[k].kind == TestingAudioCall::SET_PITCH) {
                pitchAt = k;
                EXPECT_GE(log[k].value, 0.9f);
                EXPECT_LE(log[k].value, 1.0f);
            }
            if (log[k].kind == TestingAudioCall::PLAY_SOUND) playAt = k;
            EXPECT_NE(log[k].kind, TestingAudioCall::SET_PAN) << "the Step cue is not panned";
        }
        ASSERT_GE(pitchAt, 0);
        EXPECT_LT(pitchAt, playAt) << "pitch set before the cue plays";
    }

    clickPlay();
    for (const TestingAudioCall &c : TestingAudioLog()) {
        if (c.kind == TestingAudioCall::PLAY_SOUND) {
            EXPECT_TRUE(endsWith(c.file, "play.wav")) << c.file;
        }
        EXPECT_FALSE(endsWith(c.file, "play.wav") && c.kind != TestingAudioCall::PLAY_SOUND)
            << "the Play cue keeps its loaded pitch and pan";
    }

    clickPause();
    for (const TestingAudioCall &c : TestingAudioLog()) {
        if (c.kind == TestingAudioCall::PLAY_SOUND) {
            EXPECT_TRUE(endsWith(c.file, "pause.wav")) << c.file;
        }
        EXPECT_FALSE(endsWith(c.file, "pause.wav") && c.kind != TestingAudioCall::PLAY_SOUND);
    }
}

TEST_F(TransportTest, DraggedSliderHoldsThePointerUntilReleasedEvenOverPlay)
{
    const Color NORMAL_FILL = {0xC9, 0xC9, 0xC9, 255};
    // The fill of the Play button's rectangle in the latest frame.
    auto playFill = [this] {
        Color fill{};
        for (const TestingDraw &d : TestingDrawLog()) {
            if (d.kind == TestingDraw::RECT && d.x == 232 && d.y == 954 && d.w == 200 && d.h == 30) fill = d.color;
        }
        return fill;
    };
    auto isNormal = [&](Color c) {
        return c.r == NORMAL_FILL.r && c.g == NORMAL_FILL.g && c.b == NORMAL_FILL.b && c.a == NORMAL_FILL.a;
    };

    grabSlider(SLIDER_MID_X);
    // Dragged left over Play with the button held: the slider follows to its minimum,
    // Play shows neither hover nor press.
    TestingMouseMove(PLAY_X, rowMiddle());
    ASSERT_TRUE(frameUntil([this] { return app.speed == 0.01f; }));
    EXPECT_TRUE(isNormal(playFill()));
    frame();
    EXPECT_TRUE(isNormal(playFill()));

    // Released over Play: no click, in that frame or after.
    release();
    ASSERT_TRUE(frameUntil([] { return !IsMouseButtonDown(MOUSE_BUTTON_LEFT); }));
    EXPECT_FALSE(app.playing);
    EXPECT_FALSE(cuePlayed("play.wav"));
    EXPECT_TRUE(isNormal(playFill()));
    frames(3);
    EXPECT_FALSE(app.playing);
    EXPECT_EQ(app.speed, 0.01f);

    // The hold is over: Play shows the hover and takes the next click.
    TestingClearDrawLog();
    frame();
    EXPECT_FALSE(isNormal(playFill()));
    clickPlay();
    EXPECT_TRUE(cuePlayed("play.wav"));
    EXPECT_EQ(app.speed, 0.01f);
}

TEST_F(TransportTest, ControlRowFollowsTheWindowHeight)
{
    TestingSetScreenSize(1280, 800);
    ASSERT_TRUE(frameUntil([this] { return app.screenHeight == 800; }));
    bool stepButtonAt754 = false;
    for (const TestingDraw &d : TestingDrawLog()) {
        if (d.kind == TestingDraw::RECT && d.x == 16 && d.y == 754 && d.w == 200 && d.h == 30) stepButtonAt754 = true;
    }
    EXPECT_TRUE(stepButtonAt754);

    // Clicks land at the new place.
    clickStep();
    EXPECT_EQ(app.tickCount, 1);
}

TEST_F(TransportTest, ControlsStayClickableUnderAZoomedBubble)
{
    // Held Up pushes the zoom to about 2.2: bubble 2 then covers the Step button.
    TestingKeyDown(KEY_UP);
    frames(60);
    ASSERT_GT(app.currentZoom, 2.0f);

    clickStep();
    EXPECT_EQ(app.tickCount, 1);

    const std::vector<TestingDraw> &log = TestingDrawLog();
    int buttonAt = -1, coverAt = -1;
    for (int i = 0; i < (int)log.size(); i++) {
        const TestingDraw &d = log[i];
        if (d.kind == TestingDraw::RECT && d.x == 16 && d.y == 954 && d.w == 200 && d.h == 30) buttonAt = i;
        if (d.kind == TestingDraw::CIRCLE && std::hypot(d.x - STEP_X, d.y - 969) < d.w) coverAt = i;
    }
    ASSERT_GE(buttonAt, 0);
    EXPECT_GT(coverAt, buttonAt) << "the scene is drawn over the controls";
    TestingKeyUp(KEY_UP);
}

}  // namespace
