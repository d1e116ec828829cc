/*
 * Makes the sampling designs' points in the unit cube and maps unit values onto ranges. Latin
 * hypercube and Morris trajectories draw from a Mersenne Twister seeded with the design's seed, so
 * the same design always gives the same points. Sobol points come from GSL's quasi-random sequence
 * and use no seed. designPointCount gives how many rows designUnitPoints returns for each method.
 * Callers index these rows by point and by range position.
 */
#include "lab/design.h"

#include <gsl/gsl_qrng.h>
#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>

#include <cstdio>
#include <numeric>

// Indexed by SampleMethod, so the entries must stay in the enum's order.
static const char *const METHOD_NAMES[] = {"", "lhs", "sobol", "morris"};

// method must be one of the SampleMethod values, because the array is indexed without a check.
const char *sampleMethodName(int method)
{
    return METHOD_NAMES[method];
}

int sampleMethodByName(const std::string &name)
{
    // Only real methods are searched, so the placeholder entry at index 0 never matches.
    for (int m = SAMPLE_LHS; m <= SAMPLE_MORRIS; m++) {
        if (name == METHOD_NAMES[m]) {
            return m;
        }
    }
    return SAMPLE_NONE;
}

// With k ranges and n = 10, for example k = 3, sobol gives 10 × 5 = 50 points, morris 10 × 4 = 40,
// and lhs 10. The product is taken in long long so that n up to 1000000 with many ranges cannot
// overflow an int.
long long designPointCount(const SampleDesign &design)
{
    long long k = (long long)design.ranges.size();
    switch (design.method) {
    case SAMPLE_SOBOL:
        return (long long)design.n * (k + 2);
    case SAMPLE_MORRIS:
        return (long long)design.n * (k + 1);
    default:
        return design.n;
    }
}

int designMinimumN(int method)
{
    // A Latin hypercube needs two strata to spread anything; the bootstrap
    // of Sobol indices and Morris' sigma need two of what they resample.
    (void)method;
    return 2;
}

// Each dimension gets its own shuffled permutation of the n strata, and each point lands at a
// uniform spot inside its stratum. With n = 4, a point in stratum 2 gets a value in [0.5, 0.75),
// and every stratum is hit exactly once in every column.
static std::vector<std::vector<double>> latinHypercube(const SampleDesign &d, gsl_rng *rng)
{
    size_t k = d.ranges.size();
    size_t n = (size_t)d.n;
    std::vector<std::vector<double>> points(n, std::vector<double>(k));
    std::vector<size_t> strata(n);
    for (size_t j = 0; j < k; j++) {
        std::iota(strata.begin(), strata.end(), 0);
        gsl_ran_shuffle(rng, strata.data(), n, sizeof(size_t));
        for (size_t i = 0; i < n; i++) {
            points[i][j] = ((double)strata[i] + gsl_rng_uniform(rng)) / (double)n;
        }
    }
    return points;
}

// Each base point j yields k + 2 rows: A, then k rows of A with one column taken from B, then B.
// Rows for one j therefore stay contiguous, as designPointCount assumes.
static std::vector<std::vector<double>> saltelli(const SampleDesign &d)
{
    size_t k = d.ranges.size();
    // One sequence of 2k dimensions: A its first k, B its last k.
    gsl_qrng *q = gsl_qrng_alloc(gsl_qrng_sobol, (unsigned)(2 * k));
    std::vector<double> base(2 * k);
    std::vector<std::vector<double>> points;
    // Successive quasi-random draws give the base points, so the same n and k always give the same
    // points.
    for (int j = 0; j < d.n; j++) {
        gsl_qrng_get(q, base.data());
        std::vector<double> a(base.begin(), base.begin() + (long)k);
        std::vector<double> b(base.begin() + (long)k, base.end());
        points.push_back(a);
        for (size_t i = 0; i < k; i++) {
            std::vector<double> ab = a;
            ab[i] = b[i];
            points.push_back(ab);
        }
        points.push_back(b);
    }
    gsl_qrng_free(q);
    return points;
}

static std::vector<std::vector<double>> morrisTrajectories(const SampleDesign &d, gsl_rng *rng)
{
    size_t k = d.ranges.size();
    // levels is even, which read-time validation guarantees, so jump is exactly half the levels.
    int p = d.levels;
    // With levels = 4, step is 1/3 and jump is 2, so each move is 2/3, which equals 4 / (2 × 3).
    double step = 1.0 / (p - 1);
    int jump = p / 2;  // delta = p / (2 (p - 1)) = jump grid steps
    std::vector<std::vector<double>> points;
    std::vector<size_t> order(k);
    for (int t = 0; t < d.n; t++) {
        // A start on the grid from which every number can move by delta one way.
        std::vector<int> level(k);
        std::vector<int> direction(k);
        for (size_t j = 0; j < k; j++) {
            // base lies in [0, p − jump). Going up starts at base and going down starts at base +
            // jump, so the level after the move stays within 0 to p − 1. With p = 4, an upward
            // start is level 0 or 1, ending at 2 or 3.
            int base = (int)gsl_rng_uniform_int(rng, (unsigned long)(p - jump));
            direction[j] = gsl_rng_uniform_int(rng, 2) ? 1 : -1;
            level[j] = direction[j] > 0 ? base : base + jump;
        }
        // Each trajectory moves its numbers in a fresh random order. Every number moves exactly
        // once, so a trajectory has k + 1 points.
        std::iota(order.begin(), order.end(), 0);
        gsl_ran_shuffle(rng, order.data(), k, sizeof(size_t));
        auto point = [&]() {
            std::vector<double> x(k);
            for (size_t j = 0; j < k; j++) {
                x[j] = level[j] * step;
            }
            return x;
        };
        points.push_back(point());
        for (size_t s = 0; s < k; s++) {
            // Only the chosen number changes between consecutive points, which is what an
            // elementary effect compares.
            level[order[s]] += direction[order[s]] * jump;
            points.push_back(point());
        }
    }
    return points;
}

std::vector<std::vector<double>> designUnitPoints(const SampleDesign &design)
{
    if (design.method == SAMPLE_SOBOL) {
        return saltelli(design);
    }
    // The same seed gives the same lhs or morris points on every run.
    gsl_rng *rng = gsl_rng_alloc(gsl_rng_mt19937);
    gsl_rng_set(rng, design.seed);
    std::vector<std::vector<double>> points =
        design.method == SAMPLE_MORRIS ? morrisTrajectories(design, rng) : latinHypercube(design, rng);
    gsl_rng_free(rng);
    return points;
}

// A linear map: unit 0 gives low and unit 1 gives high. For example, 0.25 in [0.4, 0.8] gives 0.5.
double designValue(const SampleRange &range, double unit)
{
    return range.low + unit * (range.high - range.low);
}

std::string samplePointName(long long point)
{
    char name[32];
    // Numbering starts at 1. Five digits are only a minimum width, so point 99999 and above
    // produce longer names.
    snprintf(name, sizeof name, "sample-%05lld", point + 1);
    return name;
}
