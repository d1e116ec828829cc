// A scenario's two forms: the link's moves and the experiment file, read by
// the window and the page without the lab, and written for the lab.
#include "scenario.h"

#include "lab/experiment.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>

namespace {

TEST(ScenarioMoves, ReadsTheLinkFormAndWritesItBack)
{
    std::vector<ScenarioEvent> moves;
    std::string message;
    ASSERT_TRUE(parseMovesText("120.3.2,300.7.0,300.19.3", &moves, &message)) << message;
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves[0].tick, 120);
    EXPECT_EQ(moves[0].person, 3);
    EXPECT_EQ(moves[0].bubble, 2);
    EXPECT_EQ(moves[2].person, 19);
    EXPECT_EQ(movesText(moves), "120.3.2,300.7.0,300.19.3");
    ASSERT_TRUE(parseMovesText("", &moves, &message));
    EXPECT_TRUE(moves.empty());
}

TEST(ScenarioMoves, RefusesWhatIsNotAScenarioSayingWhich)
{
    std::string thousandAndOne;
    for (int i = 0; i <= SCENARIO_MAX_MOVES; i++) {
        thousandAndOne += (i ? "," : "") + std::to_string(i) + ".1.2";
    }
    const struct {
        std::string text;
        const char *said;
    } cases[] = {
        {"120.3", "move 1 is not tick.person.bubble"},
        {"120.3.2,", "move 2 is not tick.person.bubble"},
        {"120.3.2;300.1.1", "move 1 is not tick.person.bubble"},
        {"-1.3.2", "move 1 is not tick.person.bubble"},
        {"1.3.2x", "move 1 is not tick.person.bubble"},
        {"99999999999.3.2", "move 1 is not tick.person.bubble"},
        {"10.20.1", "move 1 names person 20; there are 20 (0-19)"},
        {"10.2.4", "move 1 names bubble 4; there are 4 (0-3)"},
        {"10.2.1,5.3.0", "move 2 comes at tick 5, before the move ahead of it"},
        {thousandAndOne, "more than 1000 moves"},
    };
    for (const auto &c : cases) {
        std::vector<ScenarioEvent> moves;
        std::string message;
        EXPECT_FALSE(parseMovesText(c.text, &moves, &message)) << c.text.substr(0, 40);
        EXPECT_EQ(message.rfind(c.said, 0), 0u) << c.text.substr(0, 40) << ": " << message;
    }
}

// What the page saves, the lab reads: a control and the session's moves.
TEST(ScenarioExperiment, ASavedSessionIsAnExperimentTheLabRuns)
{
    std::vector<ScenarioEvent> moves = {{12, false, 3, 2}, {40, false, 7, 0}};
    std::string text = sessionExperimentText(42, moves, 60);
    Experiment e;
    setExperimentDefaults(&e);
    LabError error;
    ASSERT_TRUE(parseExperimentText(text, "session.toml", &e, &error)) << error.message << "\n" << text;
    ASSERT_TRUE(checkExperiment(e, "session.toml", &error)) << error.message;
    EXPECT_EQ(e.seeds, std::vector<unsigned>{42});
    EXPECT_EQ(e.ticks, 60);
    ASSERT_EQ(e.conditions.size(), 2u);
    EXPECT_EQ(e.conditions[0].name, "control");
    EXPECT_TRUE(e.conditions[0].interventions.empty());
    EXPECT_EQ(e.conditions[1].name, "session");
    EXPECT_EQ(interventionsText(e.conditions[1].interventions),
              "tick=12 move person=3 bubble=2;tick=40 move person=7 bubble=0");
    EXPECT_EQ(e.analysis.control, "control");
    EXPECT_EQ(e.analysis.from, 12);

    // And the window reads it back as the same run.
    ReplayFile file;
    std::string message;
    ASSERT_TRUE(readReplayText(text, "session.toml", &file, &message)) << message;
    const ReplayCondition *chosen = nullptr;
    unsigned seed = 0;
    ASSERT_TRUE(chooseReplayRun(file, "", false, 0, &chosen, &seed, &message)) << message;
    EXPECT_EQ(chosen->name, "session");
    EXPECT_EQ(seed, 42u);
    EXPECT_EQ(movesText(chosen->events), "12.3.2,40.7.0");

    // A session stopped before its last move still runs up to it.
    Experiment early;
    setExperimentDefaults(&early);
    ASSERT_TRUE(parseExperimentText(sessionExperimentText(42, moves, 0), "early.toml", &early, &error));
    EXPECT_EQ(early.ticks, 40);
}

