/*
 * Tests that a move intervention read from experiment text resolves against a population to the
 * expected person, destination bubble and tie count, and that moveToml, moveText and moveJson give
 * it back the same. Each case goes through readMove, which wraps the move in a one-intervention
 * experiment, and then through chooseMove. The ChosenMove fixture rebuilds people and bubbles from
 * a fixed seed before each test. It then levels openness and hiking across everyone, so only the
 * people a test sets by hand stand out.
 */
#include "bubble.h"
#include "main.h"
#include "person.h"
#include "util.h"

#include "lab/experiment.h"
#include "lab/intervene.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

Intervention readMove(const std::string &move)
{
    Experiment e;
    setExperimentDefaults(&e);
    LabError error;
    // The intervention carries no condition of its own, yet the test reads it from conditions[0];
    // at(0) turns a parse that kept no intervention into a thrown failure rather than a read past
    // the end.
    std::string text = "[[intervention]]\ntick = 1\nmove = " + move + "\n";
    EXPECT_TRUE(parseExperimentText(text, "x.toml", &e, &error)) << error.message;
    return e.conditions[0].interventions.at(0);
}

// A fresh population, five to a bubble (person i in bubble i / 5), with one
// trait and one activity set by hand.
struct ChosenMove : ::testing::Test {
    void SetUp() override
    {
        SetRandomSeed(7);
        // Building the population prints to stdout. The capture is closed again before SetUp
        // returns, so the test's own output is not swallowed.
        testing::internal::CaptureStdout();
        initPeopleAndBubbles();
        for (int p = 0; p < PEOPLE_COUNT; p++) {
            // With openness 0 and hiking 0.5 for everyone, ties are deliberate: in the hiking case
            // of the table, 18 people (all but 4 and 9) tie at 0.5, so the highest is person 0 in
            // bubble 0, and "next" gives bubble 1.
            people[p].personality[PERSONALITY_OPENNESS] = 0.0f;
            people[p].activityStrengths[ACTIVITY_HIKING] = 0.5f;
        }
        testing::internal::GetCapturedStdout();
    }
};

TEST_F(ChosenMove, PersonByTraitOrActivityTiesToTheLowestId)
{
    people[12].personality[PERSONALITY_OPENNESS] = 0.9f;
    people[17].personality[PERSONALITY_OPENNESS] = 0.9f;
    people[4].activityStrengths[ACTIVITY_HIKING] = 0.1f;
    people[9].activityStrengths[ACTIVITY_HIKING] = 0.1f;
    struct Case {
        const char *move;
        int person;
        int bubble;
        int tied;  // equally good people (the bubbles here are not chosen by population)
    } cases[] = {
        // 12 and 17 tie: 12, in bubble 2; next is 3, previous 1.
        {"{ person = { highest = \"openness\" }, bubble = \"next\" }", 12, 3, 2},
        {"{ person = { highest = \"Openness\" }, bubble = \"previous\" }", 12, 1, 2},
        {"{ person = { highest = \"openness\", in_bubble = 3 }, bubble = \"next\" }", 17, 0, 1},
        // Everybody else ties at 0: the lowest id in bubble 1, five equal.
        {"{ person = { lowest = \"openness\", in_bubble = 1 }, bubble = 2 }", 5, 2, 5},
        {"{ person = { lowest = \"hiking\" }, bubble = \"previous\" }", 4, 3, 2},
        {"{ person = { highest = \"Hiking\" }, bubble = \"next\" }", 0, 1, 18},
        // Nothing chosen: no tie to count.
        {"{ person = 9, bubble = 3 }", 9, 3, 0},
    };
    // Starting every output at -2 makes a field that chooseMove leaves unwritten show as a
    // mismatch. The cases also check wrap-around: person 4 in bubble 0 with "previous" lands in
    // bubble 3, and person 17 in bubble 3 with "next" lands in bubble 0.
    for (const Case &c : cases) {
        int person = -2;
        int bubble = -2;
        int tied = -2;
        chooseMove(readMove(c.move), &person, &bubble, &tied);
        EXPECT_EQ(person, c.person) << c.move;
        EXPECT_EQ(bubble, c.bubble) << c.move;
        EXPECT_EQ(tied, c.tied) << c.move;
    }
}

