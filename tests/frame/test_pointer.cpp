// The pointer step in whole frames: selection, drag, drop, their cues and
// lines, and what the frames draw around them.
#include "frame_fixture.h"
#include "mixer.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

const Color PERSON_BLUE = {102, 163, 193, 255};
const Color SELECTED_GREEN = {114, 208, 112, 255};
const Color LABEL_GREEN = {158, 218, 165, 255};
const float RING_PIXELS = 0.75f * 161.5f;  // ring radius at zoom 0.85
const float WOBBLE_PIXELS = 3.23f;         // 0.02 of a unit at zoom 0.85
const float PI = 3.14159265f;

bool sameColor(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Where member k of n in bubble b rests at zoom 0.85 in the start-up window.
Vector2 ringPlace(int b, int k, int n)
{
    const float centersX[] = {227.5f, 652.5f, 227.5f, 652.5f};
    const float centersY[] = {287.5f, 287.5f, 712.5f, 712.5f};
    float angle = 2 * PI * (float)k / (float)n + 2 * PI / 10 * (float)b;
    return Vector2{centersX[b] + RING_PIXELS * std::cos(angle), centersY[b] + RING_PIXELS * std::sin(angle)};
}

// pan = 0.5 + 0.35 (anchor - x) / anchor, x the pointer's whole pixel
double expectedPan(float anchor, float pointerX)
{
    double x = std::floor(pointerX);
    return 0.5 + 0.35 * (anchor - x) / anchor;
}

struct Frame {
    std::string out;
    std::string err;
    std::vector<TestingDraw> draws;
    std::vector<TestingAudioCall> cues;  // everything but the music
};

// Index of the disc drawn for person id (the circle right before its label), or -1.
int discOf(const std::vector<TestingDraw> &draws, int id)
{
    const std::string label = std::to_string(id);
    int found = -1;
    for (size_t i = 2; i < draws.size(); i++) {
        const TestingDraw &d = draws[i];
        if (d.kind == TestingDraw::TEXT && d.text == label && sameColor(d.color, LABEL_GREEN) &&
            draws[i - 2].kind == TestingDraw::CIRCLE) {
            EXPECT_EQ(found, -1) << "person " << id << " drawn twice";
            found = (int)i - 2;
        }
    }
    return found;
}

int bubbleDiscOf(const std::vector<TestingDraw> &draws, int b)
{
    int seen = -1;
    for (size_t i = 0; i < draws.size(); i++) {
        const TestingDraw &d = draws[i];
        if (d.kind == TestingDraw::CIRCLE && d.color.r == 20 && d.color.g == 50 && d.color.b == 150 && ++seen == b) {
            return (int)i;
        }
    }
    return -1;
}

int lastCircle(const std::vector<TestingDraw> &draws)
{
    for (int i = (int)draws.size() - 1; i >= 0; i--) {
        if (draws[i].kind == TestingDraw::CIRCLE) return i;
    }
    return -1;
}

class Pointer : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        if (HasFatalFailure()) return;
        // Start from the settled zoom; the opening zoom-in has its own tests.
        app.currentZoom = app.targetZoom;
        frames();
    }

    Frame frame()
    {
        TestingClearDrawLog();
        TestingClearAudioLog();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        frames();
        Frame f;
        f.out = testing::internal::GetCapturedStdout();
        f.err = testing::internal::GetCapturedStderr();
        f.draws = TestingDrawLog();
        for (const TestingAudioCall &c : TestingAudioLog()) {
            if (c.file.find("music") == std::string::npos) f.cues.push_back(c);
        }
        return f;
    }

    // Runs frames until cond holds after one; returns that frame, with the
    // text and cues of the frames before it added (input reaches the program
    // a frame or two after it is queued).
    Frame frameUntil(const std::function<bool()> &cond, int limit = 4)
    {
        Frame all;
        for (int i = 0; i < limit; i++) {
            Frame f = frame();
            all.out += f.out;
            all.err += f.err;
            all.cues.insert(all.cues.end(), f.cues.begin(), f.cues.end());
            all.draws = f.draws;
            if (cond()) return all;
        }
        ADD_FAILURE() << "condition not reached in " << limit << " frames";
        return all;
    }

    // Moves the held pointer to `to` in a few steps, a frame each.
    void dragTo(Vector2 from, Vector2 to, int steps = 4)
    {
        for (int i = 1; i <= steps; i++) {
            float f = (float)i / (float)steps;
            TestingMouseMove(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f);
            frames();
        }
        frames(2);  // let the last motion arrive
    }

    void expectNear(Vector2 actual, Vector2 expected, float tolerance, const char *what)
    {
        EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
        EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    }

    void expectClickCue(const Frame &f, float lowPitch, float highPitch, float pointerX)
    {
        ASSERT_EQ(f.cues.size(), 3u);
        EXPECT_EQ(f.cues[0].kind, TestingAudioCall::SET_PITCH);
        EXPECT_EQ(f.cues[0].file, "resources/click-guy.wav");
        EXPECT_GE(f.cues[0].value, lowPitch);
        EXPECT_LE(f.cues[0].value, highPitch);
        EXPECT_EQ(f.cues[1].kind, TestingAudioCall::SET_PAN);
        EXPECT_EQ(f.cues[1].file, "resources/click-guy.wav");
        EXPECT_NEAR(f.cues[1].value, expectedPan(440, pointerX), 1e-6);
        EXPECT_EQ(f.cues[2].kind, TestingAudioCall::PLAY_SOUND);
        EXPECT_EQ(f.cues[2].file, "resources/click-guy.wav");
    }

    void expectDropCue(const Frame &f, float pitch, float pointerX)
    {
        ASSERT_EQ(f.cues.size(), 3u);
        EXPECT_EQ(f.cues[0].kind, TestingAudioCall::SET_PITCH);
        EXPECT_EQ(f.cues[0].file, "resources/drop-guy.wav");
        EXPECT_FLOAT_EQ(f.cues[0].value, pitch);
        EXPECT_EQ(f.cues[1].kind, TestingAudioCall::SET_PAN);
        EXPECT_EQ(f.cues[1].file, "resources/drop-guy.wav");
        EXPECT_NEAR(f.cues[1].value, expectedPan(440, pointerX), 1e-6);
        EXPECT_EQ(f.cues[2].kind, TestingAudioCall::PLAY_SOUND);
        EXPECT_EQ(f.cues[2].file, "resources/drop-guy.wav");
    }

    // Presses on person p and returns the frame of the press.
    Frame grab(Person *p, Vector2 offset = {0, 0})
    {
        pressAt(p->screenPosition.x + offset.x, p->screenPosition.y + offset.y);
        return frameUntil([&] { return app.dragging; });
    }
};

