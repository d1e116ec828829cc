#include "lab/design.h"
#include "lab/experiment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

SampleDesign design(int method, int n, int k)
{
    SampleDesign d;
    d.method = method;
    d.n = n;
    d.seed = 11;
    for (int r = 0; r < k; r++) {
        d.ranges.push_back(SampleRange{r, 0.0, 1.0, 1, 1});
    }
    return d;
}

TEST(LabDesign, LatinHypercubeHasOnePointInEveryStratumOfEveryNumber)
{
    std::vector<std::vector<double>> points = designUnitPoints(design(SAMPLE_LHS, 50, 4));
    ASSERT_EQ(points.size(), 50u);
    for (int j = 0; j < 4; j++) {
        std::set<int> strata;
        for (const std::vector<double> &p : points) {
            ASSERT_GE(p[j], 0.0);
            ASSERT_LT(p[j], 1.0);
            strata.insert((int)std::floor(p[j] * 50));
        }
        EXPECT_EQ(strata.size(), 50u) << "number " << j;
    }
    EXPECT_EQ(points, designUnitPoints(design(SAMPLE_LHS, 50, 4))) << "the same seed, the same design";
}

TEST(LabDesign, SobolPointsInSaltellisArrangement)
{
    const int n = 8;
    const int k = 3;
    std::vector<std::vector<double>> points = designUnitPoints(design(SAMPLE_SOBOL, n, k));
    ASSERT_EQ(points.size(), (size_t)(n * (k + 2)));
    ASSERT_EQ(designPointCount(design(SAMPLE_SOBOL, n, k)), n * (k + 2));
    // The sequence's first 2k-dimensional points, by hand: 1/2, then
    // 3/4 and 1/4 in its first two dimensions.
    EXPECT_EQ(points[0], (std::vector<double>{0.5, 0.5, 0.5}));
    EXPECT_EQ(points[(k + 2) * 1][0], 0.75);
    EXPECT_EQ(points[(k + 2) * 1][1], 0.25);
    std::set<std::vector<double>> seen;
    for (int j = 0; j < n; j++) {
        const std::vector<double> &a = points[(size_t)(j * (k + 2))];
        const std::vector<double> &b = points[(size_t)(j * (k + 2) + k + 1)];
        for (int i = 0; i < k; i++) {
            std::vector<double> ab = a;
            ab[(size_t)i] = b[(size_t)i];
            EXPECT_EQ(points[(size_t)(j * (k + 2) + 1 + i)], ab) << "A_B^" << i << " of row " << j;
        }
        seen.insert(a);
    }
    EXPECT_EQ(seen.size(), (size_t)n) << "every A row its own point of the sequence";
}

TEST(LabDesign, MorrisTrajectoriesStepOneNumberByDeltaOnTheGrid)
{
    SampleDesign d = design(SAMPLE_MORRIS, 20, 5);
    d.levels = 4;
    std::vector<std::vector<double>> points = designUnitPoints(d);
    ASSERT_EQ(points.size(), 20u * 6u);
    const double delta = 4.0 / (2.0 * 3.0);
    for (int t = 0; t < 20; t++) {
        std::set<int> moved;
        for (int s = 0; s < 6; s++) {
            for (double x : points[(size_t)(t * 6 + s)]) {
                double level = x * 3;
                EXPECT_NEAR(level, std::round(level), 1e-12) << "off the grid";
                EXPECT_GE(x, 0.0);
                EXPECT_LE(x, 1.0);
            }
            if (s == 0) {
                continue;
            }
            int changed = 0;
            for (int j = 0; j < 5; j++) {
                double step = points[(size_t)(t * 6 + s)][(size_t)j] - points[(size_t)(t * 6 + s - 1)][(size_t)j];
                if (step != 0) {
                    EXPECT_NEAR(std::fabs(step), delta, 1e-12);
                    moved.insert(j);
                    changed++;
                }
            }
            EXPECT_EQ(changed, 1);
        }
        EXPECT_EQ(moved.size(), 5u) << "every number moves once in a trajectory";
    }
}

TEST(LabDesign, PointsBecomeConditionsWithTheirValues)
{
    Experiment e;
    setExperimentDefaults(&e);
    LabError error;
    ASSERT_TRUE(parseExperimentText("[sample]\nmethod = \"sobol\"\nn = 2\nrevival_strength = [0.1, 0.3]\n"
                                    "peer_factor_high = [1.2, 1.6]\n[[condition]]\nname = \"a\"\n"
                                    "[[condition]]\nname = \"b\"\nparameters = { drop_below = 0.1 }\n",
                                    "x.toml", &e, &error))
        << error.message;
    ASSERT_EQ(e.conditions.size(), 2u * 2u * 4u);
    EXPECT_EQ(e.conditions[0].name, "a,sample-00001");
    EXPECT_EQ(e.conditions[15].name, "b,sample-00008");
    // The first point is the sequence's (1/2, 1/2): the middle of both ranges.
    EXPECT_EQ(e.conditions[0].parameters.revivalStrength, 0.2f);
    EXPECT_EQ(e.conditions[0].parameters.peerFactorHigh, 1.4f);
    EXPECT_EQ(e.conditions[8].parameters.dropBelow, 0.1);
    EXPECT_EQ(e.conditions[0].parameters.peerFactorLow, 0.7f) << "what is not explored keeps its value";
}

}  // namespace
