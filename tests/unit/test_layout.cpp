// Per-frame layout (wobble, bubble and person geometry) and the two hit tests.
// The people and bubbles tables are shared by every test in this binary, so
// each test lays them out in full before it starts.
#include "bubble.h"
#include "main.h"
#include "person.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const Vector2 START_CENTER = {440, 500};
const Vector2 START_SIZE = {880, 1000};

// Every person in no bubble, at rest at its bubble's centre, with geometry
// that a test can recognise if the layout leaves it alone.
void clearScene()
{
    for (int i = 0; i < PEOPLE_COUNT; i++) {
        people[i] = Person{};
        people[i].id = i;
        people[i].screenPosition = Vector2{-1000, -1000};
        people[i].radius = -77;
    }
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        bubbles[b] = Bubble{};
        bubbles[b].id = b;
        for (int s = 0; s < BUBBLE_CAPACITY; s++) {
            bubbles[b].members[s] = -1;
        }
    }
}

// Five a piece in slots 0-4, as generation leaves them.
void fiveAPiece()
{
    clearScene();
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        for (int s = 0; s < 5; s++) {
            bubbles[b].members[s] = 5 * b + s;
        }
    }
}

void layOut(Vector2 center, Vector2 size, float zoom, Person *excluded = nullptr)
{
    updateCoordinatesAndRadii(center, size, bubbles, zoom, excluded);
}

struct LayoutCase {
    const char *name;
    Vector2 center;
    Vector2 size;
    float zoom;
    Vector2 bubbleCenters[BUBBLE_COUNT];
    float bubbleRadius;
    float personRadius;
    Vector2 ringMember;  // bubble 0's member at relative (0.75, 0)
};

const LayoutCase LAYOUT_CASES[] = {
    {"StartUpWindowAtTargetZoom", START_CENTER, START_SIZE, 0.85f,
     {{227.5f, 287.5f}, {652.5f, 287.5f}, {227.5f, 712.5f}, {652.5f, 712.5f}}, 178.5f, 17, {348.625f, 287.5f}},
    {"OpeningZoom", START_CENTER, START_SIZE, 0.4f, {{340, 400}, {540, 400}, {340, 600}, {540, 600}}, 84, 8, {397, 400}},
    {"ZoomZeroCollapsesOntoTheCentre", START_CENTER, START_SIZE, 0.0f,
     {{440, 500}, {440, 500}, {440, 500}, {440, 500}}, 0, 0, {440, 500}},
    // Mirrored through the scene centre: bubble 0 bottom-right.
    {"NegativeZoomMirrors", START_CENTER, START_SIZE, -0.85f,
     {{652.5f, 712.5f}, {227.5f, 712.5f}, {652.5f, 287.5f}, {227.5f, 287.5f}}, -178.5f, -17, {531.375f, 712.5f}},
    // The width moves only the arrangement's centre.
    {"WiderSceneMovesOnlyTheCentre", {600, 500}, {1200, 1000}, 0.85f,
     {{387.5f, 287.5f}, {812.5f, 287.5f}, {387.5f, 712.5f}, {812.5f, 712.5f}}, 178.5f, 17, {508.625f, 287.5f}},
    // The spacing follows the height, the radii do not: 340 apart, overlapping by 17.
    {"LowSceneOverlaps", {440, 400}, {880, 800}, 0.85f, {{270, 230}, {610, 230}, {270, 570}, {610, 570}}, 178.5f, 17,
     {391.125f, 230}},
};

class LayoutFigures : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutFigures, BubblesAndMembersFollowZoomAndSceneHeight)
{
    const LayoutCase &c = GetParam();
    clearScene();
    bubbles[0].members[0] = 0;
    people[0].position = Vector2{0.75f, 0};
    // A member in a later slot after gaps, at the centre of bubble 3.
    bubbles[3].members[13] = 7;
    // Bubble 1 and 2 stay empty; person 9 is in no bubble.

    layOut(c.center, c.size, c.zoom);

