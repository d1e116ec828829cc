// The inspector panel as drawn in a real frame: which view, where every row
// sits, what its texts say, and how wide its bars fill.
#include "frame_fixture.h"

#include "activity.h"
#include "personality.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

const Color WHITE_LINE = {255, 255, 255, 255};
const Color TRAIT_FILL = {62, 103, 209, 255};
const Color STRENGTH_FILL = {85, 114, 70, 255};

bool sameColor(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

std::string format(const char *fmt, const char *name, double value)
{
    char text[128];
    std::snprintf(text, sizeof text, fmt, name, value);
    return text;
}

class PanelTest : public FrameTest {
protected:
    // One frame with a fresh draw log.
    const std::vector<TestingDraw> &drawFrame()
    {
        TestingClearDrawLog();
        frames();
        return TestingDrawLog();
    }

    static const TestingDraw *find(const std::vector<TestingDraw> &log, const std::function<bool(const TestingDraw &)> &match)
    {
        for (const TestingDraw &d : log) {
            if (match(d)) return &d;
        }
        return nullptr;
    }

    static const TestingDraw *text(const std::vector<TestingDraw> &log, const std::string &s)
    {
        return find(log, [&](const TestingDraw &d) { return d.kind == TestingDraw::TEXT && d.text == s; });
    }

    // A bar's white one-pixel outline.
    static bool isFrame(const TestingDraw &d, float x, float y, float w)
    {
        return d.kind == TestingDraw::RECT_LINES && d.x == x && d.y == y && d.w == w && d.h == 16 && d.size == 1 &&
               sameColor(d.color, WHITE_LINE);
    }

    // A label row: the 20-pixel text centred on a 16-pixel row starts 2 pixels
    // above it, at the row's left edge or a small inset the label style adds.
    static void expectLabel(const std::vector<TestingDraw> &log, const std::string &s, float x, float rowTop)
    {
        const TestingDraw *t = text(log, s);
        ASSERT_NE(t, nullptr) << "no label \"" << s << "\"";
        EXPECT_GE(t->x, x) << s;
        EXPECT_LE(t->x, x + 4) << s;
        EXPECT_NEAR(t->y, rowTop - 2, 1) << s;
        EXPECT_EQ(t->size, 20) << s;
    }

    static void expectFrame(const std::vector<TestingDraw> &log, float x, float top, float w)
    {
        EXPECT_NE(find(log, [&](const TestingDraw &d) { return isFrame(d, x, top, w); }), nullptr)
            << "no bar frame at (" << x << ", " << top << ") width " << w;
    }

    static int countFrames(const std::vector<TestingDraw> &log)
    {
        int n = 0;
        for (const TestingDraw &d : log) {
            if (d.kind == TestingDraw::RECT_LINES && d.h == 16 && sameColor(d.color, WHITE_LINE)) n++;
        }
        return n;
    }

    // Fills of one colour whose top lies in a bar frame at frameTop.
    static std::vector<TestingDraw> fillsAt(const std::vector<TestingDraw> &log, Color colour, float frameTop)
    {
        std::vector<TestingDraw> out;
        for (const TestingDraw &d : log) {
            if (d.kind == TestingDraw::RECT && sameColor(d.color, colour) && d.y == frameTop + 1) out.push_back(d);
        }
        return out;
    }

    static bool isBoxTitle(const std::vector<TestingDraw> &log, const char *title)
    {
        return text(log, title) != nullptr;
    }

    // Pixel colour without alpha, for reads of the presented frame.
    static bool pixelIs(int x, int y, Color c)
    {
        Color p = TestingGetPixel(x, y);
        return p.r == c.r && p.g == c.g && p.b == c.b;
    }

    // A person whose traits and strengths are all set by the test.
    Person *personWith(const float traits[PERSONALITY_COUNT], const float strengths[ACTIVITY_COUNT])
    {
        Person *p = &people[7];
        for (int t = 0; t < PERSONALITY_COUNT; t++) p->personality[t] = traits[t];
        for (int a = 0; a < ACTIVITY_COUNT; a++) p->activityStrengths[a] = strengths[a];
        return p;
    }
};

TEST_F(PanelTest, NothingSelectedDrawsNoPanel)
{
    const std::vector<TestingDraw> &log = drawFrame();
    EXPECT_FALSE(isBoxTitle(log, "Person"));
    EXPECT_FALSE(isBoxTitle(log, "Bubble"));
    for (const TestingDraw &d : log) {
        if (d.kind == TestingDraw::CLEAR) continue;
        EXPECT_LT(d.x, 1280 - 416) << "something drawn in the panel strip, kind " << d.kind;
    }
    EXPECT_EQ(countFrames(log), 0);
}

TEST_F(PanelTest, PersonViewShowsSeventeenRowsAtTheirPlaces)
{
    const float traits[PERSONALITY_COUNT] = {0.5f, -1.0f, 0.0f, 0.25f, 1.0f};
    const float strengths[ACTIVITY_COUNT] = {1.0f, 0.0f, 0.5f, 0.125f, 0.0f, 0.75f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.375f};
    app.selectedPerson = personWith(traits, strengths);
    const std::vector<TestingDraw> &log = drawFrame();

    const TestingDraw *title = text(log, "Person");
    ASSERT_NE(title, nullptr);
    EXPECT_NEAR(title->x, 1280 - 416 + 12, 4) << "title set into the top line";
    EXPECT_FALSE(isBoxTitle(log, "Bubble"));

    for (int t = 0; t < PERSONALITY_COUNT; t++) {
        SCOPED_TRACE(t);
        expectLabel(log, format("%s: %f", PersonalityToString((Personality)t), traits[t]), 880, 32 + 44 * t);
        expectFrame(log, 880, 52 + 44 * t, 368);
    }
    for (int a = 0; a < ACTIVITY_COUNT; a++) {
        SCOPED_TRACE(a);
        expectLabel(log, format("%s: %f", ActivityToString((Activity)a), strengths[a]), 880, 300 + 44 * a);
        expectFrame(log, 880, 320 + 44 * a, 368);
    }
    EXPECT_EQ(countFrames(log), 17);
    // Byte for byte: six decimals, a negative sign kept.
    EXPECT_NE(text(log, "Extraversion: -1.000000"), nullptr);
    EXPECT_NE(text(log, "Video Games: 0.000000"), nullptr);
}

struct FillCase {
    const char *what;
    bool trait;   // a trait row, else a strength row
    int row;      // trait or activity index
    float value;
    float left;   // fill's x relative to the frame's x
    float width;  // 0: no fill drawn
};

// Frame width 368, centre tick at +184; a trait fills (368 − 2) × |v| / 2
// from the centre, a strength 368 × v from the inner left edge.
const FillCase FILLS[] = {
    {"trait 0.5 grows right from the tick", true, 0, 0.5f, 184, 91.5f},
    {"trait -1 fills the left half to the inner edge", true, 1, -1.0f, 1, 183},
    {"trait -0.5 ends at the tick", true, 2, -0.5f, 92.5f, 91.5f},
    {"trait 1 fills the right half to the inner edge", true, 3, 1.0f, 184, 183},
    {"trait 0 shows no fill", true, 4, 0.0f, 0, 0},
    {"strength 1 covers the right border", false, 0, 1.0f, 1, 368},
    {"strength 0.5", false, 1, 0.5f, 1, 184},
    {"strength 0 shows an empty frame", false, 2, 0.0f, 0, 0},
    {"strength 1.25 runs past the frame", false, 3, 1.25f, 1, 460},
};

TEST_F(PanelTest, BarsFillByTheirValues)
{
    float traits[PERSONALITY_COUNT] = {};
    float strengths[ACTIVITY_COUNT] = {};
    for (const FillCase &c : FILLS) (c.trait ? traits : strengths)[c.row] = c.value;
    app.selectedPerson = personWith(traits, strengths);
    const std::vector<TestingDraw> &log = drawFrame();

    for (const FillCase &c : FILLS) {
        SCOPED_TRACE(c.what);
        float top = c.trait ? 52 + 44 * c.row : 320 + 44 * c.row;
        std::vector<TestingDraw> fills = fillsAt(log, c.trait ? TRAIT_FILL : STRENGTH_FILL, top);
        if (c.width == 0) {
            EXPECT_TRUE(fills.empty());
            continue;
        }
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].x, 880 + c.left);
        EXPECT_EQ(fills[0].w, c.width);
        EXPECT_EQ(fills[0].h, 14);
    }

    // Every trait row has its white centre tick over the full frame height, drawn after the fill.
    for (int t = 0; t < PERSONALITY_COUNT; t++) {
        float top = 52 + 44 * t;
        int tickAt = -1, fillAt = -1;
        for (int i = 0; i < (int)log.size(); i++) {
            const TestingDraw &d = log[i];
            if (d.kind != TestingDraw::RECT) continue;
            if (d.x == 1064 && d.y == top && d.w == 1 && d.h == 16 && sameColor(d.color, WHITE_LINE)) tickAt = i;
            if (d.y == top + 1 && sameColor(d.color, TRAIT_FILL)) fillAt = i;
        }
        EXPECT_GE(tickAt, 0) << "trait " << t;
        EXPECT_LT(fillAt, tickAt) << "trait " << t;
    }
    // Strength rows have none.
    EXPECT_EQ(find(log, [](const TestingDraw &d) { return d.kind == TestingDraw::RECT && d.x == 1064 && d.w == 1 && d.y >= 320; }),
              nullptr);

    // On screen: trait -1 (row 1) blue from the inner left edge to the tick.
    int mid = 52 + 44 + 8;
    EXPECT_TRUE(pixelIs(880, mid, WHITE_LINE)) << "left border";
    EXPECT_TRUE(pixelIs(881, mid, TRAIT_FILL));
    EXPECT_TRUE(pixelIs(1063, mid, TRAIT_FILL));
    EXPECT_TRUE(pixelIs(1064, mid, WHITE_LINE)) << "centre tick";
    EXPECT_FALSE(pixelIs(1066, mid, TRAIT_FILL));
    // Strength 1 (activity row 0) paints over the right border at 1247 and one pixel beyond.
    mid = 320 + 8;
    EXPECT_TRUE(pixelIs(1247, mid, STRENGTH_FILL));
    EXPECT_TRUE(pixelIs(1248, mid, STRENGTH_FILL));
    EXPECT_FALSE(pixelIs(1249, mid, STRENGTH_FILL));
    // Strength 0 (activity row 2): the right border stays white.
    EXPECT_TRUE(pixelIs(1247, 320 + 88 + 8, WHITE_LINE));
}