// The lab's own written plan (every parameter spelled out) reads back to the
// same conditions, parameters and interventions in the window's reader.
TEST(ScenarioExperiment, ReadsTheLabsPlanOfASweptExperiment)
{
    const char *file = R"(seeds = "3-5"
ticks = 50
[sweep]
peer_factor = [[0.9, 1.1], [0.5, 1.5]]
[[intervention]]
tick = 10
regenerate = true
[[condition]]
name = "control"
[[condition]]
name = "move"
parameters = { drop_below = 0.07 }
[[condition.intervention]]
tick = 10
move = { person = 3, bubble = 2 }
)";
    Experiment e;
    setExperimentDefaults(&e);
    LabError error;
    ASSERT_TRUE(parseExperimentText(file, "swept.toml", &e, &error)) << error.message;
    std::string message;
    ReplayFile direct;
    EXPECT_FALSE(readReplayText(file, "swept.toml", &direct, &message));
    EXPECT_NE(message.find("replay its results folder"), std::string::npos) << message;

    ReplayFile plan;
    ASSERT_TRUE(readReplayText(experimentToToml(e), "plan.toml", &plan, &message)) << message;
    ASSERT_EQ(plan.conditions.size(), e.conditions.size());
    for (size_t c = 0; c < e.conditions.size(); c++) {
        const Condition &lab = e.conditions[c];
        const ReplayCondition &window = plan.conditions[c];
        EXPECT_EQ(window.name, lab.name);
        // Member by member: the record has padding.
#define SAME_BAND(key, low, high, ...)                                          \
    EXPECT_EQ(window.parameters.low, lab.parameters.low) << lab.name << " " #key; \
    EXPECT_EQ(window.parameters.high, lab.parameters.high) << lab.name << " " #key;
#define SAME_ONE(key, type, member, ...) EXPECT_EQ(window.parameters.member, lab.parameters.member) << lab.name;
        TICK_PARAMETERS(SAME_BAND, SAME_ONE)
#undef SAME_BAND
#undef SAME_ONE
        ASSERT_EQ(window.events.size(), lab.interventions.size()) << lab.name;
        for (size_t i = 0; i < window.events.size(); i++) {
            EXPECT_EQ(window.events[i].tick, lab.interventions[i].tick);
            EXPECT_EQ(window.events[i].regenerate, lab.interventions[i].kind == INTERVENTION_REGENERATE);
            if (!window.events[i].regenerate) {
                EXPECT_EQ(window.events[i].person, lab.interventions[i].person);
                EXPECT_EQ(window.events[i].bubble, lab.interventions[i].bubble);
            }
        }
    }
    EXPECT_EQ(plan.ticks, 50);
    const ReplayCondition *chosen = nullptr;
    unsigned seed = 0;
    EXPECT_TRUE(chooseReplayRun(plan, e.conditions[3].name, true, 5, &chosen, &seed, &message)) << message;
    EXPECT_FALSE(chooseReplayRun(plan, "move", true, 5, &chosen, &seed, &message));
    EXPECT_EQ(message.rfind("no condition \"move\" (there are: control,peer_factor=0.9-1.1, ", 0), 0u) << message;
    EXPECT_FALSE(chooseReplayRun(plan, "", true, 6, &chosen, &seed, &message));
    EXPECT_EQ(message, "no seed 6 in the experiment's seeds");
}