    for (int b = 0; b < BUBBLE_COUNT; b++) {
        SCOPED_TRACE(b);
        EXPECT_NEAR(bubbles[b].center.x, c.bubbleCenters[b].x, 1e-4);
        EXPECT_NEAR(bubbles[b].center.y, c.bubbleCenters[b].y, 1e-4);
        EXPECT_NEAR(bubbles[b].radius, c.bubbleRadius, 1e-4);
    }
    EXPECT_NEAR(people[0].screenPosition.x, c.ringMember.x, 1e-4);
    EXPECT_NEAR(people[0].screenPosition.y, c.ringMember.y, 1e-4);
    EXPECT_NEAR(people[0].radius, c.personRadius, 1e-5);
    EXPECT_NEAR(people[7].screenPosition.x, c.bubbleCenters[3].x, 1e-4);
    EXPECT_NEAR(people[7].screenPosition.y, c.bubbleCenters[3].y, 1e-4);
    EXPECT_NEAR(people[7].radius, c.personRadius, 1e-5);
    // Not a member: the layout does not know it.
    EXPECT_EQ(people[9].screenPosition.x, -1000);
    EXPECT_EQ(people[9].radius, -77);
}

INSTANTIATE_TEST_SUITE_P(Scene, LayoutFigures, testing::ValuesIn(LAYOUT_CASES),
                         [](const testing::TestParamInfo<LayoutCase> &info) { return std::string(info.param.name); });

TEST(Layout, MemberAtRelativeDistanceOneTouchesTheRimFromInside)
{
    clearScene();
    bubbles[2].members[0] = 4;
    people[4].position = Vector2{0, -1};
    layOut(START_CENTER, START_SIZE, 0.85f);
    // 712.5 - (178.5 - 17): the disc's top edge lies on the bubble's top edge.
    EXPECT_NEAR(people[4].screenPosition.x, 227.5f, 1e-4);
    EXPECT_NEAR(people[4].screenPosition.y, 551, 1e-4);
    EXPECT_NEAR(people[4].screenPosition.y - people[4].radius, bubbles[2].center.y - bubbles[2].radius, 1e-4);
}

TEST(Layout, ExcludedPersonKeepsItsGeometryOthersArePlaced)
{
    fiveAPiece();
    for (int i = 0; i < PEOPLE_COUNT; i++) {
        people[i].position = Vector2{0.75f, 0};
    }
    Person *dragged = &people[6];
    dragged->screenPosition = Vector2{1234.5f, 17.25f};
    dragged->radius = 8;  // from a frame at another zoom

    layOut(START_CENTER, START_SIZE, 0.85f, dragged);

    EXPECT_EQ(dragged->screenPosition.x, 1234.5f);
    EXPECT_EQ(dragged->screenPosition.y, 17.25f);
    EXPECT_EQ(dragged->radius, 8);
    // Its bubble-mates are placed as usual.
    EXPECT_NEAR(people[5].screenPosition.x, 773.625f, 1e-4);
    EXPECT_NEAR(people[7].screenPosition.y, 287.5f, 1e-4);
    EXPECT_NEAR(people[7].radius, 17, 1e-5);

    // Without an exclusion everyone is placed.
    layOut(START_CENTER, START_SIZE, 0.85f);
    EXPECT_NEAR(dragged->screenPosition.x, 773.625f, 1e-4);
    EXPECT_NEAR(dragged->radius, 17, 1e-5);
}

TEST(Wobble, OffsetsFromTheClockAndThePhases)
{
    clearScene();
    for (int i = 0; i < PEOPLE_COUNT; i++) {
        people[i].restPosition = Vector2{0.1f * (float)i, -0.75f};
    }
    people[3].wobblePhaseX = 1;
    people[3].wobblePhaseY = 2;

    wobblePeople(0.0f);
    // Phases 0: cos 0 and sin 0.
    EXPECT_FLOAT_EQ(people[0].position.x, 0.02f);
    EXPECT_FLOAT_EQ(people[0].position.y, -0.75f);
    EXPECT_FLOAT_EQ(people[19].position.x, 1.9f + 0.02f);

    wobblePeople(0.5f);
    // 0.02 cos 1.5 = 0.0014147, 0.02 sin 2.5 = 0.0119694
    EXPECT_NEAR(people[3].position.x - 0.3f, 0.0014147, 1e-6);
    EXPECT_NEAR(people[3].position.y + 0.75f, 0.0119694, 1e-6);

    // A quarter turn later: the x offset is gone, y is at its peak.
    wobblePeople(1.5707964f);
    EXPECT_NEAR(people[0].position.x, 0, 1e-7);
    EXPECT_FLOAT_EQ(people[0].position.y, -0.75f + 0.02f);
}

