#include "activity.h"
#include "bubble.h"
#include "person.h"
#include "personality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Five members per bubble in slots 0-4, as generation leaves them, without
// the random parts or the report.
void placeFiveAPiece()
{
    for (int i = 0; i < PEOPLE_COUNT; i++) {
        people[i] = Person{};
        people[i].id = i;
    }
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        bubbles[b].id = b;
        for (int s = 0; s < BUBBLE_CAPACITY; s++) {
            bubbles[b].members[s] = s < 5 ? 5 * b + s : -1;
        }
    }
    testing::internal::CaptureStdout();
    updatePersonCoords();
    testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(Names, DisplayNames)
{
    EXPECT_STREQ(ActivityToString(ACTIVITY_FISHING), "Fishing");
    EXPECT_STREQ(ActivityToString(ACTIVITY_VIDEO_GAMES), "Video Games");
    EXPECT_STREQ(ActivityToString(ACTIVITY_ANIME), "Anime");
    EXPECT_STREQ(PersonalityToString(PERSONALITY_AGREEABLENESS), "Agreeableness");
    EXPECT_STREQ(PersonalityToString(PERSONALITY_OUTDOORSYNESS), "Outdoorsyness");
    EXPECT_STREQ(PersonalityToString(PERSONALITY_PHYSICALITY), "Physicality");
}

// The assertion must stop the program in release builds too.
TEST(NamesDeathTest, OutOfRangeValuesStopTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ActivityToString((Activity)12), "ActivityToString: Invalid Acitvity");
    EXPECT_DEATH(ActivityToString((Activity)-1), "ActivityToString: Invalid Acitvity");
    EXPECT_DEATH(PersonalityToString((Personality)5), "PersonalityToString: Invalid Personality");
    EXPECT_DEATH(PersonalityToString((Personality)-1), "PersonalityToString: Invalid Personality");
}

TEST(Similarity, FiguresOfTheProfiles)
{
    const float(*F)[PERSONALITY_COUNT] = ActivityPersonalityFactors;
    EXPECT_NEAR(calcPersonalitySimilarity(F[ACTIVITY_FISHING], F[ACTIVITY_HIKING]), 0.7375f, 0.00005f);
    EXPECT_NEAR(calcPersonalitySimilarity(F[ACTIVITY_BASKETBALL], F[ACTIVITY_ANIME]), 0.185f, 0.0005f);
    EXPECT_EQ(calcPersonalitySimilarity(F[ACTIVITY_MUSIC], F[ACTIVITY_MUSIC]), 1.0f);

    float a[5] = {-1.0f, 0.2f, 0.3f, -0.4f, 0.5f};
    float b[5] = {1.0f, 0.2f, 0.3f, -0.4f, 0.5f};
    EXPECT_EQ(calcPersonalitySimilarity(a, b), 1.0f) << "agreeableness takes no part";

    float lo[5] = {0, -1, -1, -1, -1};
    float hi[5] = {0, 1, 1, 1, 1};
    EXPECT_EQ(calcPersonalitySimilarity(lo, hi), 0.0f);
    EXPECT_EQ(calcPersonalitySimilarity(F[ACTIVITY_COOKING], F[ACTIVITY_PARTYING]),
              calcPersonalitySimilarity(F[ACTIVITY_PARTYING], F[ACTIVITY_COOKING]));
}

TEST(Lookups, GetPersonByIdAndPopulation)
{
    placeFiveAPiece();
    EXPECT_EQ(getPersonById(7), &people[7]);
    EXPECT_EQ(getPersonById(-1), nullptr);
    EXPECT_EQ(getPersonById(20), nullptr);
    EXPECT_EQ(findBubbleOfPerson(&people[12]), &bubbles[2]);
    EXPECT_EQ(getBubblePopulation(&bubbles[3]), 5);
}

