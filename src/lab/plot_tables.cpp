// plot's readers of a results folder's tables: each streamed once, its
// columns found by name, within a bound on the values plot holds.
#include "lab/plot_data.h"

#include "lab/table_file.h"
#include "lab/tables.h"
#include "lab/untrusted.h"

#include "activity.h"
#include "bubble.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <tuple>

namespace {

const double NOT_A_NUMBER = std::nan("");

// Values plot holds for one table (conditions x groups x ticks x seeds): far
// above a real study's, far below what would exhaust memory.
const double PLOT_VALUE_LIMIT = 8e6;

bool withinPlotLimit(const std::string &path, double conditions, double groups, double ticks, double seeds,
                     std::string *message)
{
    if (conditions * groups * ticks * seeds <= PLOT_VALUE_LIMIT) {
        return true;
    }
    char counts[160];
    snprintf(counts, sizeof counts, "%.0f conditions, %.0f seeds and %.0f ticks", conditions, seeds, ticks);
    *message = shownName(path) + " holds more than plot draws (" + counts +
               " so far, over 8 million values): plot a study with fewer, or recorded with a larger --every";
    return false;
}


bool parseInteger(const std::string &text, long *value)
{
    char *end = nullptr;
    errno = 0;
    *value = strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && errno == 0;
}

// Reads one table line by line, its columns found by name in its own header,
// so an older table (no condition column) or another order reads the same.
class TableStream {
  public:
    ~TableStream() { closeTableReader(in_); }
    bool open(const std::string &path, TableId table, std::string *message)
    {
        path_ = path;
        table_ = table;
        in_ = openTableReader(path, message);
        if (in_ == nullptr) {
            return false;
        }
        std::string line;
        if (!readTableLine(in_, &line, message)) {
            if (message->empty()) {
                *message = shownName(path) + " is empty; rerun the experiment that wrote it";
            }
            return false;
        }
        splitCsvRow(line, &header.names);
        return true;
    }
    // False at the end; a row with another number of fields than the header is an error.
    bool next(std::vector<std::string> *fields, std::string *message)
    {
        if (!readTableLine(in_, &line_, message)) {
            bad_ = !message->empty();
            return false;
        }
        lineNumber_++;
        if (!splitCsvRow(line_, fields) || fields->size() != header.names.size()) {
            *message = shownName(path_) + " line " + std::to_string(lineNumber_ + 1) + " has " + std::to_string(fields->size()) +
                       " fields, its header " + std::to_string(header.names.size()) +
                       "; the file is damaged: rerun the experiment";
            bad_ = true;
            return false;
        }
        return true;
    }
    bool bad() const { return bad_; }
    std::string where() const { return shownName(path_) + " line " + std::to_string(lineNumber_ + 1); }
    // The file's position of a column the table's schema names; -1 when the file lacks it.
    int column(const char *name) const
    {
        if (columnIndex(table_, name) < 0) {
            fprintf(stderr, "quorvel-lab: %s has no column %s in its schema\n", tableSchema(table_).file, name);
            abort();  // a reader out of step with the writer: a programming error
        }
        return header.column(name);
    }
    // Looks up required columns; names the first one missing.
    bool columns(std::initializer_list<std::pair<const char *, int *>> wanted, std::string *message) const
    {
        for (const auto &[name, index] : wanted) {
            *index = column(name);
            if (*index < 0) {
                *message = shownName(path_) + " has no " + name + " column: is it a quorvel-lab table?";
                return false;
            }
        }
        return true;
    }

    CsvHeader header;

  private:
    TableId table_ = TABLE_COUNT;
    std::string path_;
    TableReader *in_ = nullptr;
    std::string line_;
    long lineNumber_ = 0;
    bool bad_ = false;
};

size_t indexOf(std::vector<std::string> *names, const std::string &name)
{
    auto it = std::find(names->begin(), names->end(), name);
    if (it != names->end()) {
        return (size_t)(it - names->begin());
    }
    names->push_back(name);
    return names->size() - 1;
}

int activityIndex(const std::string &name)
{
    for (int a = 0; a < ACTIVITY_COUNT; a++) {
        if (name == ActivityToString((Activity)a)) {
            return a;
        }
    }
    return -1;
}

std::vector<std::string> activityNames()
{
    std::vector<std::string> names;
    for (int a = 0; a < ACTIVITY_COUNT; a++) {
        names.push_back(ActivityToString((Activity)a));
    }
    return names;
}

template <typename Key> std::vector<long> sortedKeys(const std::map<Key, bool> &seen)
{
    std::vector<long> keys;
    for (const auto &[key, unused] : seen) {
        keys.push_back(key);
    }
    return keys;
}

}  // namespace

