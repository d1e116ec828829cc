/*
 * Tests how each condition's difference from its paired control changes across the values of one
 * swept parameter. computeInteractions takes each sweep key and collects its distinct values in
 * the order the conditions give them. It groups the conditions that share everything but that key,
 * and builds a seeds-by-levels table of differences for each group and outcome. blockTests drops
 * seeds with a missing cell, then runs Friedman's rank test, a repeated-measures F with
 * Greenhouse-Geisser's correction and, for numeric values, a per-seed slope. interactionsCsv
 * writes a line per row and leaves a NaN statistic's cell empty.
 */
#include "lab/interactions.h"

#include "lab/tables.h"

#include <gsl/gsl_cdf.h>

#include <algorithm>
#include <cstdlib>

// Accepts a plain number, or a band taken at its midpoint: "0.2-0.4" gives 0.3. Trailing text, or
// a second number that is missing or followed by anything, gives false.
bool sweptNumber(const std::string &value, double *x)
{
    char *end = nullptr;
    double low = strtod(value.c_str(), &end);
    if (end == value.c_str()) {
        return false;
    }
    if (*end == '\0') {
        *x = low;
        return true;
    }
    // A band: "low-high", by its midpoint.
    if (*end != '-') {
        return false;
    }
    const char *rest = end + 1;
    double high = strtod(rest, &end);
    if (end == rest || *end != '\0') {
        return false;
    }
    *x = (low + high) / 2;
    return true;
}

namespace {

// Friedman's chi-square over ranks within each row, corrected for ties as R's friedman.test does.
void friedman(const std::vector<std::vector<double>> &rows, BlockTests *t)
{
    // Ties within a row share their mean rank. For the row (5, 3, 5), the 3 gets rank 1, both 5s
    // get (1+2)/2+1 = 2.5, and the tie term grows by 2³−2 = 6. The statistic is 12·Σ(R_j −
    // n(k+1)/2)² / (n·k(k+1) − Σ(t³−t)/(k−1)).
    size_t k = t->levels;
    double n = (double)rows.size();
    std::vector<double> rankSums(k, 0);
    double ties = 0;
    for (const std::vector<double> &row : rows) {
        std::vector<size_t> order(k);
        for (size_t j = 0; j < k; j++) {
            order[j] = j;
        }
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return row[a] < row[b]; });
        for (size_t i = 0; i < k;) {
            size_t e = i;
            while (e + 1 < k && row[order[e + 1]] == row[order[i]]) {
                e++;
            }
            double rank = (double)(i + e) / 2 + 1;
            double size = (double)(e - i + 1);
            ties += size * size * size - size;
            for (size_t m = i; m <= e; m++) {
                rankSums[order[m]] += rank;
            }
            i = e + 1;
        }
    }
    double kk = (double)k;
    double sum = 0;
    for (double r : rankSums) {
        sum += (r - n * (kk + 1) / 2) * (r - n * (kk + 1) / 2);
    }
    // When every row is fully tied the denominator is 0, and the statistic is left unset. For k =
    // 3 each row adds 27−3 = 24, and 24/2 = 12 equals k(k+1).
    double denominator = n * kk * (kk + 1) - ties / (kk - 1);
    if (denominator > 0) {
        t->friedmanChi2 = 12 * sum / denominator;
        t->friedmanP = gsl_cdf_chisq_Q(t->friedmanChi2, kk - 1);
    }
}