TEST_F(PanelTest, BubbleViewShowsParticipationRowsAndSimilarity)
{
    // Two members in scattered slots, alike in personality.
    Bubble *bubble = &bubbles[2];
    for (int s = 0; s < BUBBLE_CAPACITY; s++) bubble->members[s] = -1;
    bubble->members[3] = 4;
    bubble->members[11] = 9;
    const float traits[PERSONALITY_COUNT] = {0.3f, -0.2f, 0.6f, 0.1f, -0.7f};
    for (int id : {4, 9}) {
        for (int t = 0; t < PERSONALITY_COUNT; t++) people[id].personality[t] = traits[t];
        for (int a = 0; a < ACTIVITY_COUNT; a++) people[id].activityStrengths[a] = 0.0f;
    }
    people[4].activityStrengths[ACTIVITY_FISHING] = 0.2f;
    people[9].activityStrengths[ACTIVITY_FISHING] = 0.4f;
    people[9].activityStrengths[ACTIVITY_HIKING] = 1.0f;
    app.selectedBubble = bubble;
    const std::vector<TestingDraw> &log = drawFrame();

    ASSERT_NE(text(log, "Bubble"), nullptr);
    EXPECT_FALSE(isBoxTitle(log, "Person"));

    for (int a = 0; a < ACTIVITY_COUNT; a++) {
        SCOPED_TRACE(a);
        char bar[64];
        if (a == ACTIVITY_FISHING) {
            std::snprintf(bar, sizeof bar, "2 partakers  avg 0.300000");
        } else if (a == ACTIVITY_HIKING) {
            std::snprintf(bar, sizeof bar, "1 partakers  avg 1.000000");
        } else {
            std::snprintf(bar, sizeof bar, "0 partakers  avg 0.000000");
        }
        std::string name = std::string(ActivityToString((Activity)a)) + ":";
        expectLabel(log, name, 880, 32 + 76 * a);
        // Bar rows: indented by 16 and 16 narrower on each side.
        bool found = false;
        for (const TestingDraw &d : log) {
            if (d.kind == TestingDraw::TEXT && d.text == bar && std::fabs(d.y - (52 + 76 * a - 2)) <= 1) {
                found = true;
                EXPECT_GE(d.x, 896);
                EXPECT_LE(d.x, 900);
            }
        }
        EXPECT_TRUE(found) << "no \"" << bar << "\" at row " << a;
        expectFrame(log, 896, 72 + 76 * a, 336);
        std::vector<TestingDraw> fills = fillsAt(log, STRENGTH_FILL, 72 + 76 * a);
        if (a == ACTIVITY_FISHING) {
            ASSERT_EQ(fills.size(), 1u);
            EXPECT_EQ(fills[0].x, 897);
            EXPECT_NEAR(fills[0].w, 336 * 0.3f, 1e-4f);
        } else if (a == ACTIVITY_HIKING) {
            ASSERT_EQ(fills.size(), 1u);
            EXPECT_EQ(fills[0].w, 336);
        } else {
            EXPECT_TRUE(fills.empty());
        }
    }

    // Identical personalities: similarity 1, a full bar.
    expectLabel(log, "Group Similarity: 1.000000", 880, 944);
    expectFrame(log, 880, 964, 368);
    std::vector<TestingDraw> fills = fillsAt(log, STRENGTH_FILL, 964);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].x, 881);
    EXPECT_EQ(fills[0].w, 368);
    EXPECT_EQ(countFrames(log), 13);
}

