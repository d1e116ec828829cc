/*
 * Estimates Sobol first-order and total indices from outcomes laid out in rows of k + 2, and
 * Morris statistics from trajectories of k + 1 points. sobolIndices centres the outcomes and gets
 * point estimates from sobolFromRows over every row. It then calls sobolFromRows again for each
 * bootstrap resample of rows, and withInterval turns those draws into intervals. morrisEffects
 * works on its own, averaging effects per coordinate.
 */
#include "lab/sensitivity.h"

#include <gsl/gsl_rng.h>
#include <gsl/gsl_statistics_double.h>

#include <algorithm>
#include <cmath>

// The indices over the rows listed (a bootstrap's draw, or every row once).
static void sobolFromRows(const std::vector<double> &y, int k, const std::vector<size_t> &rows, double *first,
                          double *total)
{
    // Row j occupies y[j*width] to y[j*width + width - 1]: A at offset 0, A_B^i at 1 + i, B last.
    // With k = 2, width is 4 and row 1 holds A at y[4], A_B^1 at y[5], A_B^2 at y[6] and B at
    // y[7].
    size_t width = (size_t)k + 2;
    std::vector<double> ends;
    for (size_t j : rows) {
        ends.push_back(y[j * width]);
        ends.push_back(y[j * width + width - 1]);
    }
    // The population variance, as the estimators' derivation has it.
    double mean = gsl_stats_mean(ends.data(), 1, ends.size());
    double variance = gsl_stats_variance_with_fixed_mean(ends.data(), 1, ends.size(), mean);
    for (int i = 0; i < k; i++) {
        double s1 = 0;
        double st = 0;
        for (size_t j : rows) {
            double a = y[j * width];
            double ab = y[j * width + 1 + (size_t)i];
            double b = y[j * width + width - 1];
            s1 += b * (ab - a);
            st += (a - ab) * (a - ab);
        }
        double n = (double)rows.size();
        // Rows whose A and B values all coincide give zero variance, so both indices become NaN
        // instead of a division by zero. A row drawn twice in a bootstrap is counted twice in n.
        first[i] = variance > 0 ? s1 / n / variance : NAN;
        total[i] = variance > 0 ? st / n / (2 * variance) : NAN;
    }
}

static Estimate withInterval(double value, std::vector<double> *draws)
{
    // Sorted first because the GSL quantile routine needs ascending data. A NaN estimate, or no
    // usable draws, leaves the interval NaN.
    std::sort(draws->begin(), draws->end());
    if (std::isnan(value) || draws->empty()) {
        return Estimate{value, NAN, NAN};
    }
    return Estimate{value, gsl_stats_quantile_from_sorted_data(draws->data(), 1, draws->size(), 0.025),
                    gsl_stats_quantile_from_sorted_data(draws->data(), 1, draws->size(), 0.975)};
}

std::vector<SobolIndices> sobolIndices(const std::vector<double> &outcomes, int k, int resamples, unsigned long seed)
{
    // Centred: the same expectations, but a large mean no longer swamps
    // S1's products with noise.
    double centre = gsl_stats_mean(outcomes.data(), 1, outcomes.size());
    std::vector<double> y;
    for (double v : outcomes) {
        y.push_back(v - centre);
    }
    // Outcomes past the last whole row of k + 2 are never read.
    size_t n = y.size() / ((size_t)k + 2);
    std::vector<size_t> rows(n);
    for (size_t j = 0; j < n; j++) {
        rows[j] = j;
    }
    std::vector<double> first((size_t)k);
    std::vector<double> total((size_t)k);
    sobolFromRows(y, k, rows, first.data(), total.data());

    std::vector<std::vector<double>> firstDraws((size_t)k);
    std::vector<std::vector<double>> totalDraws((size_t)k);
    gsl_rng *rng = gsl_rng_alloc(gsl_rng_mt19937);
    gsl_rng_set(rng, seed);
    std::vector<double> f((size_t)k);
    std::vector<double> t((size_t)k);
    for (int r = 0; r < resamples; r++) {
        for (size_t j = 0; j < n; j++) {
            // n rows are drawn with replacement from a Mersenne Twister seeded with seed, so the
            // same seed gives the same intervals.
            rows[j] = (size_t)gsl_rng_uniform_int(rng, n);
        }
        sobolFromRows(y, k, rows, f.data(), t.data());
        for (int i = 0; i < k; i++) {
            // Zero-variance draws are left out of both indices' lists, keeping them the same
            // length.
            if (!std::isnan(f[(size_t)i])) {
                firstDraws[(size_t)i].push_back(f[(size_t)i]);
                totalDraws[(size_t)i].push_back(t[(size_t)i]);
            }
        }
    }
    gsl_rng_free(rng);

    std::vector<SobolIndices> indices((size_t)k);
    for (size_t i = 0; i < (size_t)k; i++) {
        indices[i].first = withInterval(first[i], &firstDraws[i]);
        indices[i].total = withInterval(total[i], &totalDraws[i]);
    }
    return indices;
}

std::vector<MorrisEffects> morrisEffects(const std::vector<std::vector<double>> &points, const std::vector<double> &y,
                                         int k)
{
    std::vector<std::vector<double>> effects((size_t)k);
    size_t width = (size_t)k + 1;
    // A trailing block shorter than k + 1 points is ignored.
    for (size_t start = 0; start + width <= points.size(); start += width) {
        for (size_t s = start + 1; s < start + width; s++) {
            for (size_t j = 0; j < (size_t)k; j++) {
                double step = points[s][j] - points[s - 1][j];
                // Each coordinate that moved between two points gets one effect, and unmoved ones
                // are skipped so nothing divides by zero. Example: points (0,0), (0.5,0),
                // (0.5,0.5) with y 1, 2, 4 give effect 2 for coordinate 0 and 4 for coordinate 1.
                if (step != 0) {
                    effects[j].push_back((y[s] - y[s - 1]) / step);
                }
            }
        }
    }
    std::vector<MorrisEffects> result((size_t)k);
    for (size_t j = 0; j < (size_t)k; j++) {
        const std::vector<double> &e = effects[j];
        std::vector<double> magnitudes;
        for (double v : e) {
            magnitudes.push_back(std::fabs(v));
        }
        result[j].mu = e.empty() ? NAN : gsl_stats_mean(e.data(), 1, e.size());
        result[j].muStar = e.empty() ? NAN : gsl_stats_mean(magnitudes.data(), 1, magnitudes.size());
        // A coordinate that never moved gets NaN mu and muStar. Sigma needs at least two effects.
        result[j].sigma = e.size() < 2 ? NAN : gsl_stats_sd(e.data(), 1, e.size());
    }
    return result;
}
