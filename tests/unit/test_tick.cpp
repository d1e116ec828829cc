#include "activity.h"
#include "bubble.h"
#include "main.h"
#include "person.h"
#include "util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// The hiker with Hiking at 0.3 in a bubble of five that picked
// Fishing 2, Hiking 2, Partying 1.
struct HikerInBubble {
    Person person;
    int counts[ACTIVITY_COUNT];
};

HikerInBubble hikerInBubble(void)
{
    const float hikerTraits[5] = {0.0f, -0.3f, 0.3f, 0.9f, 0.7f};
    HikerInBubble h{};
    memcpy(h.person.personality, hikerTraits, sizeof hikerTraits);
    h.person.activityStrengths[ACTIVITY_HIKING] = 0.3f;
    h.counts[ACTIVITY_FISHING] = 2;
    h.counts[ACTIVITY_HIKING] = 2;
    h.counts[ACTIVITY_PARTYING] = 1;
    return h;
}

void generate(unsigned seed)
{
    SetRandomSeed(seed);
    testing::internal::CaptureStdout();
    initPeopleAndBubbles();
    testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(Reweight, WorkedExample)
{
    struct Case {
        int picked;
        float expectedHiking;
    } cases[] = {{ACTIVITY_FISHING, 0.2892f}, {ACTIVITY_HIKING, 0.3247f}};
    for (const Case &c : cases) {
        HikerInBubble h = hikerInBubble();
        reweightActivityStrengths(&h.person, c.picked, h.counts);
        EXPECT_NEAR(h.person.activityStrengths[ACTIVITY_HIKING], c.expectedHiking, 0.00005f) << "picked " << c.picked;
    }
}

TEST(Reweight, ClampsAtOneAndRevivesToExactlyPointTwo)
{
    Person p{};
    const float traits[5] = {1.0f, -0.3f, 0.3f, 0.9f, 0.7f};  // most agreeable hiker
    memcpy(p.personality, traits, sizeof traits);
    p.activityStrengths[ACTIVITY_HIKING] = 1.0f;
    int counts[ACTIVITY_COUNT] = {0};
    counts[ACTIVITY_HIKING] = 3;  // share 1 for Hiking
    SetRandomSeed(1);
    reweightActivityStrengths(&p, ACTIVITY_HIKING, counts);
    EXPECT_EQ(p.activityStrengths[ACTIVITY_HIKING], 1.0f);

    // A dropped activity with share 1 and personFit 1.1 is certain to revive.
    p.activityStrengths[ACTIVITY_HIKING] = 0.0f;
    reweightActivityStrengths(&p, ACTIVITY_HIKING, counts);
    EXPECT_EQ(p.activityStrengths[ACTIVITY_HIKING], 0.2f);
    // Nobody picked anything else: share 0, nothing else revives.
    for (int a = 0; a < ACTIVITY_COUNT; a++) {
        if (a != ACTIVITY_HIKING) {
            EXPECT_EQ(p.activityStrengths[a], 0.0f) << a;
        }
    }
}

TEST(Tick, InvariantsOverManyTicks)
{
    generate(2024);
    bool firstTick = true;
    bool stepRequested = true;
    int tickCount = 0;
    for (int tick = 0; tick < 2000; tick++) {
        Person before[PEOPLE_COUNT];
        memcpy(before, people, sizeof before);
        stepRequested = true;
        runSocialTick(&firstTick, &stepRequested, &tickCount);
        for (int i = 0; i < PEOPLE_COUNT; i++) {
            ASSERT_GE(activityChoices[i], 0);
            ASSERT_LT(activityChoices[i], ACTIVITY_COUNT);
            for (int a = 0; a < ACTIVITY_COUNT; a++) {
                float s = people[i].activityStrengths[a];
                ASSERT_TRUE(s == 0.0f || (s >= 0.05f && s <= 1.0f)) << s;
                float was = before[i].activityStrengths[a];
                if (was == 0.0f && s != 0.0f) {
                    ASSERT_EQ(s, 0.2f) << "a revived strength is exactly 0.2";
                }
                // Three factors in their bands: 0.7 x 0.9 x 0.7 = 0.441 to 1.2 x 1.1 x 1.3 = 1.716,
                // unless clamped at 1, dropped, or dropped and revived.
                if (was != 0.0f && s != 0.0f && s != 1.0f && s != 0.2f) {
                    ASSERT_GE(s, was * 0.441f * 0.99999f) << "person " << i << ", activity " << a;
                    ASSERT_LE(s, was * 1.716f * 1.00001f) << "person " << i << ", activity " << a;
                }
            }
        }
    }
}

// Picks count for the bubble only from the second tick on halve the repeat.
TEST(Tick, LastPickIsHalvedFromTheSecondTickOn)
{
    generate(5);
    SetRandomSeed(77);
    const int rounds = 2000;
    for (bool first : {true, false}) {
        int repeats = 0;
        for (int r = 0; r < rounds; r++) {
            for (int i = 0; i < PEOPLE_COUNT; i++) {
                memset(people[i].activityStrengths, 0, sizeof people[i].activityStrengths);
                people[i].activityStrengths[0] = 0.5f;
                people[i].activityStrengths[1] = 0.5f;
                activityChoices[i] = 0;
            }
            bool firstTick = first;
            bool stepRequested = true;
            int tickCount = 0;
            runSocialTick(&firstTick, &stepRequested, &tickCount);
            for (int i = 0; i < PEOPLE_COUNT; i++) {
                repeats += activityChoices[i] == 0;
            }
        }
        double share = (double)repeats / (rounds * PEOPLE_COUNT);
        EXPECT_NEAR(share, first ? 0.5 : 1.0 / 3.0, 0.02) << (first ? "first tick" : "later tick");
    }
}

TEST(Tick, LeastAgreeableNeverRevives)
{
    generate(8);
    people[0].personality[PERSONALITY_AGREEABLENESS] = -1.0f;
    memset(people[0].activityStrengths, 0, sizeof people[0].activityStrengths);
    bool firstTick = true;
    bool stepRequested = true;
    int tickCount = 0;
    for (int tick = 0; tick < 500; tick++) {
        runSocialTick(&firstTick, &stepRequested, &tickCount);
        for (int a = 0; a < ACTIVITY_COUNT; a++) {
            ASSERT_EQ(people[0].activityStrengths[a], 0.0f);
        }
    }
}

TEST(Tick, AllZeroStrengthsStillPickUniformly)
{
    Person p{};
    SetRandomSeed(3);
    int counts[ACTIVITY_COUNT] = {0};
    for (int i = 0; i < 24000; i++) {
        counts[pickActivity(true, 4, p)]++;
    }
    for (int a = 0; a < ACTIVITY_COUNT; a++) {
        EXPECT_NEAR(counts[a], 2000, 250) << a;
    }
}

// The same hiker under other parameters, worked out by hand: activityFit
// 0.5 + 1.0 x 0.7375 = 1.2375, personFit 1.1, peerFactor 0.5 + 1.0 x 0.2 = 0.7.
TEST(Reweight, WorkedExampleUnderOtherParameters)
{
    TickParameters bands = defaultTickParameters;
    bands.activityFitLow = 0.5f;
    bands.activityFitHigh = 1.5f;
    bands.peerFactorLow = 0.5f;
    bands.peerFactorHigh = 1.5f;
    // 0.2892 falls below a floor of 0.3; with exponent 0 the chance is 1, and share > 0.
    TickParameters floor = defaultTickParameters;
    floor.dropBelow = 0.3;
    floor.revivalExponent = 0.0;
    floor.revivalStrength = 0.6f;
    struct Case {
        const TickParameters *parameters;
        float expectedHiking;
    } cases[] = {{&bands, 0.3f * 1.2375f * 1.1f * 0.7f}, {&floor, 0.6f}, {&defaultTickParameters, 0.2892f}};
    for (const Case &c : cases) {
        HikerInBubble h = hikerInBubble();
        reweightActivityStrengths(&h.person, ACTIVITY_FISHING, h.counts, c.parameters);
        EXPECT_NEAR(h.person.activityStrengths[ACTIVITY_HIKING], c.expectedHiking, 0.00005f);
    }
}

// The repeat divisor weighs last tick's pick: a divisor of 1 leaves it as is.
TEST(Tick, RepeatDivisorOfOneDoesNotHalve)
{
    Person p{};
    p.activityStrengths[ACTIVITY_COOKING] = 1.0f;
    p.activityStrengths[ACTIVITY_READING] = 1.0f;
    TickParameters same = defaultTickParameters;
    same.repeatDivisor = 1.0f;
    int cooking[2] = {0, 0};
    SetRandomSeed(7);
    for (int i = 0; i < 4000; i++) {
        cooking[0] += pickActivity(true, ACTIVITY_COOKING, p) == ACTIVITY_COOKING;
        cooking[1] += pickActivity(true, ACTIVITY_COOKING, p, &same) == ACTIVITY_COOKING;
    }
    // Halved: one chance in three; not halved: one in two.
    EXPECT_NEAR(cooking[0] / 4000.0, 1.0 / 3.0, 0.03);
    EXPECT_NEAR(cooking[1] / 4000.0, 0.5, 0.03);
}
