// The estimators on functions whose indices are known in closed form, fed
// the way a study feeds them: the design's points, mapped into their ranges,
// evaluated, and the outcomes in the design's order.
#include "lab/design.h"
#include "lab/sensitivity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

typedef std::function<double(const std::vector<double> &)> Model;

std::vector<double> evaluate(const SampleDesign &d, const std::vector<std::vector<double>> &unit, const Model &f)
{
    std::vector<double> y;
    for (const std::vector<double> &u : unit) {
        std::vector<double> x;
        for (size_t r = 0; r < d.ranges.size(); r++) {
            x.push_back(designValue(d.ranges[r], u[r]));
        }
        y.push_back(f(x));
    }
    return y;
}

SampleDesign over(int method, int n, const std::vector<std::pair<double, double>> &ranges)
{
    SampleDesign d;
    d.method = method;
    d.n = n;
    d.seed = 3;
    for (size_t r = 0; r < ranges.size(); r++) {
        d.ranges.push_back(SampleRange{(int)r, ranges[r].first, ranges[r].second, 1, 1});
    }
    return d;
}

// Ishigami (a = 7, b = 0.1) on [-pi, pi]^3: V1 = 1/2 (1 + b pi^4 / 5)^2,
// V2 = a^2 / 8, V13 = b^2 pi^8 (1/18 - 1/50), V = a^2/8 + b pi^4/5 + b^2 pi^8/18 + 1/2.
TEST(LabSensitivity, IshigamiSobolIndicesMatchTheClosedForm)
{
    const double pi = M_PI;
    SampleDesign d = over(SAMPLE_SOBOL, 8192, {{-pi, pi}, {-pi, pi}, {-pi, pi}});
    std::vector<double> y = evaluate(d, designUnitPoints(d), [](const std::vector<double> &x) {
        return std::sin(x[0]) + 7 * std::sin(x[1]) * std::sin(x[1]) + 0.1 * std::pow(x[2], 4) * std::sin(x[0]);
    });
    std::vector<SobolIndices> s = sobolIndices(y, 3, 500, 1);
    ASSERT_EQ(s.size(), 3u);
    const double firstOrder[] = {0.3139, 0.4424, 0.0};
    const double total[] = {0.5576, 0.4424, 0.2437};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(s[i].first.value, firstOrder[i], 0.02) << "S1 of x" << i + 1;
        EXPECT_NEAR(s[i].total.value, total[i], 0.02) << "ST of x" << i + 1;
        EXPECT_LE(s[i].first.low, firstOrder[i] + 0.005) << "S1 of x" << i + 1;
        EXPECT_GE(s[i].first.high, firstOrder[i] - 0.005) << "S1 of x" << i + 1;
        EXPECT_LE(s[i].total.low, total[i] + 0.005) << "ST of x" << i + 1;
        EXPECT_GE(s[i].total.high, total[i] - 0.005) << "ST of x" << i + 1;
        EXPECT_LT(s[i].first.high - s[i].first.low, 0.1) << "an interval that says something";
    }
}

// y = 1 x1 + 2 x2 + 0 x3 on ranges of widths 1, 2, 3: the variance of a_i x_i
// is a_i^2 w_i^2 / 12, so S1 = ST = (1, 16, 0) / 17; an elementary effect in
// units of a range is a_i w_i, the same for every step.
TEST(LabSensitivity, LinearFunctionSobolAndMorris)
{
    const std::vector<std::pair<double, double>> ranges = {{0, 1}, {-1, 1}, {2, 5}};
    Model linear = [](const std::vector<double> &x) { return 1 * x[0] + 2 * x[1] + 0 * x[2]; };

    SampleDesign d = over(SAMPLE_SOBOL, 4096, ranges);
    std::vector<SobolIndices> s = sobolIndices(evaluate(d, designUnitPoints(d), linear), 3, 200, 1);
    const double expected[] = {1.0 / 17, 16.0 / 17, 0};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(s[i].first.value, expected[i], 0.01) << "S1 of x" << i + 1;
        EXPECT_NEAR(s[i].total.value, expected[i], 0.01) << "ST of x" << i + 1;
    }

    SampleDesign m = over(SAMPLE_MORRIS, 10, ranges);
    std::vector<std::vector<double>> unit = designUnitPoints(m);
    std::vector<MorrisEffects> e = morrisEffects(unit, evaluate(m, unit, linear), 3);
    const double effect[] = {1, 4, 0};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(e[i].muStar, effect[i], 1e-9) << "x" << i + 1;
        EXPECT_NEAR(e[i].mu, effect[i], 1e-9) << "x" << i + 1;
        EXPECT_NEAR(e[i].sigma, 0, 1e-9) << "x" << i + 1;
    }
}

TEST(LabSensitivity, MorrisOnANonlinearFunctionByHand)
{
    // One trajectory of two numbers on levels {0, 1/3, 2/3, 1}, delta 2/3:
    // (0, 1/3) -> (2/3, 1/3) -> (2/3, 1), y = x1 * x2 * 9.
    std::vector<std::vector<double>> points = {{0, 1.0 / 3}, {2.0 / 3, 1.0 / 3}, {2.0 / 3, 1}};
    std::vector<double> y;
    for (const std::vector<double> &p : points) {
        y.push_back(9 * p[0] * p[1]);
    }
    // A second trajectory going down: (1, 1) -> (1, 1/3) -> (1/3, 1/3).
    std::vector<std::vector<double>> down = {{1, 1}, {1, 1.0 / 3}, {1.0 / 3, 1.0 / 3}};
    for (const std::vector<double> &p : down) {
        points.push_back(p);
        y.push_back(9 * p[0] * p[1]);
    }
    std::vector<MorrisEffects> e = morrisEffects(points, y, 2);
    // x1: (2 - 0) / (2/3) = 3 and (1 - 3) / (-2/3) = 3; x2: (6 - 2) / (2/3) = 6 and (3 - 9) / (-2/3) = 9.
    EXPECT_NEAR(e[0].mu, 3, 1e-12);
    EXPECT_NEAR(e[0].sigma, 0, 1e-12);
    EXPECT_NEAR(e[1].mu, 7.5, 1e-12);
    EXPECT_NEAR(e[1].muStar, 7.5, 1e-12);
    EXPECT_NEAR(e[1].sigma, std::sqrt(4.5), 1e-12);
}

TEST(LabSensitivity, AnOutcomeThatDoesNotVaryHasNoIndices)
{
    SampleDesign d = over(SAMPLE_SOBOL, 16, {{0, 1}, {0, 1}});
    std::vector<SobolIndices> s =
        sobolIndices(evaluate(d, designUnitPoints(d), [](const std::vector<double> &) { return 4.0; }), 2, 50, 1);
    EXPECT_TRUE(std::isnan(s[0].first.value));
    EXPECT_TRUE(std::isnan(s[1].total.high));
}

}  // namespace
