// What drawScene hands to the renderer: order, colours, radii and labels.
#include "debug_text.h"
#include "frame_fixture.h"

#include <string>
#include <vector>

namespace {

struct Expected {
    float x, y, radius;
    Color color;
    int id;  // -1 for a bubble
};

bool sameColor(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

class SceneDrawing : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        if (HasFatalFailure()) return;
        app.currentZoom = app.targetZoom;
        frames();
        TestingClearDrawLog();
    }

    // Each bubble is one circle; each person a circle, the label's shadow, the label.
    void expectDrawn(const std::vector<Expected> &expected)
    {
        const std::vector<TestingDraw> &log = TestingDrawLog();
        size_t i = 0;
        for (const Expected &e : expected) {
            SCOPED_TRACE(testing::Message() << "id " << e.id << " at draw " << i);
            ASSERT_LT(i, log.size());
            const TestingDraw &disc = log[i++];
            EXPECT_EQ(disc.kind, TestingDraw::CIRCLE);
            EXPECT_EQ(disc.x, e.x);
            EXPECT_EQ(disc.y, e.y);
            EXPECT_FLOAT_EQ(disc.w, e.radius);
            EXPECT_TRUE(sameColor(disc.color, e.color));
            if (e.id < 0) continue;
            ASSERT_LT(i + 1, log.size());
            const TestingDraw &shadow = log[i++];
            const TestingDraw &label = log[i++];
            EXPECT_EQ(shadow.kind, TestingDraw::TEXT);
            EXPECT_EQ(shadow.text, std::to_string(e.id));
            EXPECT_TRUE(sameColor(shadow.color, Color{0, 0, 0, 255}));
            EXPECT_EQ(label.kind, TestingDraw::TEXT);
            EXPECT_EQ(label.text, std::to_string(e.id));
            EXPECT_EQ(label.x, e.x - 8);
            EXPECT_EQ(label.y, e.y - 11);
            EXPECT_EQ(label.size, 26);
            EXPECT_TRUE(sameColor(label.color, Color{158, 218, 165, 255}));
            EXPECT_FALSE(label.fallbackFont);
        }
        EXPECT_EQ(i, log.size());
    }

    Expected bubbleDisc(int b, unsigned char alpha)
    {
        return Expected{(float)(int)bubbles[b].center.x, (float)(int)bubbles[b].center.y, bubbles[b].radius,
                        Color{20, 50, 150, alpha}, -1};
    }

    Expected personDisc(int id, float extra, bool selected)
    {
        const Person &p = people[id];
        return Expected{p.screenPosition.x, p.screenPosition.y, p.radius + extra,
                        selected ? Color{114, 208, 112, 255} : Color{102, 163, 193, 255}, id};
    }
};

TEST_F(SceneDrawing, BubblesThenTheirMembersBackToFront)
{
    // Bubble 1's slots out of id order, to tell slot order from id order.
    bubbles[1].members[0] = 9;
    bubbles[1].members[4] = 5;
    drawScene(bubbles, &bubbles[2], &people[3], 7, false);

    std::vector<Expected> expected;
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        expected.push_back(bubbleDisc(b, b == 2 ? 230 : 128));
        for (int s = 0; s < 5; s++) {
            int id = bubbles[b].members[s];
            expected.push_back(personDisc(id, id == 3 ? 8 : 0, id == 7));
        }
    }
    expectDrawn(expected);
}

TEST_F(SceneDrawing, DraggedPersonComesLastEnlargedBy18)
{
    drawScene(bubbles, nullptr, &people[3], -1, true);
    std::vector<Expected> expected;
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        expected.push_back(bubbleDisc(b, 128));
        for (int s = 0; s < 5; s++) {
            if (bubbles[b].members[s] != 3) expected.push_back(personDisc(bubbles[b].members[s], 0, false));
        }
    }
    expected.push_back(personDisc(3, 18, false));
    expectDrawn(expected);
}

TEST_F(SceneDrawing, EmptyBubbleIsItsDiscAloneAndCentresTruncateTowardZero)
{
    for (int s = 0; s < BUBBLE_CAPACITY; s++) bubbles[3].members[s] = -1;
    bubbles[0].center = Vector2{-10.7f, 5.9f};
    drawScene(bubbles, nullptr, nullptr, 12, false);
    std::vector<Expected> expected;
    expected.push_back(Expected{-10, 5, bubbles[0].radius, Color{20, 50, 150, 128}, -1});
    for (int s = 0; s < 5; s++) expected.push_back(personDisc(s, 0, false));
    for (int b = 1; b < 3; b++) {
        expected.push_back(bubbleDisc(b, 128));
        // Two-digit labels start at the same offset as one-digit ones.
        for (int s = 0; s < 5; s++) expected.push_back(personDisc(5 * b + s, 0, 5 * b + s == 12));
    }
    expected.push_back(bubbleDisc(3, 128));
    expectDrawn(expected);
}

}  // namespace
