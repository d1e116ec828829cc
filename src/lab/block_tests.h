// Tests over a block design, seeds as blocks and a swept parameter's values
// as levels: Friedman's rank test, the repeated-measures ANOVA with
// Greenhouse-Geisser's correction, and the mean of the seeds' slopes.
#ifndef QUORVEL_LAB_BLOCK_TESTS_H
#define QUORVEL_LAB_BLOCK_TESTS_H

#include <cmath>
#include <string>
#include <vector>

// One block design: seeds (rows, complete ones only) by levels (columns).
struct BlockTests {
    size_t n = 0;       // seeds with a value at every level
    size_t levels = 0;
    double friedmanChi2 = NAN, friedmanP = NAN;
    double rmF = NAN, rmDf1 = NAN, rmDf2 = NAN, rmP = NAN;
    double ggEpsilon = NAN, ggP = NAN;
    double slope = NAN, slopeLow = NAN, slopeHigh = NAN;  // with x: mean of the seeds' slopes, Student t interval
};

// rows[seed][level]; x the levels' values (empty: no slope). Fewer than two
// complete seeds or two levels: the counts only.
BlockTests blockTests(const std::vector<std::vector<double>> &rows, const std::vector<double> &x);

// A swept value as a number: itself, or a band "0.5-1.5" by its midpoint. False for anything else.
bool sweptNumber(const std::string &value, double *x);

#endif