// Seeds as blocks: F = MS(levels) / MS(levels x seeds); Greenhouse-Geisser's
// epsilon from the levels' covariance matrix, double-centred.
void repeatedMeasures(const std::vector<std::vector<double>> &rows, BlockTests *t)
{
    // A two-way layout with one value per cell: seeds are blocks and levels are treatments. The
    // error is the interaction residual, with (k−1)(n−1) degrees of freedom.
    size_t k = t->levels;
    size_t n = rows.size();
    std::vector<double> levelMean(k, 0), seedMean(n, 0);
    double grand = 0;
    for (size_t i = 0; i < n; i++) {
        for (size_t j = 0; j < k; j++) {
            levelMean[j] += rows[i][j] / (double)n;
            seedMean[i] += rows[i][j] / (double)k;
            grand += rows[i][j] / (double)(n * k);
        }
    }
    double ssLevels = 0, ssError = 0;
    for (size_t j = 0; j < k; j++) {
        ssLevels += (double)n * (levelMean[j] - grand) * (levelMean[j] - grand);
    }
    for (size_t i = 0; i < n; i++) {
        for (size_t j = 0; j < k; j++) {
            double e = rows[i][j] - levelMean[j] - seedMean[i] + grand;
            ssError += e * e;
        }
    }
    t->rmDf1 = (double)(k - 1);
    t->rmDf2 = (double)((k - 1) * (n - 1));
    // Every seed the same at every level: the sums of squares are rounding alone, no F.
    bool within = false;
    for (const std::vector<double> &row : rows) {
        within = within || std::any_of(row.begin(), row.end(), [&](double v) { return v != row[0]; });
    }
    // `!(ssError > 0)` also rejects a NaN error, so F is only computed from a positive error term.
    if (!within || !(ssError > 0)) {
        return;
    }
    t->rmF = (ssLevels / t->rmDf1) / (ssError / t->rmDf2);
    t->rmP = gsl_cdf_fdist_Q(t->rmF, t->rmDf1, t->rmDf2);
    // S is the k×k sample covariance of the levels across seeds, divided by n−1.
    std::vector<std::vector<double>> s(k, std::vector<double>(k, 0));
    for (size_t a = 0; a < k; a++) {
        for (size_t b = 0; b < k; b++) {
            for (size_t i = 0; i < n; i++) {
                s[a][b] += (rows[i][a] - levelMean[a]) * (rows[i][b] - levelMean[b]) / (double)(n - 1);
            }
        }
    }
    std::vector<double> rowMean(k, 0);
    double all = 0;
    for (size_t a = 0; a < k; a++) {
        for (size_t b = 0; b < k; b++) {
            rowMean[a] += s[a][b] / (double)k;
            all += s[a][b] / (double)(k * k);
        }
    }
    double trace = 0, squares = 0;
    for (size_t a = 0; a < k; a++) {
        for (size_t b = 0; b < k; b++) {
            double centred = s[a][b] - rowMean[a] - rowMean[b] + all;  // symmetric: column means are row means
            squares += centred * centred;
            trace += a == b ? centred : 0;
        }
    }
    // Epsilon is tr(S*)² / ((k−1)·ΣS*²) over the double-centred S*, capped at 1. ggP is the same F
    // with both degrees of freedom scaled by epsilon.
    if (squares > 0) {
        t->ggEpsilon = std::min(1.0, trace * trace / ((double)(k - 1) * squares));
        t->ggP = gsl_cdf_fdist_Q(t->rmF, t->ggEpsilon * t->rmDf1, t->ggEpsilon * t->rmDf2);
    }
}

// Each seed's least-squares slope of the difference on x; their mean and its Student t interval.
void slope(const std::vector<std::vector<double>> &rows, const std::vector<double> &x, BlockTests *t)
{
    // x is the same for every seed, so the slope is Σ(x−x̄)·y / Σ(x−x̄)², and y needs no centring.
    // With x (0, 1, 2) and a row (1, 3, 5): x̄ = 1, sxx = 2, sxy = −1 + 0 + 5 = 4, and the slope
    // is 2. If all x are equal, sxx is 0 and no slope is set.
    double xMean = 0;
    for (double v : x) {
        xMean += v / (double)x.size();
    }
    double sxx = 0;
    for (double v : x) {
        sxx += (v - xMean) * (v - xMean);
    }
    if (!(sxx > 0)) {
        return;
    }
    std::vector<double> slopes;
    for (const std::vector<double> &row : rows) {
        double sxy = 0;
        for (size_t j = 0; j < x.size(); j++) {
            sxy += (x[j] - xMean) * row[j];
        }
        slopes.push_back(sxy / sxx);
    }
    SampleSummary s = summarizeSample(slopes);
    t->slope = s.mean;
    // The interval is kept only when summarizeSample marks it valid; the mean is stored in either
    // case.
    if (s.valid) {
        t->slopeLow = s.low;
        t->slopeHigh = s.high;
    }
}

}  // namespace

BlockTests blockTests(const std::vector<std::vector<double>> &all, const std::vector<double> &x)
{
    BlockTests t;
    // The level count comes from the first row. A seed with NaN in any cell is dropped whole. With
    // fewer than two seeds or levels, only n and levels are filled in.
    t.levels = all.empty() ? 0 : all[0].size();
    std::vector<std::vector<double>> rows;
    for (const std::vector<double> &row : all) {
        if (std::none_of(row.begin(), row.end(), [](double v) { return std::isnan(v); })) {
            rows.push_back(row);
        }
    }
    t.n = rows.size();
    if (t.n < 2 || t.levels < 2) {
        return t;
    }
    friedman(rows, &t);
    repeatedMeasures(rows, &t);
    if (!x.empty()) {
        slope(rows, x, &t);
    }
    return t;
}