TEST_F(ChosenMove, EmptiestAndFullestAmongTheOtherBubblesTiesToTheLowestNumber)
{
    // Moving people between bubbles prints to stdout, so the moves run inside a capture that ends
    // before the checks.
    testing::internal::CaptureStdout();
    // Bubble 3 loses two members to bubble 1: populations 5, 7, 5, 3.
    removePersonFromAnyBubbleById(15);
    addPersonToBubble(1, 15);
    removePersonFromAnyBubbleById(16);
    addPersonToBubble(1, 16);
    testing::internal::GetCapturedStdout();
    int person = -2;
    int bubble = -2;
    int tied = -2;
    // Person 0 sits in bubble 0, so the choice is among bubbles 1, 2 and 3 with 7, 5 and 3 people:
    // 3 alone is emptiest.
    chooseMove(readMove("{ person = 0, bubble = \"emptiest\" }"), &person, &bubble, &tied);
    EXPECT_EQ(bubble, 3);
    EXPECT_EQ(tied, 1);
    chooseMove(readMove("{ person = 17, bubble = \"emptiest\" }"), &person, &bubble, &tied);
    EXPECT_EQ(bubble, 0) << "its own bubble is not a choice; 0 and 2 tie";
    EXPECT_EQ(tied, 2);
    chooseMove(readMove("{ person = 5, bubble = \"fullest\" }"), &person, &bubble, &tied);
    EXPECT_EQ(bubble, 0) << "its own bubble is not a choice; 0 and 2 tie";
    EXPECT_EQ(tied, 2);
    chooseMove(readMove("{ person = 0, bubble = \"fullest\" }"), &person, &bubble, &tied);
    // Person 0 is excluded from bubble 0 only, so bubble 1 with 7 people is the unique fullest.
    EXPECT_EQ(bubble, 1);
    EXPECT_EQ(tied, 1);
    // Both chosen and both tied: every equally good pair counts.
    chooseMove(readMove("{ person = { lowest = \"openness\", in_bubble = 1 }, bubble = \"emptiest\" }"), &person,
               &bubble, &tied);
    EXPECT_EQ(person, 5);
    EXPECT_EQ(bubble, 3);
    EXPECT_EQ(tied, 7) << "people 5-9 and 15, 16 all tie at openness 0; bubble 3 alone is emptiest";
}

TEST(ChosenMoveText, WrittenBackAndReadAgainTheSame)
{
    const char *moves[] = {
        "{ person = { lowest = \"Video Games\", in_bubble = 2 }, bubble = \"fullest\" }",
        "{ person = { highest = \"agreeableness\" }, bubble = \"next\" }",
        "{ person = 3, bubble = 2 }",
    };
    for (const char *move : moves) {
        Intervention i = readMove(move);
        // moveToml must reproduce the input character for character, so each move here is written
        // in the form moveToml gives.
        EXPECT_EQ(moveToml(i), move);
        // Reading the written TOML again and comparing the two moveText strings checks the round
        // trip without needing Intervention to support equality.
        Intervention again = readMove(moveToml(i));
        EXPECT_EQ(moveText(again), moveText(i));
    }
    // The activity name keeps its capital letters and its space in moveText, while the case tests
    // above also accept a differently capitalised trait name when reading.
    EXPECT_EQ(moveText(readMove(moves[0])), "person=lowest:Video Games in_bubble=2 bubble=fullest");
    EXPECT_EQ(moveText(readMove(moves[2])), "person=3 bubble=2");
    EXPECT_EQ(moveJson(readMove(moves[0])).dump(),
              "{\"person\":{\"lowest\":\"Video Games\",\"in_bubble\":2},\"bubble\":\"fullest\"}");
    EXPECT_EQ(moveJson(readMove(moves[1])).dump(), "{\"person\":{\"highest\":\"agreeableness\"},\"bubble\":\"next\"}");
    EXPECT_EQ(moveJson(readMove(moves[2])).dump(), "{\"person\":3,\"bubble\":2}");
}

}  // namespace
