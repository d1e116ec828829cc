/*
 * Summarises samples of paired differences and tests them. summarizeSample gives the mean, the
 * sample sd and a Student t interval. pairedTest builds on it for t, its p and d_z, and calls
 * wilcoxonSignedRank, exact up to 25 nonzero differences, for the signed-rank p. holmAdjust then
 * corrects a family of such p values.
 */
#include "lab/statistics.h"

#include <gsl/gsl_cdf.h>

#include <algorithm>
#include <cmath>

SampleSummary summarizeSample(const std::vector<double> &values)
{
    SampleSummary s;
    s.n = (int)values.size();
    // No values returns the zeroed defaults. One value returns low and high equal to the mean,
    // with valid still false.
    if (s.n == 0) {
        return s;
    }
    double sum = 0;
    for (double v : values) {
        sum += v;
    }
    s.mean = sum / s.n;
    s.low = s.high = s.mean;
    if (s.n < 2) {
        return s;
    }
    // Two passes: the deviations keep their precision when the values are large and close.
    double squares = 0;
    for (double v : values) {
        squares += (v - s.mean) * (v - s.mean);
    }
    s.sd = std::sqrt(squares / (s.n - 1));
    s.valid = true;
    s.spread = s.sd > 0;
    // Example: values 1, 2, 3 give mean 2, sd 1 and t(0.975, 2) = 4.303. Half is then 4.303 / sqrt
    // 3 = 2.48, so the interval runs from -0.48 to 4.48.
    double half = gsl_cdf_tdist_Pinv(0.975, s.n - 1) * s.sd / std::sqrt((double)s.n);
    s.low = s.mean - half;
    s.high = s.mean + half;
    return s;
}

PairedTest pairedTest(const std::vector<double> &differences)
{
    PairedTest test;
    test.difference = summarizeSample(differences);
    const SampleSummary &d = test.difference;
    test.t = test.pT = test.dz = std::nan("");
    // A zero sd would make t and d_z infinite, so they stay NaN.
    if (d.valid && d.spread) {
        test.t = d.mean / (d.sd / std::sqrt((double)d.n));
        test.pT = std::min(1.0, 2 * gsl_cdf_tdist_Q(std::fabs(test.t), d.n - 1));
        test.dz = d.mean / d.sd;
    }
    test.pWilcoxon = wilcoxonSignedRank(differences, 25, &test.wilcoxonExact);
    return test;
}

double wilcoxonSignedRank(const std::vector<double> &differences, int exactLimit, bool *exact)
{
    std::vector<double> magnitudes;
    std::vector<bool> positive;
    std::vector<size_t> order;
    for (double d : differences) {
        if (d != 0) {
            order.push_back(magnitudes.size());
            magnitudes.push_back(std::fabs(d));
            positive.push_back(d > 0);
        }
    }
    size_t n = magnitudes.size();
    *exact = (int)n <= exactLimit;
    if (n == 0) {
        return std::nan("");
    }
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return magnitudes[a] < magnitudes[b]; });
    // Ranks doubled, so shared mean ranks stay whole numbers.
    std::vector<long> rank2(n);
    double tieTerm = 0;  // sum of t^3 - t over groups of ties
    for (size_t i = 0; i < n;) {
        size_t j = i;
        while (j + 1 < n && magnitudes[order[j + 1]] == magnitudes[order[i]]) {
            j++;
        }
        for (size_t k = i; k <= j; k++) {
            // Example: magnitudes 1, 2, 2, 3 get ranks 1, 2.5, 2.5, 4, stored as 2, 5, 5, 8. The
            // pair of ties adds 2^3 - 2 = 6 to tieTerm.
            rank2[order[k]] = (long)(i + 1 + j + 1);  // twice the mean of ranks i+1 .. j+1
        }
        double t = (double)(j - i + 1);
        tieTerm += t * t * t - t;
        i = j + 1;
    }
    long v2 = 0;  // twice the sum of the positive differences' ranks
    long total2 = 0;
    for (size_t i = 0; i < n; i++) {
        total2 += rank2[i];
        if (positive[i]) {
            v2 += rank2[i];
        }
    }
    if (*exact) {
        // Counts of sign assignments by doubled rank sum; each sign is a fair coin under no difference.
        std::vector<double> ways((size_t)total2 + 1, 0.0);
        ways[0] = 1;
        long reach = 0;
        for (size_t i = 0; i < n; i++) {
            reach += rank2[i];
            // A subset-sum count: stepping s downwards from reach lets each rank join any sum at
            // most once. With doubled ranks 2, 5, 5, 8 and all signs positive, v2 = 20 is reached
            // by 1 of 16 assignments, so p = 2 x 1/16 = 0.125.
            for (long s = reach; s >= rank2[i]; s--) {
                ways[(size_t)s] += ways[(size_t)(s - rank2[i])];
            }
        }
        double all = std::ldexp(1.0, (int)n);
        double below = 0;
        double above = 0;
        for (long s = 0; s <= total2; s++) {
            if (s <= v2) {
                below += ways[(size_t)s];
            }
            if (s >= v2) {
                above += ways[(size_t)s];
            }
        }
        return std::min(1.0, 2 * std::min(below, above) / all);
    }
    double dn = (double)n;
    double centre = dn * (dn + 1) / 4;
    double variance = dn * (dn + 1) * (2 * dn + 1) / 24 - tieTerm / 48;
    double z = v2 / 2.0 - centre;
    // A statistic exactly at the centre returns p = 1 without dividing.
    if (variance <= 0 || z == 0) {
        return 1;
    }
    // The correction moves the statistic half a unit towards the centre (R's wilcox.test does the same).
    z = std::fabs((std::fabs(z) - 0.5) / std::sqrt(variance));
    return std::min(1.0, 2 * gsl_cdf_ugaussian_Q(z));
}

std::vector<double> holmAdjust(const std::vector<double> &p)
{
    std::vector<size_t> order;
    for (size_t i = 0; i < p.size(); i++) {
        if (!std::isnan(p[i])) {
            order.push_back(i);
        }
    }
    size_t m = order.size();
    // Stable, so tied p values keep their input order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return p[a] < p[b]; });
    std::vector<double> adjusted(p.size(), std::nan(""));
    double running = 0;
    for (size_t i = 0; i < m; i++) {
        // Each p is multiplied by the count of p values not yet passed, capped at 1, and never
        // falls below an earlier adjusted value. Example: 0.01, 0.04, 0.03 become 0.03, 0.06,
        // 0.06.
        running = std::max(running, std::min(1.0, (double)(m - i) * p[order[i]]));
        adjusted[order[i]] = running;
    }
    return adjusted;
}
