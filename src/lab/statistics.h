// Paired comparisons of a condition with its control over the same seeds:
// the mean difference with its Student t interval, the paired t test, the
// Wilcoxon signed-rank test, the effect size d_z, and Holm's correction.
#ifndef QUORVEL_LAB_STATISTICS_H
#define QUORVEL_LAB_STATISTICS_H

#include <vector>

// A sample's mean with its 95 % Student t interval. `valid` is false below
// two values; `spread` is false when every value is the same (no test).
struct SampleSummary {
    int n = 0;
    double mean = 0;
    double sd = 0;   // sample standard deviation (n - 1)
    double low = 0;  // mean -/+ t(0.975, n - 1) sd / sqrt(n)
    double high = 0;
    bool valid = false;
    bool spread = false;
};
SampleSummary summarizeSample(const std::vector<double> &values);

// Differences condition - control, one per paired seed.
struct PairedTest {
    SampleSummary difference;
    // NaN where the differences have no spread (t, p, d_z) or are all 0 (Wilcoxon).
    double t = 0;          // mean / (sd / sqrt(n))
    double pT = 1;         // two-sided, Student t with n - 1 degrees of freedom
    double pWilcoxon = 1;  // two-sided signed-rank; see wilcoxonSignedRank
    bool wilcoxonExact = false;
    double dz = 0;         // mean / sd
};
PairedTest pairedTest(const std::vector<double> &differences);

// Two-sided Wilcoxon signed-rank p of the differences. Zeros are dropped
// (Wilcoxon's own rule); tied magnitudes share their mean rank. With at most
// `exactLimit` nonzero differences the p is exact: the distribution of the
// positive rank sum over all 2^n sign assignments of these very ranks, so
// ties are exact too. Above it, the normal approximation with the tie
// correction of the variance and a continuity correction of 1/2. No nonzero
// difference gives NaN.
double wilcoxonSignedRank(const std::vector<double> &differences, int exactLimit, bool *exact);

// Holm's step-down adjustment of a family of p values, in their own order;
// NaN entries stay NaN and do not count in the family.
std::vector<double> holmAdjust(const std::vector<double> &p);

#endif