namespace {

// The columns every per-run table has: seed and tick, and the condition
// (absent from tables of before conditions: one condition, "default").
struct RunColumns {
    int condition;
    int seed;
    int tick;
};

// Opens a per-run table and finds its columns: seed, tick, then `more`; an
// error names the first one missing.
bool openRunTable(TableStream *table, const std::string &path, TableId id, RunColumns *run,
                  std::initializer_list<std::pair<const char *, int *>> more, std::string *message)
{
    if (!table->open(path, id, message) || !table->columns({{"seed", &run->seed}, {"tick", &run->tick}}, message) ||
        !table->columns(more, message)) {
        return false;
    }
    run->condition = table->column("condition");
    return true;
}

// A row's condition (numbered in the order first met), seed and tick; false
// when the seed or the tick is no integer.
bool readRunKey(const std::vector<std::string> &fields, const RunColumns &run, std::vector<std::string> *conditions,
                size_t *condition, long *seed, long *tick)
{
    *condition = indexOf(conditions, run.condition < 0 ? "default" : fields[run.condition]);
    return parseInteger(fields[run.seed], seed) && parseInteger(fields[run.tick], tick);
}

size_t positionOf(const std::vector<long> &sorted, long key)
{
    return (size_t)(std::lower_bound(sorted.begin(), sorted.end(), key) - sorted.begin());
}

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
            *message = table.where() + ": " + name + " is not a number: " + quoteValue(fields[column]);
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
    if (!readRunKey(fields, columns.run, &read->conditions, &c, &seed, &tick) || a < 0 ||
        !parseNumber(fields[columns.partakers], &partakers) ||
        (columns.picked >= 0 && !parseNumber(fields[columns.picked], &picked))) {
        *message = table.where() + ": a field is not what the table holds; the file is damaged";
        return false;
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
    totals->activities = activityNames();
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

// ---- people.csv ----

typedef std::tuple<size_t, long, long> RecordKey;  // condition, seed, tick
typedef std::array<double, ACTIVITY_COUNT> PerActivity;

// people.csv streamed a record (condition, seed, tick) at a time, and within
// it a person at a time: only the records' shares and each run's last mean
// strengths are kept.
class PeopleRecords {
  public:
    std::map<RecordKey, PerActivity> shares;
    std::map<std::pair<size_t, long>, std::pair<long, PerActivity>> finals;  // (c, seed) -> last tick, mean strengths
    std::vector<std::string> conditions;
    std::map<long, bool> seeds;
    std::map<long, bool> ticks;

    bool add(const TableStream &table, const RecordKey &key, long who, int activity, double strength,
             const std::string &path, std::string *message)
    {
        if (!open_ || key != record_) {
            if (!closeRecord(table, message)) {
                return false;
            }
            if (shares.count(key)) {
                *message = table.where() + ": rows of one record are not together; the file is damaged";
                return false;
            }
            record_ = key;
            open_ = true;
            seeds[std::get<1>(key)] = true;
            ticks[std::get<2>(key)] = true;
            if (!withinPlotLimit(path, (double)conditions.size(), ACTIVITY_COUNT, (double)ticks.size(),
                                 (double)seeds.size(), message)) {
                return false;
            }
        }
        if (who != person_) {
            if (!closePerson(table, message)) {
                return false;
            }
            person_ = who;
        }
        strengths_[activity] = strength;
        seen_[activity] = true;
        return true;
    }

    bool closeRecord(const TableStream &table, std::string *message)
    {
        if (!closePerson(table, message)) {
            return false;
        }
        if (!open_) {
            return true;
        }
        PerActivity share{};
        PerActivity meanStrength{};
        for (int a = 0; a < ACTIVITY_COUNT; a++) {
            share[a] = strongestCounts_[a] / peopleInRecord_;
            meanStrength[a] = strengthSums_[a] / peopleInRecord_;
        }
        shares[record_] = share;
        auto &last = finals[{std::get<0>(record_), std::get<1>(record_)}];
        if (std::get<2>(record_) >= last.first) {
            last = {std::get<2>(record_), meanStrength};
        }
        strongestCounts_.fill(0);
        strengthSums_.fill(0);
        peopleInRecord_ = 0;
        open_ = false;
        return true;
    }

  private:
    bool closePerson(const TableStream &table, std::string *message)
    {
        if (person_ < 0) {
            return true;
        }
        for (int a = 0; a < ACTIVITY_COUNT; a++) {
            if (!seen_[a]) {
                *message = table.where() + ": person " + std::to_string(person_) + " lacks " +
                           ActivityToString((Activity)a) + "; the file is damaged";
                return false;
            }
        }
        int strongest = 0;
        for (int a = 1; a < ACTIVITY_COUNT; a++) {
            if (strengths_[a] > strengths_[strongest]) {
                strongest = a;
            }
        }
        strongestCounts_[strongest] += 1;
        for (int a = 0; a < ACTIVITY_COUNT; a++) {
            strengthSums_[a] += strengths_[a];
        }
        peopleInRecord_++;
        person_ = -1;
        seen_.fill(false);
        return true;
    }

    bool open_ = false;
    RecordKey record_;
    PerActivity strongestCounts_{};
    PerActivity strengthSums_{};
    int peopleInRecord_ = 0;
    long person_ = -1;
    PerActivity strengths_{};
    std::array<bool, ACTIVITY_COUNT> seen_{};
};

void peopleSummary(const PeopleRecords &read, PeopleSummary *summary)
{
    MetricSeries &s = summary->share;
    s.metric = "share";
    s.conditions = read.conditions;
    s.seeds = sortedKeys(read.seeds);
    s.ticks = sortedKeys(read.ticks);
    s.groups = ACTIVITY_COUNT;
    s.values.assign(read.conditions.size() * ACTIVITY_COUNT * s.ticks.size() * s.seeds.size(), NOT_A_NUMBER);
    for (const auto &[key, share] : read.shares) {
        auto [c, seed, tick] = key;
        size_t si = positionOf(s.seeds, seed);
        size_t t = positionOf(s.ticks, tick);
        for (int a = 0; a < ACTIVITY_COUNT; a++) {
            s.values[((c * ACTIVITY_COUNT + a) * s.ticks.size() + t) * s.seeds.size() + si] = share[a];
        }
    }
    summary->activities = activityNames();
    summary->lastTick = s.ticks.back();
    summary->finalStrength.assign(
        read.conditions.size(),
        std::vector<std::vector<double>>(s.seeds.size(), std::vector<double>(ACTIVITY_COUNT, NOT_A_NUMBER)));
    for (const auto &[key, last] : read.finals) {
        for (int a = 0; a < ACTIVITY_COUNT; a++) {
            summary->finalStrength[key.first][positionOf(s.seeds, key.second)][a] = last.second[a];
        }
    }
}

}  // namespace

bool readBubbleSeries(const std::string &path, std::vector<MetricSeries> *series, std::string *message)
{
    TableStream table;
    RunColumns run;
    int bubbleColumn;
    if (!openRunTable(&table, path, TABLE_BUBBLES, &run, {{"bubble", &bubbleColumn}}, message)) {
        return false;
    }
    MetricColumns metrics;
    for (const char *name : {"population", "similarity", "consensus"}) {
        int column = table.column(name);
        if (column >= 0) {
            metrics.push_back({name, column});
        }
    }
    if (metrics.empty()) {
        *message = shownName(path) + " has no population, similarity or consensus column";
        return false;
    }
    BubbleRows read;
    std::vector<std::string> fields;
    while (table.next(&fields, message)) {
        if (!readBubbleRow(table, fields, run, bubbleColumn, metrics, &read, message) ||
            !withinPlotLimit(path, (double)read.conditions.size(), BUBBLE_COUNT, (double)read.ticks.size(),
                             (double)read.seeds.size(), message) ||
            !withinPlotLimit(path, 1, BUBBLE_COUNT, 1, (double)read.rows.size(), message)) {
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

bool readPeopleSummary(const std::string &path, PeopleSummary *summary, std::string *message)
{
    TableStream table;
    RunColumns run;
    int personColumn, activityColumn, strengthColumn;
    if (!openRunTable(&table, path, TABLE_PEOPLE, &run,
                      {{"person", &personColumn}, {"activity", &activityColumn}, {"strength", &strengthColumn}},
                      message)) {
        return false;
    }
    PeopleRecords read;
    std::vector<std::string> fields;
    while (table.next(&fields, message)) {
        size_t c;
        long seed, tick, who;
        double strength;
        int a = activityIndex(fields[activityColumn]);
        if (!readRunKey(fields, run, &read.conditions, &c, &seed, &tick) || !parseInteger(fields[personColumn], &who) ||
            a < 0 || !parseNumber(fields[strengthColumn], &strength) || std::isnan(strength)) {
            *message = table.where() + ": a field is not what the table holds; the file is damaged";
            return false;
        }
        if (!read.add(table, RecordKey{c, seed, tick}, who, a, strength, path, message)) {
            return false;
        }
    }
    if (table.bad() || !read.closeRecord(table, message)) {
        return false;
    }
    if (read.shares.empty()) {
        *message = shownName(path) + " holds no rows; rerun the experiment that wrote it";
        return false;
    }
    peopleSummary(read, summary);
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
