// plot's readers of bubbles.csv, activities.csv and conditions.csv: each
// streamed once, its columns found by name, within a bound on the values plot holds.
#include "lab/outcome_list.h"
#include "lab/plot_table_stream.h"

#include "activity.h"
#include "bubble.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <tuple>

namespace {

// ---- bubbles.csv ----

typedef std::vector<std::pair<std::string, int>> MetricColumns;  // name, column

// bubbles.csv's rows, compactly; the dense arrays need every seed and tick first.
struct BubbleRows {
    struct Row {
        size_t condition;
        long seed;
        long tick;
        int bubble;
        size_t first;  // into values
    };
    std::vector<Row> rows;
    std::vector<double> values;
    std::vector<std::string> conditions;
    std::map<long, bool> seeds;
    std::map<long, bool> ticks;
};

bool readBubbleRow(const TableStream &table, const std::vector<std::string> &fields, const RunColumns &run,
                   int bubbleColumn, const MetricColumns &metrics, BubbleRows *read, std::string *message)
{
    BubbleRows::Row row;
    long bubble = 0;
    if (!readRunKey(fields, run, &read->conditions, &row.condition, &row.seed, &row.tick) ||
        !parseInteger(fields[bubbleColumn], &bubble) || bubble < 0 || bubble >= BUBBLE_COUNT) {
        *message = table.where() + ": seed, tick or bubble is not a number in range; the file is damaged";
        return false;
    }
    row.bubble = (int)bubble;
    row.first = read->values.size();
    for (const auto &[name, column] : metrics) {
        double v;
        if (!parseNumber(fields[column], &v)) {
            *message = table.where() + ": " + name + " is not a finite number: " + quoteValue(fields[column]) +
                       "; the file is damaged";
            return false;
        }
        read->values.push_back(v);
    }
    read->seeds[row.seed] = true;
    read->ticks[row.tick] = true;
    read->rows.push_back(row);
    return true;
}

void denseBubbleSeries(const BubbleRows &read, const MetricColumns &metrics, std::vector<MetricSeries> *series)
{
    std::vector<long> seedList = sortedKeys(read.seeds);
    std::vector<long> tickList = sortedKeys(read.ticks);
    series->clear();
    for (const auto &[name, column] : metrics) {
        MetricSeries s;
        s.metric = name;
        s.conditions = read.conditions;
        s.seeds = seedList;
        s.ticks = tickList;
        s.groups = BUBBLE_COUNT;
        s.values.assign(read.conditions.size() * BUBBLE_COUNT * tickList.size() * seedList.size(), NOT_A_NUMBER);
        series->push_back(std::move(s));
    }
    for (const BubbleRows::Row &row : read.rows) {
        size_t s = positionOf(seedList, row.seed);
        size_t t = positionOf(tickList, row.tick);
        for (size_t m = 0; m < metrics.size(); m++) {
            MetricSeries &out = (*series)[m];
            out.values[((row.condition * BUBBLE_COUNT + row.bubble) * tickList.size() + t) * seedList.size() + s] =
                read.values[row.first + m];
        }
    }
}

// ---- activities.csv ----

// One run's sums as its rows stream past.
struct ActivitySums {
    long lastTick = -1;
    std::array<double, ACTIVITY_COUNT> partakers{};
    std::array<double, ACTIVITY_COUNT> picked{};
    std::map<long, bool> pickedTicks;
};

struct ActivityRuns {
    std::map<std::pair<size_t, long>, ActivitySums> runs;  // (condition, seed)
    std::vector<std::string> conditions;
    std::map<long, bool> seeds;
    long lastTick = 0;
    size_t keys = 0;  // (condition, seed, tick) held
};

struct ActivityColumns {
    RunColumns run;
    int activity;
    int partakers;
    int picked;  // -1: none
};

bool addActivityRow(const TableStream &table, const std::vector<std::string> &fields, const ActivityColumns &columns,
                    ActivityRuns *read, std::string *message)
{
    size_t c;
    long seed, tick;
    double partakers, picked = NOT_A_NUMBER;
    int a = activityIndex(fields[columns.activity]);
    if (!readRunKey(fields, columns.run, &read->conditions, &c, &seed, &tick) || a < 0) {
        *message = table.where() + ": a field is not what the table holds; the file is damaged";
        return false;
    }
    for (auto [name, column, value] : {std::tuple{"partakers", columns.partakers, &partakers},
                                       std::tuple{"picked", columns.picked, &picked}}) {
        if (column >= 0 && !parseNumber(fields[column], value)) {
            *message = table.where() + ": " + name + " is not a finite number: " + quoteValue(fields[column]) +
                       "; the file is damaged";
            return false;
        }
    }
    read->seeds[seed] = true;
    read->lastTick = std::max(read->lastTick, tick);
    ActivitySums &sums = read->runs[{c, seed}];
    if (tick > sums.lastTick) {
        sums.lastTick = tick;
        sums.partakers.fill(0);
    }
    if (tick == sums.lastTick) {
        sums.partakers[a] += partakers;
    }
    if (!std::isnan(picked)) {
        sums.picked[a] += picked;
        read->keys += sums.pickedTicks.emplace(tick, true).second;
    }
    return true;
}

void activityTotals(const ActivityRuns &read, ActivityTotals *totals)
{
    totals->conditions = read.conditions;
    totals->seeds = sortedKeys(read.seeds);
    totals->activities = activityNameList();
    totals->lastTick = read.lastTick;
    size_t seedCount = totals->seeds.size();
    std::vector<std::vector<double>> empty(seedCount, std::vector<double>(ACTIVITY_COUNT, NOT_A_NUMBER));
    totals->partakers.assign(read.conditions.size(), empty);
    totals->picked.assign(read.conditions.size(), empty);
    for (const auto &[key, sums] : read.runs) {
        size_t s = positionOf(totals->seeds, key.second);
        for (int a = 0; a < ACTIVITY_COUNT; a++) {
            totals->partakers[key.first][s][a] = sums.partakers[a];
            if (!sums.pickedTicks.empty()) {
                totals->picked[key.first][s][a] = sums.picked[a] / (double)sums.pickedTicks.size();
            }
        }
    }
}

}  // namespace