TEST_F(Pointer, OnePressSelectsAndStartsADragWithoutMovingThePerson)
{
    app.selectedBubble = &bubbles[2];
    Person *p = &people[0];
    Vector2 press = {p->screenPosition.x + 5, p->screenPosition.y - 3};
    Frame f = grab(p, Vector2{5, -3});

    EXPECT_EQ(f.err, "Selected Person ID: 0 \n");
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(app.selectedPerson, p);
    EXPECT_EQ(app.selectedBubble, nullptr);
    EXPECT_EQ(app.grabbedPerson, p);
    expectClickCue(f, 0.7f, 1.0f, press.x);

    // Still on its ring place, not at the pointer.
    expectNear(p->screenPosition, ringPlace(0, 0, 5), WOBBLE_PIXELS, "person at the press");
    EXPECT_GT(std::fabs(p->screenPosition.x - press.x), 4.0f);

    // Drawn last, over everything, enlarged by 18, green as the selected person.
    int disc = discOf(f.draws, 0);
    ASSERT_GE(disc, 0);
    EXPECT_EQ(disc, lastCircle(f.draws));
    const TestingDraw &d = f.draws[disc];
    EXPECT_EQ(d.x, p->screenPosition.x);
    EXPECT_EQ(d.y, p->screenPosition.y);
    EXPECT_FLOAT_EQ(d.w, 17 + 18);
    EXPECT_TRUE(sameColor(d.color, SELECTED_GREEN));
    EXPECT_GT(disc, bubbleDiscOf(f.draws, 3));
}

