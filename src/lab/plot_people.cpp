// plot's reader of people.csv: the share of people whose strongest activity
// each is, and each run's last mean strengths, streamed a record at a time.
#include "lab/plot_table_stream.h"

#include "activity.h"

#include <array>
#include <tuple>

namespace {

// As a map key this orders records by condition number, then seed, then tick.
typedef std::tuple<size_t, long, long> RecordKey;  // condition, seed, tick
typedef std::array<double, ACTIVITY_COUNT> PerActivity;

// people.csv streamed a record (condition, seed, tick) at a time, and within
// it a person at a time: only the records' shares and each run's last mean
// strengths are kept.
class PeopleRecords {
  public:
    // Filled only when a record closes; a key already here means that record's rows came apart.
    std::map<RecordKey, PerActivity> shares;
    // Holds only the record with the highest tick for each run; closeRecord replaces an entry when
    // its tick is at least the stored one.
    std::map<std::pair<size_t, long>, std::pair<long, PerActivity>> finals;  // (c, seed) -> last tick, mean strengths
    // Names in the order first met; RecordKey's first element indexes this, filled by readRunKey
    // before add sees the row.
    std::vector<std::string> conditions;
    // Used as sets: only the keys matter, read sorted by sortedKeys.
    std::map<long, bool> seeds;
    std::map<long, bool> ticks;

    // Rows must come grouped by record and, within a record, by person. A new key closes the open
    // record and its person first, and a key already closed is an error. A new person id closes
    // the previous person. A repeated activity for one person overwrites the earlier strength.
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
            // Checked against the counts so far, so an oversized table stops as soon as it passes
            // the limit, not after the whole file.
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

    // Also called once after the last row, to flush the record still open.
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
            // Example: four people, three of them strongest in activity 0, give share[0] = 3 / 4 =
            // 0.75.
            share[a] = strongestCounts_[a] / peopleInRecord_;
            meanStrength[a] = strengthSums_[a] / peopleInRecord_;
        }
        shares[record_] = share;
        // A new entry starts at tick 0 with zero strengths, so >= lets a first record at tick 0
        // still fill it.
        auto &last = finals[{std::get<0>(record_), std::get<1>(record_)}];
        if (std::get<2>(record_) >= last.first) {
            last = {std::get<2>(record_), meanStrength};
        }
        // Cleared so that the next record counts from zero; with open_ false, the next add opens a
        // fresh record.
        strongestCounts_.fill(0);
        strengthSums_.fill(0);
        peopleInRecord_ = 0;
        open_ = false;
        return true;
    }

  private:
    // Requires a row for every activity. It then adds one to the strongest activity's count and
    // each strength to the sums. person_ -1 means no person is open.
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
            // Strict > keeps the lowest activity on a tie: strengths {0.4, 0.7, 0.7} pick activity
            // 1.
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
    // Doubles, so closeRecord's division gives a fraction directly.
    PerActivity strongestCounts_{};
    PerActivity strengthSums_{};
    int peopleInRecord_ = 0;
    long person_ = -1;
    PerActivity strengths_{};
    std::array<bool, ACTIVITY_COUNT> seen_{};
};

// Shares go into one flat array indexed by condition, activity, tick and seed, with NaN where a
// run lacks that tick. Example with 3 activities, 2 ticks and 2 seeds: condition 1, activity 2,
// tick position 1, seed position 0 lands at ((1*3+2)*2+1)*2+0 = 22.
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
    summary->activities = activityNameList();
    // back() needs at least one tick, which readPeopleSummary ensures by refusing a table without
    // records.
    summary->lastTick = s.ticks.back();
    // Indexed by condition, seed position and activity; runs absent from the table keep NaN.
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
        // Every field is checked before add: the activity must be a known name, the person, seed
        // and tick must be integers, and the strength a number other than NaN.
        int a = activityIndex(fields[activityColumn]);
        if (!readRunKey(fields, run, &read.conditions, &c, &seed, &tick) || !parseInteger(fields[personColumn], &who) ||
            a < 0) {
            *message = table.where() + ": a field is not what the table holds; the file is damaged";
            return false;
        }
        if (!parseNumber(fields[strengthColumn], &strength) || std::isnan(strength)) {
            *message = table.where() + ": strength is not a finite number: " + quoteValue(fields[strengthColumn]) +
                       "; the file is damaged";
            return false;
        }
        if (!read.add(table, RecordKey{c, seed, tick}, who, a, strength, path, message)) {
            return false;
        }
    }
    // next returns false both at the end and on an error, and bad() tells them apart. closeRecord
    // then flushes the last record, which no key change closed.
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
