// What plot reads from a results folder and the statistics it draws: means
// over seeds with 95 % confidence bands, and paired differences from a control.
#ifndef QUORVEL_LAB_PLOT_DATA_H
#define QUORVEL_LAB_PLOT_DATA_H

#include <string>
#include <vector>

// A mean over seeds with its 95 % confidence band: mean ± t(0.975, n − 1) · sd / √n,
// Student's t with the sample standard deviation. One value has no band
// (low = high = mean); no values give NaN throughout.
struct Band {
    double mean;
    double low;
    double high;
    int n;
};
Band meanBand(const std::vector<double> &values);

// One metric of a table, dense: value(c, g, t, s) for condition c, group g
// (a bubble or an activity), tick t and seed s; NaN where no row or an empty field.
struct MetricSeries {
    std::string metric;
    std::vector<std::string> conditions;  // in the order of the table
    std::vector<long> seeds;              // ascending
    std::vector<long> ticks;              // ascending
    int groups = 0;
    std::vector<double> values;

    double value(size_t c, size_t g, size_t t, size_t s) const
    {
        return values[((c * groups + g) * ticks.size() + t) * seeds.size() + s];
    }
};

// Per tick of a series: the band over seeds of condition c in group g.
std::vector<Band> conditionBands(const MetricSeries &series, size_t c, size_t g);
// Per tick: the band over seeds of (condition c − control) at the same seed,
// tick and group; seeds missing from either side are left out.
std::vector<Band> differenceBands(const MetricSeries &series, size_t c, size_t control, size_t g);

// A table's header, columns looked up by name.
struct CsvHeader {
    std::vector<std::string> names;
    int column(const std::string &name) const;  // -1 when absent
};

// bubbles.csv: the metrics over ticks that are present (population,
// similarity, consensus), one group per bubble. A table without a condition
// column is one condition named "default".
// `keep`: the conditions to read (the others' rows are passed over, and do not
// count against plot's limit); empty: every one.
bool readBubbleSeries(const std::string &path, std::vector<MetricSeries> *series, std::string *message,
                      const std::vector<std::string> &keep = {});

// activities.csv, streamed: per condition, seed and activity, the partakers
// (summed over bubbles) at each seed's last recorded tick, and the members
// who picked the activity per tick (summed over bubbles, mean over the
// recorded ticks after 0; NaN without a picked column).
struct ActivityTotals {
    std::vector<std::string> conditions;
    std::vector<long> seeds;
    std::vector<std::string> activities;  // in table order
    long lastTick = 0;
    // [c][s][a]
    std::vector<std::vector<std::vector<double>>> partakers;
    std::vector<std::vector<std::vector<double>>> picked;
};
bool readActivityTotals(const std::string &path, ActivityTotals *totals, std::string *message);

// people.csv, streamed one (condition, seed, tick) at a time: the share of
// people whose strongest activity is each activity (highest strength, the
// lowest activity index among equals), as a series with one group per
// activity; and each seed's mean strength per activity at its last tick.
struct PeopleSummary {
    MetricSeries share;
    std::vector<std::string> activities;
    long lastTick = 0;
    std::vector<std::vector<std::vector<double>>> finalStrength;  // [c][s][a]
};
bool readPeopleSummary(const std::string &path, PeopleSummary *summary, std::string *message);

// conditions.csv: each condition's intervention ticks (empty without the file).
bool readInterventionTicks(const std::string &path, const std::vector<std::string> &conditions,
                           std::vector<std::vector<long>> *ticks, std::string *message);

// A table's number; an empty field is a missing value (NaN).
bool parseNumber(const std::string &text, double *value);  // false for nan, inf and what is no number

#endif
