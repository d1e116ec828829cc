// quorvel --replay: the window plays a lab run, each intervention at its tick
// as a drop or an R makes it, and tick for tick its bubbles hold what the
// lab's bubbles.csv holds for that condition and seed, whatever the user
// clicks on the way; a drag of the user's takes the session over.
#include "frame_fixture.h"

#include "lab/experiment.h"
#include "lab/lab_run.h"

#include <charconv>

namespace {

// Three conditions, two seeds: moves (one onto a bubble's own, one into a
// freed slot), a regeneration, and other tick parameters.
const char *const EXPERIMENT = R"(seeds = "4,9"
ticks = 40
every = 1

[[condition]]
name = "control"

[[condition]]
name = "moves"
[[condition.intervention]]
tick = 5
move = { person = 3, bubble = 2 }
[[condition.intervention]]
tick = 5
move = { person = 8, bubble = 2 }
[[condition.intervention]]
tick = 17
move = { person = 11, bubble = 1 }

[[condition]]
name = "wide"
parameters = { peer_factor = [0.4, 1.6], revival_strength = 0.3 }
[[condition.intervention]]
tick = 0
move = { person = 0, bubble = 3 }
[[condition.intervention]]
tick = 12
regenerate = true
[[condition.intervention]]
tick = 20
move = { person = 19, bubble = 0 }
)";

void appendNumber(std::string *out, float value)
{
    char text[32];
    std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    out->append(text, r.ptr);
}

// bubbles.csv's rows for the window's bubbles now.
std::string bubbleRows(const std::string &condition, unsigned seed, int tick)
{
    std::string rows;
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        rows += condition + "," + std::to_string(seed) + "," + std::to_string(tick) + "," + std::to_string(b) + "," +
                std::to_string(getBubblePopulation(&bubbles[b])) + ",";
        appendNumber(&rows, getPersonalitySimilarityForBubble(&bubbles[b]));
        rows += ",";
        float consensus = 0;
        if (bubbleConsensus(&bubbles[b], &consensus)) {
            appendNumber(&rows, consensus);
        }
        rows += "\n";
    }
    return rows;
}

class Replay : public FrameTest {
protected:
    void SetUp() override { TestingEnable(); }
    void TearDown() override
    {
        FrameTest::TearDown();
        replay = ::Replay{false, false, 0, "", {}, 0};
        sessionParameters = TickParameters{};
        sessionMoves.clear();
        cuesOwnGenerator = false;
    }

    // As `quorvel --replay FILE --condition NAME --seed N` starts.
    void startReplay(const std::string &condition, unsigned seed)
    {
        ReplayFile file;
        std::string message;
        const ReplayCondition *chosen = nullptr;
        ASSERT_TRUE(readReplayText(EXPERIMENT, "experiment.toml", &file, &message)) << message;
        ASSERT_TRUE(chooseReplayRun(file, condition, true, seed, &chosen, &seed, &message)) << message;
        setUpReplay(*chosen, seed);
        testing::internal::CaptureStdout();
        bool started = startUp(&app);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(started);
    }
};

TEST_F(Replay, EveryTickMatchesTheLabsBubblesTableWhateverIsClicked)
{
    Experiment experiment;
    setExperimentDefaults(&experiment);
    LabError error;
    ASSERT_TRUE(parseExperimentText(EXPERIMENT, "experiment.toml", &experiment, &error)) << error.message;
    ASSERT_EQ(experiment.conditions.size(), 3u);

    for (const Condition &condition : experiment.conditions) {
        for (unsigned seed : experiment.seeds) {
            SCOPED_TRACE(condition.name + ", seed " + std::to_string(seed));
            RunOutput lab;
            testing::internal::CaptureStdout();
            ASSERT_TRUE(simulateRun(experiment, condition, seed, &lab, NULL, NULL, NULL));
            testing::internal::GetCapturedStdout();

            if (app.screenWidth != 0) {
                TearDown();  // the previous run's window
                app = AppState{};
            }
            startReplay(condition.name, seed);
            std::string window;
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            for (int tick = 0; tick <= experiment.ticks; tick++) {
                frames();  // the interventions due at this tick
                ASSERT_EQ(app.tickCount, tick);
                window += bubbleRows(condition.name, seed, tick);
                // Clicks and the Step button draw their cues' pitches on the way.
                if (tick % 3 == 0) {
                    pageRequests.bubble = tick % BUBBLE_COUNT;
                }
                if (tick % 4 == 1) {
                    pageRequests.person = tick % PEOPLE_COUNT;
                }
                pageRequests.step = true;
                frames();
            }
            testing::internal::GetCapturedStderr();
            testing::internal::GetCapturedStdout();
            EXPECT_TRUE(replay.active) << "nothing took the replay over";
            EXPECT_EQ(window, lab.tables[TABLE_BUBBLES]);
        }
    }
}

TEST_F(Replay, ADragOfTheUsersTakesItOverAndTheDebugLinesSaySo)
{
    startReplay("moves", 9);
    settleZoom();
    frames();
    ASSERT_TRUE(replay.active);
    Person *p = &people[6];
    Bubble *home = findBubbleOfPerson(p);
    Bubble *target = &bubbles[(home->id + 1) % BUBBLE_COUNT];
    pressAt(p->screenPosition.x, p->screenPosition.y);
    framesCapturingStderr();
    TestingMouseMove(target->center.x + 2, target->center.y + 3);
    frames(2);
    release();
    std::string out = framesCapturingStdout(2);
    EXPECT_NE(out.find("Replay taken over at tick 0"), std::string::npos) << out;
    EXPECT_FALSE(replay.active);
    EXPECT_TRUE(replay.takenOver);
    EXPECT_EQ(findBubbleOfPerson(p), target);

    // The replay's own moves are no longer made: the user's is the session's only one.
    for (int i = 0; i < 20; i++) {
        pageRequests.step = true;
        framesCapturingStdout();
    }
    ASSERT_EQ(sessionMoves.size(), 1u);
    EXPECT_EQ(sessionMoves[0].person, 6);
    // The third debug line, after the music's pitch and the tick.
    EXPECT_STREQ(debugTextArray[2], "Replay: moves, seed 9, taken over at tick 0");
}

}  // namespace