bool readBubbleSeries(const std::string &path, std::vector<MetricSeries> *series, std::string *message,
                      const std::vector<std::string> &keep)
{
    TableStream table;
    RunColumns run;
    int bubbleColumn;
    if (!openRunTable(&table, path, TABLE_BUBBLES, &run, {{"bubble", &bubbleColumn}}, message)) {
        return false;
    }
    MetricColumns metrics;
    for (const OutcomeSeries &o : OUTCOME_SERIES_LIST) {
        int column = std::string(o.table) == "bubbles.csv" && *o.column ? table.column(o.column) : -1;
        if (column >= 0) {
            metrics.push_back({o.key, column});
        }
    }
    if (metrics.empty()) {
        *message = shownName(path) + " has no population, similarity or consensus column";
        return false;
    }
    BubbleRows read;
    std::vector<std::string> fields;
    std::string lastKept;
    while (table.next(&fields, message)) {
        const std::string &condition = fields[(size_t)run.condition];
        if (!keep.empty() && condition != lastKept) {
            if (std::find(keep.begin(), keep.end(), condition) == keep.end()) {
                continue;
            }
            lastKept = condition;
        }
        // Each row is one bubble's record: the rows held are values already.
        if (!readBubbleRow(table, fields, run, bubbleColumn, metrics, &read, message) ||
            !withinPlotLimit(path, (double)read.conditions.size(), BUBBLE_COUNT, (double)read.ticks.size(),
                             (double)read.seeds.size(), message) ||
            !withinPlotLimit(path, 1, 1, 1, (double)read.rows.size(), message)) {
            return false;
        }
    }
    if (table.bad()) {
        return false;
    }
    if (read.rows.empty()) {
        *message = shownName(path) + " holds no rows; rerun the experiment that wrote it";
        return false;
    }
    denseBubbleSeries(read, metrics, series);
    return true;
}

bool readActivityTotals(const std::string &path, ActivityTotals *totals, std::string *message)
{
    TableStream table;
    ActivityColumns columns;
    if (!openRunTable(&table, path, TABLE_ACTIVITIES, &columns.run,
                      {{"activity", &columns.activity}, {"partakers", &columns.partakers}}, message)) {
        return false;
    }
    columns.picked = table.column("picked");
    ActivityRuns read;
    std::vector<std::string> fields;
    while (table.next(&fields, message)) {
        if (!addActivityRow(table, fields, columns, &read, message)) {
            return false;
        }
        // (condition, seed, tick) keys held, over all conditions and seeds: ticks per run on average.
        double held = (double)std::max(read.keys, read.runs.size());
        if (!withinPlotLimit(path, (double)read.conditions.size(), ACTIVITY_COUNT,
                             held / (double)read.conditions.size() / (double)read.seeds.size(),
                             (double)read.seeds.size(), message)) {
            return false;
        }
    }
    if (table.bad()) {
        return false;
    }
    if (read.runs.empty()) {
        *message = shownName(path) + " holds no rows; rerun the experiment that wrote it";
        return false;
    }
    activityTotals(read, totals);
    return true;
}

bool readInterventionTicks(const std::string &path, const std::vector<std::string> &conditions,
                           std::vector<std::vector<long>> *ticks, std::string *message)
{
    ticks->assign(conditions.size(), {});
    std::ifstream probe(path);
    if (!probe) {
        return true;  // an experiment from before conditions: no markers
    }
    probe.close();
    TableStream table;
    if (!table.open(path, TABLE_CONDITIONS, message)) {
        return false;
    }
    int conditionColumn = table.column("condition");
    int interventionsColumn = table.column("interventions");
    if (conditionColumn < 0 || interventionsColumn < 0) {
        return true;
    }
    std::vector<std::string> fields;
    while (table.next(&fields, message)) {
        auto it = std::find(conditions.begin(), conditions.end(), fields[conditionColumn]);
        if (it == conditions.end()) {
            continue;
        }
        std::vector<long> &list = (*ticks)[(size_t)(it - conditions.begin())];
        const std::string &text = fields[interventionsColumn];
        // Every "tick=N" (or "tick N") in the written-out interventions.
        for (size_t at = text.find("tick"); at != std::string::npos; at = text.find("tick", at + 4)) {
            size_t digits = at + 4;
            while (digits < text.size() && (text[digits] == '=' || text[digits] == ' ' || text[digits] == ':')) {
                digits++;
            }
            char *end = nullptr;
            long tick = strtol(text.c_str() + digits, &end, 10);
            if (end != text.c_str() + digits && std::find(list.begin(), list.end(), tick) == list.end()) {
                list.push_back(tick);
            }
        }
        std::sort(list.begin(), list.end());
    }
    return !table.bad();
}
