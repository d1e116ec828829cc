// quorvel-lab analyze's statistics and outcomes. Expected values come from
// SciPy 1.10 (Debian's python3-scipy), computed once with the calls quoted
// beside them, or by hand where SciPy has no such function.
#include "lab/analyze.h"
#include "lab/outcomes.h"
#include "lab/statistics.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace {

// d = [-0.12, 0.05, -0.31, -0.08, 0.02, -0.19, -0.07, -0.22, 0.11, -0.15]
const std::vector<double> DIFFERENCES = {-0.12, 0.05, -0.31, -0.08, 0.02, -0.19, -0.07, -0.22, 0.11, -0.15};

TEST(LabStatistics, PairedTestMatchesScipy)
{
    PairedTest test = pairedTest(DIFFERENCES);
    const SampleSummary &d = test.difference;
    EXPECT_EQ(d.n, 10);
    EXPECT_NEAR(d.mean, -0.096, 1e-12);
    // scipy.stats.t.interval(0.95, 9, loc=d.mean(), scale=scipy.stats.sem(d))
    EXPECT_NEAR(d.low, -0.1888556655716888, 1e-9);
    EXPECT_NEAR(d.high, -0.0031443344283112323, 1e-9);
    // scipy.stats.ttest_1samp(d, 0)
    EXPECT_NEAR(test.t, -2.3387596899563694, 1e-9);
    EXPECT_NEAR(test.pT, 0.04410979230692632, 1e-9);
    // d.mean() / d.std(ddof=1)
    EXPECT_NEAR(test.dz, -0.7395807520051353, 1e-9);
    // scipy.stats.wilcoxon(d, method='exact').pvalue
    EXPECT_TRUE(test.wilcoxonExact);
    EXPECT_NEAR(test.pWilcoxon, 0.048828125, 1e-12);
}

TEST(LabStatistics, WilcoxonExactAndApproximate)
{
    struct Case {
        const char *what;
        std::vector<double> differences;
        double p;
        bool exact;
    } cases[] = {
        // Ties and a zero: the zero dropped, midranks; p by enumerating all 2^9 signs of
        // scipy.stats.rankdata(abs(nonzero)) and counting rank sums at least as far out as 41.
        {"ties", {0.2, -0.2, 0.5, 0.5, 0.0, 0.3, -0.1, 0.5, 0.2, 0.7}, 0.03125, true},
        // 28 nonzero of 30: scipy.stats.wilcoxon(a, zero_method='wilcox', correction=True, method='approx')
        {"normal",
         {-0.5, -1.0, 0.1, 0.0, 1.4, 0.4, -0.3, -0.5, 1.0, 1.9, 0.6, -0.9, -0.7, 1.9, 0.5,
          -1.4, 0.2, -0.9, -0.3, -0.2, -0.4, 0.9, 0.2, -0.3, 0.7, 1.1, -1.3, 0.0, -0.7, 0.1},
         0.9454913517664884, false},
        // All one sign, no ties, n = 5: exactly 2 / 2^5.
        {"one-sided extreme", {1, 2, 3, 4, 5}, 0.0625, true},
    };
    for (const Case &c : cases) {
        bool exact = !c.exact;
        EXPECT_NEAR(wilcoxonSignedRank(c.differences, 25, &exact), c.p, 1e-9) << c.what;
        EXPECT_EQ(exact, c.exact) << c.what;
    }
    bool exact = false;
    EXPECT_TRUE(std::isnan(wilcoxonSignedRank({0, 0, 0}, 25, &exact)));
}

TEST(LabStatistics, NoSpreadAndTooFewHaveNoTest)
{
    PairedTest same = pairedTest({1, 1, 1, 1});
    EXPECT_TRUE(same.difference.valid);
    EXPECT_FALSE(same.difference.spread);
    EXPECT_TRUE(std::isnan(same.pT));
    EXPECT_TRUE(std::isnan(same.dz));
    EXPECT_DOUBLE_EQ(same.difference.low, 1);
    PairedTest one = pairedTest({0.5});
    EXPECT_FALSE(one.difference.valid);
}