void computeInteractions(Analysis *a, const std::string &only)
{
    for (size_t key = 0; key < a->sweepKeys.size(); key++) {
        // A non-empty `only` restricts the work to that one sweep key.
        if (!only.empty() && a->sweepKeys[key] != only) {
            continue;
        }
        // The key's values in the study's order, and whether they are numbers.
        std::vector<std::string> values;
        std::vector<double> x;
        bool numeric = true;
        for (const StudyCondition &c : a->conditions) {
            const std::string &v = c.sweep[key].second;
            if (std::find(values.begin(), values.end(), v) == values.end()) {
                values.push_back(v);
                double number = 0;
                // The key counts as numeric only if every distinct value parses. A value that does
                // not parse leaves 0 in x, but x is then not passed on.
                numeric = numeric && sweptNumber(v, &number);
                x.push_back(number);
            }
        }
        // Each compared group: a [[condition]] with the other keys held.
        std::vector<std::string> groups;
        for (size_t c = 0; c < a->conditions.size(); c++) {
            std::string group = doseGroup(a->conditions[c], key);
            // A condition without a paired control neither starts nor joins a group. Groups are
            // told apart by doseGroup's text, and each is handled once, at its first condition;
            // that condition names the row.
            if (a->controlOf[c] < 0 || std::find(groups.begin(), groups.end(), group) != groups.end()) {
                continue;
            }
            groups.push_back(group);
            for (size_t o = 0; o < a->settings.outcomes.size(); o++) {
                // Cells start as NaN. If the group lacks some level, every seed row keeps a NaN,
                // all are dropped, and the row reports n = 0 with no tests.
                std::vector<std::vector<double>> rows(a->seeds.size(), std::vector<double>(values.size(), NAN));
                for (size_t m = 0; m < a->conditions.size(); m++) {
                    if (a->controlOf[m] < 0 || doseGroup(a->conditions[m], key) != group) {
                        continue;
                    }
                    size_t level = (size_t)(std::find(values.begin(), values.end(), a->conditions[m].sweep[key].second) -
                                            values.begin());
                    for (size_t s = 0; s < a->seeds.size(); s++) {
                        rows[s][level] = a->values[o][m][s] - a->pairedControl[o][m][s];
                    }
                }
                a->interactions.push_back(
                    InteractionRow{c, o, key, numeric, blockTests(rows, numeric ? x : std::vector<double>())});
            }
        }
    }
}

// The comma is always written, so a NaN leaves an empty cell and later columns keep their place.
static void appendNumber(std::string *s, double v)
{
    *s += ',';
    if (!std::isnan(v)) {
        appendDouble(s, v);
    }
}

std::string interactionsCsv(const Analysis &a)
{
    std::string s = "condition";
    for (const std::string &key : a.sweepKeys) {
        s += "," + key;
    }
    s += ",parameter,outcome,activity,bubble,statistic,from,to,n,levels,friedman_chi2,friedman_p,rm_f,rm_df1,rm_df2,"
         "rm_p,gg_epsilon,gg_p,slope,slope_low,slope_high\n";
    for (const InteractionRow &row : a.interactions) {
        const StudyCondition &c = a.conditions[row.condition];
        const Outcome &o = a.settings.outcomes[row.outcome];
        appendText(&s, c.base);
        // A condition's sweep entries are read by position, in sweepKeys' order. The compared
        // key's own column is left empty, since that key is named under "parameter".
        for (size_t k = 0; k < c.sweep.size(); k++) {
            s += ',';
            if (k != row.key) {
                appendText(&s, c.sweep[k].second);
            }
        }
        s += ',' + a.sweepKeys[row.key] + ',' + o.series + ',';
        appendText(&s, o.activity);
        s += ',' + bubbleText(o.bubble) + ',' + statisticName(o.statistic) + ',' + std::to_string(a.settings.from) +
             ',' + std::to_string(a.settings.to) + ',' + std::to_string(row.tests.n) + ',' +
             std::to_string(row.tests.levels);
        const BlockTests &t = row.tests;
        for (double v : {t.friedmanChi2, t.friedmanP, t.rmF, t.rmDf1, t.rmDf2, t.rmP, t.ggEpsilon, t.ggP, t.slope,
                         t.slopeLow, t.slopeHigh}) {
            appendNumber(&s, v);
        }
        s += '\n';
    }
    return s;
}