TEST(Wobble, StaysWithinTheSquareAndNeverAccumulates)
{
    fiveAPiece();
    for (int i = 0; i < PEOPLE_COUNT; i++) {
        float angle = 1.2566371f * (float)(i % 5);
        people[i].restPosition = Vector2{0.75f * std::cos(angle), 0.75f * std::sin(angle)};
        people[i].wobblePhaseX = 0.37f * (float)i;
        people[i].wobblePhaseY = 6.2f - 0.29f * (float)i;
    }
    // Rest places in pixels, at zoom 0.85 (one unit is 161.5 px).
    Vector2 restPixels[PEOPLE_COUNT];
    for (int i = 0; i < PEOPLE_COUNT; i++) {
        people[i].position = people[i].restPosition;
    }
    layOut(START_CENTER, START_SIZE, 0.85f);
    for (int i = 0; i < PEOPLE_COUNT; i++) {
        restPixels[i] = people[i].screenPosition;
    }

    float largestX = 0, largestY = 0;
    for (int step = 0; step < 2000; step++) {
        float t = 0.0113f * (float)step + 50.0f * (float)(step % 3);
        wobblePeople(t);
        layOut(START_CENTER, START_SIZE, 0.85f);
        for (int i = 0; i < PEOPLE_COUNT; i++) {
            float dx = std::fabs(people[i].position.x - people[i].restPosition.x);
            float dy = std::fabs(people[i].position.y - people[i].restPosition.y);
            ASSERT_LE(dx, 0.02f + 1e-6f) << "person " << i << " at " << t;
            ASSERT_LE(dy, 0.02f + 1e-6f) << "person " << i << " at " << t;
            ASSERT_LE(std::fabs(people[i].screenPosition.x - restPixels[i].x), 3.2301f);
            ASSERT_LE(std::fabs(people[i].screenPosition.y - restPixels[i].y), 3.2301f);
            largestX = std::fmax(largestX, dx);
            largestY = std::fmax(largestY, dy);
        }
    }
    // The bound is reached, not merely respected.
    EXPECT_GT(largestX, 0.0199f);
    EXPECT_GT(largestY, 0.0199f);

    // The same clock twice gives the same place: nothing builds up.
    wobblePeople(12.5f);
    Vector2 first = people[11].position;
    wobblePeople(12.5f);
    wobblePeople(12.5f);
    EXPECT_EQ(people[11].position.x, first.x);
    EXPECT_EQ(people[11].position.y, first.y);
}

// ---- hit tests ----

TEST(HitTest, PointExactlyOnARimIsOutside)
{
    clearScene();
    bubbles[0].members[0] = 0;
    people[0].position = Vector2{0.75f, 0};
    layOut(START_CENTER, START_SIZE, 0.85f);

    // Bubble 0: centre (227.5, 287.5), radius 178.5.
    EXPECT_EQ(getBubbleAtPosition(Vector2{406, 287.5f}), nullptr);
    EXPECT_EQ(getBubbleAtPosition(Vector2{405.9f, 287.5f}), &bubbles[0]);
    EXPECT_EQ(getBubbleAtPosition(Vector2{227.5f, 109}), nullptr);
    // Person 0: centre (348.625, 287.5), radius 17.
    EXPECT_EQ(getPersonAtPosition(Vector2{365.625f, 287.5f}), nullptr);
    EXPECT_EQ(getBubbleAtPosition(Vector2{365.625f, 287.5f}), &bubbles[0]);
    EXPECT_EQ(getPersonAtPosition(Vector2{365.5f, 287.5f}), &people[0]);
    EXPECT_EQ(getPersonAtPosition(Vector2{348.625f, 270.5f}), nullptr);

    // Off the axes: a 3-4-5 triangle puts the point exactly on the rim.
    bubbles[1].center = Vector2{1000, 100};
    bubbles[1].radius = 50;
    EXPECT_EQ(getBubbleAtPosition(Vector2{1030, 140}), nullptr);
    EXPECT_EQ(getBubbleAtPosition(Vector2{1030, 139.9f}), &bubbles[1]);
    people[0].screenPosition = Vector2{1000, 500};
    people[0].radius = 10;
    EXPECT_EQ(getPersonAtPosition(Vector2{994, 492}), nullptr);
    EXPECT_EQ(getPersonAtPosition(Vector2{994, 492.1f}), &people[0]);
}