TEST_F(Pointer, DraggedPersonLeavesTheLayoutAndKeepsItsRadius)
{
    Person *p = &people[7];
    Vector2 press = {p->screenPosition.x - 4, p->screenPosition.y + 6};
    grab(p, Vector2{-4, 6});
    float pressRadius = p->radius;
    EXPECT_NEAR(pressRadius, 17, 1e-4);
    Vector2 offset = {p->screenPosition.x - press.x, p->screenPosition.y - press.y};

    // Without motion it stays put while its neighbours wobble on.
    Vector2 held = p->screenPosition;
    Vector2 neighbour = people[8].screenPosition;
    frames(5);
    EXPECT_EQ(p->screenPosition.x, held.x);
    EXPECT_EQ(p->screenPosition.y, held.y);
    EXPECT_TRUE(people[8].screenPosition.x != neighbour.x || people[8].screenPosition.y != neighbour.y);

    // It follows the pointer at the offset it had at the press.
    Vector2 to = {press.x + 140, press.y + 260};
    dragTo(press, to);
    expectNear(p->screenPosition, Vector2{to.x + offset.x, to.y + offset.y}, 1e-3f, "dragged person");

    // Zooming in meanwhile grows everyone else, not the dragged person.
    TestingKeyDown(KEY_UP);
    frames(10);
    Frame f = frame();
    EXPECT_GT(people[8].radius, 20.0f);
    EXPECT_GT(bubbles[0].radius, 210.0f);
    EXPECT_EQ(p->radius, pressRadius);
    int disc = discOf(f.draws, 7);
    ASSERT_GE(disc, 0);
    EXPECT_EQ(disc, lastCircle(f.draws));
    EXPECT_FLOAT_EQ(f.draws[disc].w, pressRadius + 18);
    expectNear(p->screenPosition, Vector2{to.x + offset.x, to.y + offset.y}, 1e-3f, "after zooming");
    TestingKeyUp(KEY_UP);
}

TEST_F(Pointer, DropOnAnotherBubbleMovesThePersonWithTheDropCue)
{
    Person *p = &people[0];
    Vector2 press = p->screenPosition;
    grab(p);
    Vector2 to = {bubbles[1].center.x + 10, bubbles[1].center.y + 20};  // bubble 1's empty middle
    dragTo(press, to);
    Vector2 released = p->screenPosition;

    release();
    Frame f = frameUntil([&] { return !app.dragging; });
    EXPECT_EQ(f.out, "removing 0 from bub 0 with id 0\nadding 0 to bub 1 in slot 5\n");
    EXPECT_EQ(f.err, "");
    expectDropCue(f, 1.02f, to.x);  // 0.72 + 6 / 20
    EXPECT_EQ(bubbles[0].members[0], -1);
    EXPECT_EQ(bubbles[1].members[5], 0);
    EXPECT_EQ(app.selectedPerson, p);  // a drop leaves the selection alone

    // In the drop frame: where it was released, radius + 8, among bubble 1's members.
    int disc = discOf(f.draws, 0);
    ASSERT_GE(disc, 0);
    EXPECT_EQ(f.draws[disc].x, released.x);
    EXPECT_EQ(f.draws[disc].y, released.y);
    EXPECT_FLOAT_EQ(f.draws[disc].w, 17 + 8);
    EXPECT_GT(disc, bubbleDiscOf(f.draws, 1));
    EXPECT_LT(disc, bubbleDiscOf(f.draws, 2));

    // From the next frame on: sixth of six on bubble 1's ring; bubble 0 re-spaced for four.
    Frame next = frame();
    expectNear(p->screenPosition, ringPlace(1, 5, 6), WOBBLE_PIXELS, "dropped person");
    expectNear(people[1].screenPosition, ringPlace(0, 0, 4), WOBBLE_PIXELS, "first of bubble 0");
    expectNear(people[3].screenPosition, ringPlace(0, 2, 4), WOBBLE_PIXELS, "third of bubble 0");
    EXPECT_EQ(app.grabbedPerson, nullptr);
    disc = discOf(next.draws, 0);
    ASSERT_GE(disc, 0);
    EXPECT_NEAR(next.draws[disc].w, 17, 1e-4);
    EXPECT_TRUE(next.cues.empty());

    // The fuller the bubble, the higher the cue: a seventh member.
    Person *q = &people[1];
    press = q->screenPosition;
    grab(q);
    to = {bubbles[1].center.x - 15, bubbles[1].center.y};
    dragTo(press, to);
    release();
    f = frameUntil([&] { return !app.dragging; });
    EXPECT_EQ(f.out, "removing 1 from bub 0 with id 1\nadding 1 to bub 1 in slot 6\n");
    expectDropCue(f, 1.07f, to.x);
    EXPECT_EQ(getBubblePopulation(&bubbles[1]), 7);
    EXPECT_EQ(getBubblePopulation(&bubbles[0]), 3);
}

