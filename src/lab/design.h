// Sampling designs: points spread over ranges of the model's numbers, each
// point a condition. Latin hypercube (one point per stratum in every
// dimension), Sobol points in Saltelli's arrangement (for first-order and
// total indices), Morris trajectories on a grid (for elementary effects).
#ifndef QUORVEL_LAB_DESIGN_H
#define QUORVEL_LAB_DESIGN_H

#include <string>
#include <vector>

enum SampleMethod { SAMPLE_NONE, SAMPLE_LHS, SAMPLE_SOBOL, SAMPLE_MORRIS };

// One explored number and the range its values are drawn from.
struct SampleRange {
    int number;  // as parameterNumberByName gives it
    double low;
    double high;
    int line;  // where the file gave it, for messages
    int column;
};

struct SampleDesign {
    int method = SAMPLE_NONE;
    int n = 0;       // points (lhs), base points (sobol), trajectories (morris)
    int levels = 4;  // morris: the grid's levels per dimension, even
    unsigned long seed = 1;
    std::vector<SampleRange> ranges;  // in conditions.csv's column order
    int line = 0;
    int column = 0;
};

const char *sampleMethodName(int method);
int sampleMethodByName(const std::string &name);  // SAMPLE_NONE when unknown

// Points the design makes: lhs n, sobol n (k + 2), morris n (k + 1), for k ranges.
long long designPointCount(const SampleDesign &design);
// The fewest `n` the method can work with, and why.
int designMinimumN(int method);

// The points in the unit cube, one row of k values per point, in the design's
// order: sobol rows come as A_j, A_B^1_j ... A_B^k_j, B_j for each j (A_B^i is
// A with column i from B); morris rows as trajectories of k + 1 points, each
// step changing one number by levels / (2 (levels - 1)).
std::vector<std::vector<double>> designUnitPoints(const SampleDesign &design);

// A unit value in a range.
double designValue(const SampleRange &range, double unit);

// "sample-00042" for point 41.
std::string samplePointName(long long point);

#endif