TEST(RingPlacement, FiveMembersOfBubbleZeroAndTwo)
{
    placeFiveAPiece();
    const float expected[5][2] = {
        {0.75f, 0.0f}, {0.2318f, 0.7133f}, {-0.6068f, 0.4408f}, {-0.6068f, -0.4408f}, {0.2318f, -0.7133f},
    };
    for (int k = 0; k < 5; k++) {
        EXPECT_NEAR(people[k].restPosition.x, expected[k][0], 0.00005f) << "bubble 0 member " << k;
        EXPECT_NEAR(people[k].restPosition.y, expected[k][1], 0.00005f) << "bubble 0 member " << k;
        // Bubble 2 is turned by 72 degrees: each member sits one place on.
        const float *shifted = expected[(k + 1) % 5];
        EXPECT_NEAR(people[10 + k].restPosition.x, shifted[0], 0.00005f) << "bubble 2 member " << k;
        EXPECT_NEAR(people[10 + k].restPosition.y, shifted[1], 0.00005f) << "bubble 2 member " << k;
        EXPECT_EQ(people[k].position.x, people[k].restPosition.x);
        EXPECT_EQ(people[k].position.y, people[k].restPosition.y);
    }
}

TEST(RingPlacement, LoneMemberAtCentreAndPairOpposite)
{
    placeFiveAPiece();
    for (int s = 1; s < 5; s++) {
        bubbles[0].members[s] = -1;  // only person 0 left in bubble 0
    }
    bubbles[3].members[2] = bubbles[3].members[3] = bubbles[3].members[4] = -1;  // 15 and 16 left
    testing::internal::CaptureStdout();
    updatePersonCoords();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(people[0].restPosition.x, 0.0f);
    EXPECT_EQ(people[0].restPosition.y, 0.0f);

    const double pi = 3.14159265358979;
    const double theta = 3 * 36 * pi / 180;  // bubble 3: turned by 108 degrees
    EXPECT_NEAR(people[15].restPosition.x, 0.75 * cos(theta), 1e-5);
    EXPECT_NEAR(people[15].restPosition.y, 0.75 * sin(theta), 1e-5);
    EXPECT_NEAR(people[16].restPosition.x, -0.75 * cos(theta), 1e-5);
    EXPECT_NEAR(people[16].restPosition.y, -0.75 * sin(theta), 1e-5);
}

TEST(Membership, RemoveLeavesAHoleAndTheNextAddFillsIt)
{
    placeFiveAPiece();
    testing::internal::CaptureStdout();
    removePersonFromAnyBubbleById(2);
    std::string removed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(removed, "removing 2 from bub 0 with id 2\n");
    EXPECT_EQ(bubbles[0].members[2], -1);
    EXPECT_EQ(findBubbleOfPerson(&people[2]), nullptr);

    // The four left form a ring of four with ordinals 0..3.
    const int remaining[4] = {0, 1, 3, 4};
    const float ring[4][2] = {{0.75f, 0.0f}, {0.0f, 0.75f}, {-0.75f, 0.0f}, {0.0f, -0.75f}};
    for (int k = 0; k < 4; k++) {
        Person *p = &people[remaining[k]];
        EXPECT_EQ(getNumIndexOfPersonInBubble(p, &bubbles[0]), k);
        EXPECT_NEAR(p->restPosition.x, ring[k][0], 1e-6) << "ordinal " << k;
        EXPECT_NEAR(p->restPosition.y, ring[k][1], 1e-6) << "ordinal " << k;
    }

    testing::internal::CaptureStdout();
    addPersonToBubble(0, 17);
    std::string added = testing::internal::GetCapturedStdout();
    EXPECT_EQ(added, "adding 17 to bub 0 in slot 2\n");
    EXPECT_EQ(bubbles[0].members[2], 17);
    EXPECT_EQ(getNumIndexOfPersonInBubble(&people[17], &bubbles[0]), 2);
    EXPECT_EQ(getNumIndexOfPersonInBubble(&people[2], &bubbles[0]), -1);
}

TEST(Membership, RemoveClearsEverySlotHoldingTheIdAndAFullBubbleRefuses)
{
    placeFiveAPiece();
    bubbles[2].members[9] = 4;  // a stray duplicate
    testing::internal::CaptureStdout();
    removePersonFromAnyBubbleById(4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "removing 4 from bub 0 with id 4\nremoving 9 from bub 2 with id 4\n");

    testing::internal::CaptureStdout();
    removePersonFromAnyBubbleById(4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    for (int s = 0; s < BUBBLE_CAPACITY; s++) {
        bubbles[1].members[s] = s;
    }
    testing::internal::CaptureStdout();
    addPersonToBubble(1, 4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (int s = 0; s < BUBBLE_CAPACITY; s++) {
        EXPECT_EQ(bubbles[1].members[s], s);
    }
}