TEST_F(Pointer, ReleaseOutsideEveryBubbleChangesNothing)
{
    Person *p = &people[12];  // bubble 2, third of five
    int before[BUBBLE_COUNT][BUBBLE_CAPACITY];
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        for (int s = 0; s < BUBBLE_CAPACITY; s++) before[b][s] = bubbles[b].members[s];
    }
    Vector2 press = p->screenPosition;
    grab(p);
    dragTo(press, Vector2{440, 500});  // 300 pixels from every centre
    Vector2 released = p->screenPosition;

    release();
    Frame f = frameUntil([&] { return !app.dragging; });
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.err, "");
    EXPECT_TRUE(f.cues.empty());
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        for (int s = 0; s < BUBBLE_CAPACITY; s++) EXPECT_EQ(bubbles[b].members[s], before[b][s]);
    }
    // Drawn once more where released, among its own bubble's members.
    int disc = discOf(f.draws, 12);
    ASSERT_GE(disc, 0);
    EXPECT_EQ(f.draws[disc].x, released.x);
    EXPECT_EQ(f.draws[disc].y, released.y);
    EXPECT_FLOAT_EQ(f.draws[disc].w, 25);
    EXPECT_GT(disc, bubbleDiscOf(f.draws, 2));
    EXPECT_LT(disc, bubbleDiscOf(f.draws, 3));

    // Back on its slot at once in the next frame.
    frame();
    expectNear(p->screenPosition, ringPlace(2, 2, 5), WOBBLE_PIXELS, "returned person");
}

TEST_F(Pointer, PlainClickRerunsTheMembershipCallsWithoutADropCue)
{
    // A click on a person whose bubble has no earlier free slot: same slot.
    Person *p = &people[0];
    grab(p);
    release();
    Frame f = frameUntil([&] { return !app.dragging; });
    EXPECT_EQ(f.out, "removing 0 from bub 0 with id 0\nadding 0 to bub 0 in slot 0\n");
    EXPECT_EQ(f.err, "");
    EXPECT_TRUE(f.cues.empty());

    // Free bubble 1's slot 1, then click the member in slot 3: it moves up
    // to slot 1, ahead of the member in slot 2.
    testing::internal::CaptureStdout();
    removePersonFromAnyBubbleById(6);
    addPersonToBubble(3, 6);
    testing::internal::GetCapturedStdout();
    frames(2);
    Person *q = &people[8];
    grab(q);
    release();
    f = frameUntil([&] { return !app.dragging; });
    EXPECT_EQ(f.out, "removing 3 from bub 1 with id 8\nadding 8 to bub 1 in slot 1\n");
    EXPECT_TRUE(f.cues.empty());
    const int expected[] = {5, 8, 7, -1, 9};
    for (int s = 0; s < 5; s++) EXPECT_EQ(bubbles[1].members[s], expected[s]) << "slot " << s;

    frame();
    expectNear(q->screenPosition, ringPlace(1, 1, 4), WOBBLE_PIXELS, "moved-up member");
    expectNear(people[7].screenPosition, ringPlace(1, 2, 4), WOBBLE_PIXELS, "member passed");
}

TEST_F(Pointer, ReleaseAndNewPressInOnePollDropFirstAndPressInTheNextFrame)
{
    // Person 10 (bubble 2) dragged onto person 5, first on bubble 1's ring, which the
    // hit test finds first and whose place the re-spacing for six leaves as it is.
    Person *p = &people[10];
    Person *under = &people[5];
    grab(p);
    Vector2 to = under->screenPosition;
    dragTo(p->screenPosition, to);
    ASSERT_EQ(getPersonAtPosition(to), under);

    // Let go and press again before the next frame.
    release();
    TestingMouseButtonDown(MOUSE_BUTTON_LEFT);
    Frame f = frameUntil([&] { return !app.dragging; });
    EXPECT_EQ(f.out, "removing 0 from bub 2 with id 10\nadding 10 to bub 1 in slot 5\n");
    EXPECT_EQ(f.err, "");  // the drop frame selects nothing
    expectDropCue(f, 1.02f, to.x);  // 0.72 + 6 / 20
    EXPECT_EQ(app.selectedPerson, p);

    // The next frame: the press, on the person now under the pointer; p is back on its ring.
    f = frame();
    EXPECT_EQ(f.err, "Selected Person ID: 5 \n");
    EXPECT_TRUE(app.dragging);
    EXPECT_EQ(app.selectedPerson, under);
    EXPECT_EQ(app.grabbedPerson, under);
    expectNear(p->screenPosition, ringPlace(1, 5, 6), WOBBLE_PIXELS, "dropped person");

    // Drawn dragged and selected: only person 5 is green.
    for (int id = 0; id < PEOPLE_COUNT; id++) {
        int disc = discOf(f.draws, id);
        ASSERT_GE(disc, 0) << id;
        EXPECT_TRUE(sameColor(f.draws[disc].color, id == 5 ? SELECTED_GREEN : PERSON_BLUE)) << id;
    }
    release();
    frameUntil([&] { return !app.dragging; });
}