TEST(ScenarioExperiment, RefusesWhatTheWindowCannotReplayWithItsLine)
{
    const struct {
        const char *text;
        const char *said;
    } cases[] = {
        {"ticks = 10\n[[condition]]\nname = \"a\"\n[[condition.intervention]]\ntick = 3\n"
         "move = { person = 20, bubble = 1 }\n",
         "f.toml:6: no person 20 (people are 0-19)"},
        {"[[condition]]\nname = \"a\"\n[[condition.intervention]]\ntick = 3\nmove = { person = 2, bubble = 9 }\n",
         "f.toml:5: no bubble 9 (bubbles are 0-3)"},
        {"[[condition]]\nname = \"a\"\n[[condition.intervention]]\ntick = 3\n"
         "move = { person = { highest = \"openness\" }, bubble = 1 }\n",
         "f.toml:5: the window replays moves of a numbered person"},
        {"ticks = 10\n[[intervention]]\ntick = 30\nregenerate = true\n", "f.toml:1: condition \"default\" intervenes at tick 30"},
        {"seeds = \"5-2\"\n", "f.toml:1: 'seeds' must be"},
        {"seeds = \"1-3\"\nticks = \n", "f.toml:2: expected a value"},
        {"name = \"x\n", "f.toml:1: a string is not closed"},
        {"[sample]\nmethod = \"lhs\"\n", "f.toml:1: [sample] makes its conditions when the lab runs it"},
        {"[[condition]]\nname = \"a\"\ncolour = 3\n", "f.toml:3: unknown key 'colour' in a [[condition]]"},
        {"[[condition]]\nname = \"a\"\nparameters = { repeat_divisor = 0 }\n", "f.toml:3: 'repeat_divisor' is out of its range"},
        {"[[condition]]\nname = \"a\"\n[[condition]]\nname = \"a\"\n", "f.toml:1: two conditions are named \"a\""},
    };
    for (const auto &c : cases) {
        ReplayFile file;
        std::string message;
        EXPECT_FALSE(readReplayText(c.text, "f.toml", &file, &message)) << c.text;
        EXPECT_EQ(message.rfind(c.said, 0), 0u) << c.text << "\n" << message;
    }
    std::string deep = "x = " + std::string(100, '[') + std::string(100, ']') + "\n";
    ReplayFile file;
    std::string message;
    EXPECT_FALSE(readReplayText(deep, "f.toml", &file, &message));
    EXPECT_NE(message.find("nested deeper"), std::string::npos) << message;
    EXPECT_FALSE(readReplayPath("/nonexistent/experiment.toml", &file, &message));
    EXPECT_EQ(message, "/nonexistent/experiment.toml: No such file or directory");
    EXPECT_FALSE(readReplayPath(SOURCE_DIR "/src", &file, &message));
    EXPECT_NE(message.find("not a quorvel-lab results folder"), std::string::npos) << message;
}

}  // namespace

// The page writes its numbers without std::to_chars (its library has none for
// floats): the same text as the lab's tables, over every kind of float.
namespace {

TEST(ScenarioNumbers, ShortestTextIsToCharsText)
{
    std::mt19937 generator(7);
    std::uniform_int_distribution<uint32_t> bits;
    std::vector<float> values = {1.0f, 0.5f, 0.2f, 0.0001f, 1e-5f, 123456.0f, 1e7f, 1e8f, 3.4e38f, 1e-45f, -0.75f, 0.0f, 20.0f};
    for (int i = 0; i < 200000; i++) {
        uint32_t b = bits(generator);
        float f;
        memcpy(&f, &b, sizeof f);
        if (std::isfinite(f)) {
            values.push_back(f);
        }
        values.push_back((float)i / 200000.0f);
    }
    for (float v : values) {
        char text[64];
        std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
        ASSERT_EQ(shortestFloatText(v), std::string(text, r.ptr)) << v;
    }
}
}  // namespace
