// Means over seeds with their 95 % bands, and the number format of plot's tables.
#include "lab/plot_data.h"

#include <gsl/gsl_cdf.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

static const double NOT_A_NUMBER = std::nan("");

bool parseNumber(const std::string &text, double *value)
{
    if (text.empty()) {
        *value = std::nan("");  // an empty field is a missing value, e.g. avg_strength with no partakers
        return true;
    }
    char *end = nullptr;
    errno = 0;
    *value = strtod(text.c_str(), &end);
    // nan and inf are no measure of ours: a table holding one is damaged.
    return end != text.c_str() && *end == '\0' && errno == 0 && std::isfinite(*value);
}

Band meanBand(const std::vector<double> &values)
{
    Band band = {NOT_A_NUMBER, NOT_A_NUMBER, NOT_A_NUMBER, (int)values.size()};
    if (values.empty()) {
        return band;
    }
    double sum = 0;
    for (double v : values) {
        sum += v;
    }
    double n = (double)values.size();
    band.mean = sum / n;
    if (values.size() == 1) {
        band.low = band.high = band.mean;
        return band;
    }
    double squares = 0;
    for (double v : values) {
        squares += (v - band.mean) * (v - band.mean);
    }
    double halfWidth = gsl_cdf_tdist_Pinv(0.975, n - 1) * std::sqrt(squares / (n - 1)) / std::sqrt(n);
    band.low = band.mean - halfWidth;
    band.high = band.mean + halfWidth;
    return band;
}

// Per tick: the band over the seeds whose `value(t, s, &v)` is known.
template <typename Value> static std::vector<Band> bandsPerTick(const MetricSeries &series, Value value)
{
    std::vector<Band> bands;
    std::vector<double> values;
    for (size_t t = 0; t < series.ticks.size(); t++) {
        values.clear();
        for (size_t s = 0; s < series.seeds.size(); s++) {
            double v;
            if (value(t, s, &v)) {
                values.push_back(v);
            }
        }
        bands.push_back(meanBand(values));
    }
    return bands;
}

std::vector<Band> conditionBands(const MetricSeries &series, size_t c, size_t g)
{
    return bandsPerTick(series, [&](size_t t, size_t s, double *v) {
        *v = series.value(c, g, t, s);
        return !std::isnan(*v);
    });
}

std::vector<Band> differenceBands(const MetricSeries &series, size_t c, size_t control, size_t g)
{
    return bandsPerTick(series, [&](size_t t, size_t s, double *v) {
        double treated = series.value(c, g, t, s);
        double untreated = series.value(control, g, t, s);
        *v = treated - untreated;
        return !std::isnan(treated) && !std::isnan(untreated);
    });
}

int CsvHeader::column(const std::string &name) const
{
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : (int)(it - names.begin());
}