TEST_F(Pointer, PersonDragReleasedOverPlayStartsPlaying)
{
    // Buttons react to any release over them; the drop lands outside every bubble.
    Person *p = &people[10];
    grab(p);
    Vector2 play = {232 + 100, 954 + 15};
    dragTo(p->screenPosition, play);
    ASSERT_FALSE(app.playing);
    ASSERT_EQ(getBubbleAtPosition(play), nullptr);
    release();
    Frame f = frameUntil([&] { return !app.dragging; });
    EXPECT_TRUE(app.playing);
    EXPECT_EQ(f.out, "");
    ASSERT_EQ(f.cues.size(), 1u);
    EXPECT_EQ(f.cues[0].kind, TestingAudioCall::PLAY_SOUND);
    EXPECT_EQ(f.cues[0].file, "resources/play.wav");
}

TEST_F(Pointer, PressOnABubblesEmptyAreaSelectsItAndStartsNoDrag)
{
    app.selectedPerson = &people[3];
    Vector2 at = bubbles[2].center;
    pressAt(at.x, at.y);
    Frame f = frameUntil([&] { return app.selectedBubble != nullptr; });
    EXPECT_EQ(app.selectedBubble, &bubbles[2]);
    EXPECT_EQ(app.selectedPerson, nullptr);
    EXPECT_EQ(f.err, "Selected Bubble ID: 2 \n");
    expectClickCue(f, 0.3f, 0.4f, at.x);
    EXPECT_FALSE(app.dragging);
    EXPECT_EQ(app.grabbedPerson, nullptr);

    // Bubble 2 drawn opaque-ish, the others translucent.
    EXPECT_EQ(f.draws[bubbleDiscOf(f.draws, 2)].color.a, 230);
    EXPECT_EQ(f.draws[bubbleDiscOf(f.draws, 1)].color.a, 128);

    // Moving onto a person with the button still held starts no drag: it is only hovered.
    Person *p = &people[10];
    TestingMouseMove(p->screenPosition.x, p->screenPosition.y);
    f = frameUntil([&] { return app.grabbedPerson == p; });
    EXPECT_FALSE(app.dragging);
    int disc = discOf(f.draws, 10);
    ASSERT_GE(disc, 0);
    EXPECT_FLOAT_EQ(f.draws[disc].w, 25);
    release();
    f = frame();
    f.out += frame().out;
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(app.selectedBubble, &bubbles[2]);
}

TEST_F(Pointer, PressOnTheBackgroundChangesNothing)
{
    app.selectedPerson = &people[4];
    pressAt(440, 500);
    Frame f;
    for (int i = 0; i < 3; i++) {
        Frame g = frame();
        f.out += g.out;
        f.err += g.err;
        f.cues.insert(f.cues.end(), g.cues.begin(), g.cues.end());
    }
    EXPECT_TRUE(IsMouseButtonDown(MOUSE_BUTTON_LEFT));  // the press did arrive
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.err, "");
    EXPECT_TRUE(f.cues.empty());
    EXPECT_EQ(app.selectedPerson, &people[4]);
    EXPECT_EQ(app.selectedBubble, nullptr);
    EXPECT_FALSE(app.dragging);
}

TEST_F(Pointer, HoveredPersonIsEnlargedBy8AndTheSelectedOneIsGreen)
{
    app.selectedPerson = &people[13];
    Person *p = &people[13];
    TestingMouseMove(p->screenPosition.x + 3, p->screenPosition.y);
    Frame f = frameUntil([&] { return app.grabbedPerson == p; });
    EXPECT_FALSE(app.dragging);
    for (int id = 0; id < PEOPLE_COUNT; id++) {
        int disc = discOf(f.draws, id);
        ASSERT_GE(disc, 0) << id;
        EXPECT_NEAR(f.draws[disc].w, id == 13 ? 25 : 17, 1e-4) << id;
        EXPECT_TRUE(sameColor(f.draws[disc].color, id == 13 ? SELECTED_GREEN : PERSON_BLUE)) << id;
    }
    EXPECT_TRUE(f.cues.empty());

    TestingMouseMove(440, 500);
    f = frameUntil([&] { return app.grabbedPerson == nullptr; });
    int disc = discOf(f.draws, 13);
    ASSERT_GE(disc, 0);
    EXPECT_NEAR(f.draws[disc].w, 17, 1e-4);
    EXPECT_TRUE(sameColor(f.draws[disc].color, SELECTED_GREEN));
}