TEST_F(PanelTest, EmptyBubbleShowsZerosAndNoFills)
{
    Bubble *bubble = &bubbles[1];
    for (int s = 0; s < BUBBLE_CAPACITY; s++) bubble->members[s] = -1;
    app.selectedBubble = bubble;
    const std::vector<TestingDraw> &log = drawFrame();

    int zeroRows = 0;
    for (const TestingDraw &d : log) {
        if (d.kind == TestingDraw::TEXT && d.text == "0 partakers  avg 0.000000") zeroRows++;
    }
    EXPECT_EQ(zeroRows, 12);
    EXPECT_NE(text(log, "Group Similarity: 0.000000"), nullptr);
    for (const TestingDraw &d : log) {
        EXPECT_FALSE(d.kind == TestingDraw::RECT && sameColor(d.color, STRENGTH_FILL)) << "a fill at y " << d.y;
    }
}

TEST_F(PanelTest, PersonSelectionWinsOverBubble)
{
    app.selectedBubble = &bubbles[0];
    app.selectedPerson = &people[0];
    const std::vector<TestingDraw> &log = drawFrame();
    EXPECT_TRUE(isBoxTitle(log, "Person"));
    EXPECT_FALSE(isBoxTitle(log, "Bubble"));
    EXPECT_EQ(countFrames(log), 17);
}

