// The wait between automatic ticks: scale × (1 − speed^0.25).
#include "main.h"

#include <gtest/gtest.h>

namespace {

struct PeriodCase {
    float speed;
    float period;  // seconds, at a scale of 1 s, to four decimals
};

// Hand-computed: 1 − speed^0.25, e.g. 0.5^0.25 = 0.8409 → 0.1591.
const PeriodCase PERIODS[] = {
    {0.01f, 0.6838f}, {0.1f, 0.4377f}, {0.25f, 0.2929f}, {0.5f, 0.1591f},
    {0.75f, 0.0694f}, {0.9f, 0.0260f}, {1.0f, 0.0f},
};

TEST(AutoAdvancePeriod, FollowsTheSpeedTable)
{
    for (const PeriodCase &c : PERIODS) {
        SCOPED_TRACE(c.speed);
        EXPECT_NEAR(calcAutoAdvancePeriod(1.0f, c.speed), c.period, 5e-5f);
    }
}

TEST(AutoAdvancePeriod, FullSpeedMeansNoWaitAtAll)
{
    // Exactly zero, so the countdown fires in every frame.
    EXPECT_EQ(calcAutoAdvancePeriod(1.0f, 1.0f), 0.0f);
}

TEST(AutoAdvancePeriod, ScalesWithTheScale)
{
    EXPECT_NEAR(calcAutoAdvancePeriod(2.0f, 0.5f), 0.3182f, 1e-4f);
    EXPECT_NEAR(calcAutoAdvancePeriod(0.5f, 0.01f), 0.3419f, 1e-4f);
    EXPECT_EQ(calcAutoAdvancePeriod(0.0f, 0.3f), 0.0f);
}

TEST(AutoAdvancePeriod, ShrinksAsTheSpeedGrows)
{
    float previous = calcAutoAdvancePeriod(1.0f, 0.01f);
    for (int i = 2; i <= 100; i++) {
        float period = calcAutoAdvancePeriod(1.0f, (float)i / 100.0f);
        EXPECT_LT(period, previous) << "speed " << i / 100.0;
        previous = period;
    }
}

}  // namespace
