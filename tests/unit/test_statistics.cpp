#include "bubble.h"
#include "person.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class BubbleStatistics : public testing::Test {
protected:
    Bubble bubble{};

    void SetUp() override
    {
        for (int i = 0; i < PEOPLE_COUNT; i++) {
            people[i] = Person{};
            people[i].id = i;
        }
        for (int s = 0; s < BUBBLE_CAPACITY; s++) {
            bubble.members[s] = -1;
        }
    }
};

}  // namespace

TEST_F(BubbleStatistics, EmptyBubble)
{
    for (int a = 0; a < ACTIVITY_COUNT; a++) {
        EXPECT_EQ(getNumPeopleWithActivityInBubble((Activity)a, &bubble), 0);
        EXPECT_EQ(getAvgStrengthOfActivityInBubble((Activity)a, &bubble, false), 0.0f);
        EXPECT_EQ(getAvgStrengthOfActivityInBubble((Activity)a, &bubble, true), 0.0f);
    }
    EXPECT_EQ(getPersonalitySimilarityForBubble(&bubble), 0.0f);
}

TEST_F(BubbleStatistics, OneMember)
{
    bubble.members[6] = 4;
    people[4].activityStrengths[ACTIVITY_READING] = 0.3f;
    EXPECT_EQ(getNumPeopleWithActivityInBubble(ACTIVITY_READING, &bubble), 1);
    EXPECT_EQ(getAvgStrengthOfActivityInBubble(ACTIVITY_READING, &bubble, false), 0.3f);
    EXPECT_EQ(getNumPeopleWithActivityInBubble(ACTIVITY_MUSIC, &bubble), 0);
    EXPECT_EQ(getAvgStrengthOfActivityInBubble(ACTIVITY_MUSIC, &bubble, false), 0.0f);
    EXPECT_EQ(getPersonalitySimilarityForBubble(&bubble), 0.0f);
}

// Members in scattered slots count like members in consecutive ones;
// ids that name no person are passed over.
TEST_F(BubbleStatistics, ScatteredSlotsAndZeroStrengths)
{
    bubble.members[0] = 1;
    bubble.members[3] = 2;
    bubble.members[17] = 3;
    bubble.members[9] = 99;
    people[1].activityStrengths[ACTIVITY_COOKING] = 0.2f;
    people[2].activityStrengths[ACTIVITY_COOKING] = 0.4f;
    people[3].activityStrengths[ACTIVITY_COOKING] = 0.0f;
    EXPECT_EQ(getNumPeopleWithActivityInBubble(ACTIVITY_COOKING, &bubble), 2);
    EXPECT_FLOAT_EQ(getAvgStrengthOfActivityInBubble(ACTIVITY_COOKING, &bubble, false), 0.3f);
    EXPECT_FLOAT_EQ(getAvgStrengthOfActivityInBubble(ACTIVITY_COOKING, &bubble, true), 0.2f);
}

TEST_F(BubbleStatistics, GroupSimilarityIsTheMeanOverOrderedPairs)
{
    const float a[5] = {0.0f, 0.5f, -0.5f, 0.1f, 0.9f};
    const float b[5] = {0.3f, -0.2f, 0.4f, 0.6f, -0.7f};
    const float c[5] = {-1.0f, 1.0f, 1.0f, -1.0f, 0.0f};
    memcpy(people[5].personality, a, sizeof a);
    memcpy(people[6].personality, b, sizeof b);
    memcpy(people[7].personality, c, sizeof c);
    bubble.members[2] = 5;
    bubble.members[11] = 6;
    float ab = calcPersonalitySimilarity(a, b);
    EXPECT_FLOAT_EQ(getPersonalitySimilarityForBubble(&bubble), (ab + ab) / 2);

    bubble.members[19] = 7;
    float ac = calcPersonalitySimilarity(a, c);
    float bc = calcPersonalitySimilarity(b, c);
    EXPECT_FLOAT_EQ(getPersonalitySimilarityForBubble(&bubble), (2 * ab + 2 * ac + 2 * bc) / 6);
}