struct BubblePoint {
    Vector2 point;
    int bubble;  // -1: none
};

TEST(HitTest, OverlappingBubblesGoToTheLowerIndexAndGapsToNone)
{
    fiveAPiece();
    // Scene height 800: centres (270, 230), (610, 230), (270, 570), (610, 570), 340 apart.
    layOut(Vector2{440, 400}, Vector2{880, 800}, 0.85f);
    const BubblePoint cases[] = {
        {{440, 230}, 0},  // 0 and 1
        {{270, 400}, 0},  // 0 and 2
        {{610, 400}, 1},  // 1 and 3
        {{440, 570}, 2},  // 2 and 3
        {{430, 230}, 0},  // 0 alone
        {{450, 230}, 1},  // 1 alone
        {{440, 400}, -1}, // the middle: 240 from every centre
        {{20, 20}, -1},
    };
    for (const BubblePoint &c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y);
        EXPECT_EQ(getBubbleAtPosition(c.point), c.bubble < 0 ? nullptr : &bubbles[c.bubble]);
    }

    // At the start-up height they stand apart: the middle and the gaps are empty.
    layOut(START_CENTER, START_SIZE, 0.85f);
    EXPECT_EQ(getBubbleAtPosition(Vector2{440, 500}), nullptr);
    EXPECT_EQ(getBubbleAtPosition(Vector2{440, 287.5f}), nullptr);
    EXPECT_EQ(getPersonAtPosition(Vector2{440, 500}), nullptr);
    EXPECT_EQ(getPersonAtPosition(Vector2{440, 287.5f}), nullptr);
}

TEST(HitTest, OverlappingPeopleGoToTheLowerBubbleThenTheLowerSlot)
{
    clearScene();
    // Person 12 in bubble 1 slot 7 and person 3 in bubble 2 slot 3, on the same spot.
    bubbles[1].members[7] = 12;
    bubbles[2].members[3] = 3;
    people[12].screenPosition = people[3].screenPosition = Vector2{500, 500};
    people[12].radius = people[3].radius = 10;
    EXPECT_EQ(getPersonAtPosition(Vector2{503, 498}), &people[12]);

    // Within one bubble the lower slot wins, whatever the ids.
    bubbles[3].members[2] = 19;
    bubbles[3].members[5] = 4;
    people[19].screenPosition = Vector2{700, 700};
    people[4].screenPosition = Vector2{705, 700};
    people[19].radius = people[4].radius = 10;
    EXPECT_EQ(getPersonAtPosition(Vector2{703, 700}), &people[19]);
    // Only the later one reaches this far.
    EXPECT_EQ(getPersonAtPosition(Vector2{712, 700}), &people[4]);

    // A person in no bubble is never found.
    people[0].screenPosition = Vector2{100, 100};
    people[0].radius = 10;
    EXPECT_EQ(getPersonAtPosition(Vector2{100, 100}), nullptr);
}

TEST(HitTest, NothingIsHitWhenRadiiAreZeroOrNegative)
{
    fiveAPiece();
    for (int i = 0; i < PEOPLE_COUNT; i++) {
        people[i].position = Vector2{0.75f, 0};
    }
    layOut(START_CENTER, START_SIZE, 0.0f);
    EXPECT_EQ(getBubbleAtPosition(Vector2{440, 500}), nullptr);
    EXPECT_EQ(getPersonAtPosition(Vector2{440, 500}), nullptr);

    layOut(START_CENTER, START_SIZE, -0.85f);
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        EXPECT_EQ(getBubbleAtPosition(bubbles[b].center), nullptr);
    }
    for (int i = 0; i < PEOPLE_COUNT; i++) {
        EXPECT_EQ(getPersonAtPosition(people[i].screenPosition), nullptr);
    }
}

}  // namespace
