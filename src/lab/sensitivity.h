// Sensitivity indices from a design's outcomes: Sobol first-order (Saltelli
// 2010) and total (Jansen) indices with bootstrap intervals from the Sobol
// arrangement, and Morris' elementary effects from trajectories.
#ifndef QUORVEL_LAB_SENSITIVITY_H
#define QUORVEL_LAB_SENSITIVITY_H

#include <vector>

// An estimate and its bootstrap 95 % interval (the 2.5th and 97.5th
// percentiles of the estimates over resampled rows).
struct Estimate {
    double value;
    double low;
    double high;
};

struct SobolIndices {
    Estimate first;  // S1
    Estimate total;  // ST
};

// y holds one outcome per point in the arrangement designUnitPoints gives:
// n rows of k + 2 (A_j, A_B^1_j ... A_B^k_j, B_j). With V the variance of
// the 2n values f(A), f(B), and f centred on the mean of all outcomes:
//   S1_i = mean_j f(B_j) (f(A_B^i_j) - f(A_j)) / V          (Saltelli 2010)
//   ST_i = mean_j (f(A_j) - f(A_B^i_j))^2 / (2 V)             (Jansen)
// Resamples the n rows `resamples` times, drawn from `seed`. An outcome that
// does not vary gives NaN indices.
std::vector<SobolIndices> sobolIndices(const std::vector<double> &y, int k, int resamples, unsigned long seed);

struct MorrisEffects {
    double muStar;  // mean of |elementary effect|
    double mu;      // mean elementary effect
    double sigma;   // their standard deviation (n - 1 in the denominator)
};

// points: the design's unit points, trajectories of k + 1; y one outcome per
// point. An elementary effect is the change of y over the change of the one
// number that moved, in units of its whole range.
std::vector<MorrisEffects> morrisEffects(const std::vector<std::vector<double>> &points, const std::vector<double> &y,
                                         int k);

#endif