TEST_F(Pointer, AtZoomZeroOrBelowNothingCanBeHit)
{
    Person *p = &people[0];
    grab(p);
    ASSERT_TRUE(app.dragging);

    // Down held with the person still dragged, until the layout's radii are negative.
    TestingKeyDown(KEY_DOWN);
    frameUntil([] { return bubbles[0].radius < 0; }, 80);
    release();
    Frame f = frameUntil([&] { return !app.dragging; });
    EXPECT_LT(bubbles[0].radius, 0);
    EXPECT_EQ(f.out, "");
    EXPECT_TRUE(f.cues.empty());
    EXPECT_EQ(bubbles[0].members[0], 0);

    // Next frame it is laid out again like its bubble-mates.
    frame();
    EXPECT_EQ(p->radius, people[1].radius);
    EXPECT_LT(p->radius, 0);
    float unit = bubbles[0].radius - p->radius;  // negative: the ring is mirrored too
    expectNear(p->screenPosition, Vector2{bubbles[0].center.x + 0.75f * unit, bubbles[0].center.y},
               std::fabs(0.02f * unit) + 1e-3f, "person back on its slot");

    // Presses on every bubble centre and every person select nothing.
    std::vector<Vector2> points;
    for (int b = 0; b < BUBBLE_COUNT; b++) points.push_back(bubbles[b].center);
    for (int i = 0; i < PEOPLE_COUNT; i += 3) points.push_back(people[i].screenPosition);
    std::string err;
    for (Vector2 at : points) {
        pressAt(at.x, at.y);
        err += frame().err;
        err += frame().err;
        EXPECT_FALSE(app.dragging);
        release();
        err += frame().err;
        err += frame().err;
    }
    EXPECT_EQ(err, "");
    EXPECT_EQ(app.selectedPerson, p);
    EXPECT_EQ(app.selectedBubble, nullptr);
    TestingKeyUp(KEY_DOWN);
}

TEST_F(Pointer, CuesArePannedByThePointerAroundTheSceneCentre)
{
    // At the anchor: a scene 800 high lets bubbles 0 and 1 overlap on x = 440.
    TestingSetScreenSize(1280, 800);
    frameUntil([&] { return app.screenHeight == 800; });
    frame();
    ASSERT_EQ(getPersonAtPosition(Vector2{440, 230}), nullptr);
    pressAt(440, 230);
    Frame f = frameUntil([&] { return app.selectedBubble != nullptr; });
    EXPECT_EQ(app.selectedBubble, &bubbles[0]);  // the lower index of the two
    ASSERT_EQ(f.cues.size(), 3u);
    EXPECT_EQ(f.cues[1].value, 0.5f);
    release();

    // Zoomed in until bubbles reach both edges of the window.
    TestingSetScreenSize(1280, 1000);
    TestingKeyDown(KEY_UP);
    frameUntil([] { return bubbles[1].radius > 420; }, 200);
    app.selectedBubble = nullptr;

    // Left edge: 0.85.
    pressAt(0, 10);
    f = frameUntil([&] { return app.selectedBubble != nullptr || app.selectedPerson != nullptr; });
    ASSERT_EQ(f.cues.size(), 3u);
    EXPECT_EQ(f.cues[1].kind, TestingAudioCall::SET_PAN);
    EXPECT_FLOAT_EQ(f.cues[1].value, 0.85f);
    release();
    frames(2);

    // Far right, under the panel: below 0, which the mixer plays fully on the right.
    app.selectedBubble = nullptr;
    app.selectedPerson = nullptr;
    pressAt(1279, 10);
    f = frameUntil([&] { return app.selectedBubble != nullptr || app.selectedPerson != nullptr; });
    ASSERT_EQ(f.cues.size(), 3u);
    EXPECT_EQ(f.cues[1].kind, TestingAudioCall::SET_PAN);
    EXPECT_NEAR(f.cues[1].value, 0.5 - 0.35 * 839.0 / 440.0, 1e-6);  // -0.1674
    float left = -1, right = -1;
    panGains(f.cues[1].value, &left, &right);
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 1.0f);
    TestingKeyUp(KEY_UP);
}

}  // namespace