// The box: left and right lines, a bottom line, all in one colour; the rows keep their tops.
void expectBoxAt(const std::vector<TestingDraw> &log, int screenWidth, int screenHeight)
{
    float left = (float)(screenWidth - 416), height = (float)(screenHeight - 32);
    auto has = [&](float x, float y, float w, float h) {
        for (const TestingDraw &d : log) {
            if (d.kind == TestingDraw::RECT && d.x == x && d.y == y && d.w == w && d.h == h) return true;
        }
        return false;
    };
    EXPECT_TRUE(has(left, 16, 1, height)) << "left line";
    EXPECT_TRUE(has(left + 399, 16, 1, height)) << "right line";
    EXPECT_TRUE(has(left, 16 + height - 1, 400, 1)) << "bottom line";
}

TEST_F(PanelTest, PanelFollowsTheWindowSize)
{
    app.selectedPerson = &people[5];
    expectBoxAt(drawFrame(), 1280, 1000);

    TestingSetScreenSize(1600, 900);
    for (int i = 0; i < 4 && app.screenWidth != 1600; i++) drawFrame();
    ASSERT_EQ(app.screenWidth, 1600);
    ASSERT_EQ(app.screenHeight, 900);
    // The frame that first reads the new size draws there already.
    const std::vector<TestingDraw> &log = TestingDrawLog();
    expectBoxAt(log, 1600, 900);
    for (int t = 0; t < PERSONALITY_COUNT; t++) {
        EXPECT_NE(find(log, [&](const TestingDraw &d) { return isFrame(d, 1200, 52 + 44 * t, 368); }), nullptr);
    }
    EXPECT_NE(find(log, [](const TestingDraw &d) { return isFrame(d, 1200, 320 + 44 * 11, 368); }), nullptr);
}

TEST_F(PanelTest, FullscreenToggleMovesTheBoxAndKeepsTheRows)
{
    app.selectedBubble = &bubbles[3];
    drawFrame();
    TestingKeyDown(KEY_F);
    for (int i = 0; i < 6 && app.screenWidth == 1280; i++) drawFrame();
    TestingKeyUp(KEY_F);
    ASSERT_EQ(app.screenWidth, 1920) << "fullscreen at the monitor's size";
    ASSERT_EQ(app.screenHeight, 1080);
    const std::vector<TestingDraw> &log = TestingDrawLog();
    expectBoxAt(log, 1920, 1080);
    EXPECT_NE(find(log, [](const TestingDraw &d) { return isFrame(d, 1536, 72, 336); }), nullptr);
    EXPECT_NE(find(log, [](const TestingDraw &d) { return isFrame(d, 1520, 964, 368); }), nullptr);
    // The control row follows the new height as well.
    EXPECT_NE(find(log, [](const TestingDraw &d) { return d.kind == TestingDraw::RECT && d.x == 16 && d.y == 1034 && d.w == 200; }),
              nullptr);

    // And back.
    TestingKeyDown(KEY_F);
    for (int i = 0; i < 6 && app.screenWidth == 1920; i++) drawFrame();
    TestingKeyUp(KEY_F);
    ASSERT_EQ(app.screenWidth, 1280);
    expectBoxAt(TestingDrawLog(), 1280, 1000);
}

}  // namespace