TEST(LabStatistics, HolmByHand)
{
    // Sorted 0.005, 0.01, 0.03, 0.04 times 4, 3, 2, 1: 0.02, 0.03, 0.06, 0.04 -> running max 0.06.
    std::vector<double> adjusted = holmAdjust({0.01, 0.04, std::nan(""), 0.03, 0.005, 0.9});
    // Five in the family: 0.005*5, 0.01*4, 0.03*3, 0.04*2, 0.9*1.
    std::vector<double> expected = {0.04, 0.09, std::nan(""), 0.09, 0.025, 0.9};
    ASSERT_EQ(adjusted.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        if (std::isnan(expected[i])) {
            EXPECT_TRUE(std::isnan(adjusted[i])) << i;
        } else {
            EXPECT_NEAR(adjusted[i], expected[i], 1e-12) << i;
        }
    }
}

TEST(LabOutcomes, WindowReductions)
{
    // Bubble 0 over records at 0, 10, 20, 25 (the last tick); bubble 1 empty at 10.
    RunRecords records;
    records.ticks = {0, 10, 20, 25};
    double nan = std::nan("");
    records.values = {1, 2, 0, 0, 3, nan, 0, 0, 5, 4, 0, 0, 7, 6, 0, 0};
    struct Case {
        int bubble;
        OutcomeStatistic statistic;
        long from, to;
        double value;
    } cases[] = {
        {0, STATISTIC_MEAN, 0, 25, (1 * 10 + 3 * 10 + 5 * 5) / 25.0},  // the record at 25 counts for no time
        {0, STATISTIC_MEAN, 5, 15, (1 * 5 + 3 * 5) / 10.0},             // between records: the one before holds
        {1, STATISTIC_MEAN, 0, 25, (2 * 10 + 4 * 5) / 15.0},            // no value at 10: left out
        {0, STATISTIC_FINAL, 0, 20, 5},
        {BUBBLE_ALL, STATISTIC_FINAL, 0, 10, (3 + 0 + 0) / 3.0},        // the bubbles with a value
    };
    for (const Case &c : cases) {
        double value = 0;
        std::string message;
        ASSERT_TRUE(reduceRun(records, Outcome{"consensus", "", c.bubble, c.statistic}, c.from, c.to, &value, &message));
        EXPECT_NEAR(value, c.value, 1e-12) << c.bubble << " " << c.from << "-" << c.to;
    }
    double value = 0;
    std::string message;
    EXPECT_FALSE(reduceRun(records, Outcome{"consensus", "", 0, STATISTIC_FINAL}, 0, 15, &value, &message));
    EXPECT_EQ(message, "no record at tick 15");
}

TEST(LabAnalysis, ConditionsByTheirOwnNamesAndSweepValues)
{
    std::vector<StudyCondition> conditions = {
        {"control,a=1,b=x", "control", {{"a", "1"}, {"b", "x"}}, "", {}, "", ""},
        {"control,a=2,b=x", "control", {{"a", "2"}, {"b", "x"}}, "", {}, "", ""},
        {"move3,a=1,b=x", "move3", {{"a", "1"}, {"b", "x"}}, "", {}, "", ""},
        {"move3,a=2,b=x", "move3", {{"a", "2"}, {"b", "x"}}, "", {}, "", ""},
    };
    struct Case {
        const char *name;
        std::vector<size_t> found;
    } cases[] = {
        {"control", {0, 1}},
        {"move3,a=2,b=x", {3}},
        {"move3,b=x,a=2", {3}},  // values in any order
        {"move3,a=1", {2}},
        {"move", {}},
        {"move3,a=3", {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(conditionsNamed(conditions, c.name), c.found) << c.name;
    }
}

TEST(LabAnalysis, AnalysisTableReadAndChecked)
{
    Experiment e;
    setExperimentDefaults(&e);
    LabError error;
    ASSERT_TRUE(parseExperimentText("ticks = 100\n[analysis]\ncontrol = \"c\"\nfrom = 50\noutcomes = [{ series = "
                                    "\"share\", activity = \"Fishing\", statistic = \"final\", bubble = \"all\" }]\n",
                                    "x.toml", &e, &error))
        << error.message;
    EXPECT_EQ(analysisJson(e.analysis).dump(), "{\"question\":null,\"control\":\"c\",\"from\":50,\"to\":null,\"outcomes\":[{\"series\":"
                                               "\"share\",\"activity\":\"Fishing\",\"statistic\":\"final\",\"bubble\":"
                                               "\"all\"}],\"correction\":\"outcome\"}");
    e.analysis.to = 150;
    EXPECT_FALSE(checkExperiment(e, "x.toml", &error));
    EXPECT_EQ(error.message, "x.toml: [analysis] to = 150 is after the last tick (100)");
}

}  // namespace
