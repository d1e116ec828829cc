// One run: a seed under one condition, on the program's own simulation. Seed,
// generate as at start-up, tick, intervene, and record the rows of every table.
#ifndef QUORVEL_LAB_RUN_H
#define QUORVEL_LAB_RUN_H

#include "bubble.h"
#include "lab/experiment.h"
#include "lab/tables.h"

#include <csignal>
#include <string>

// The rows a run contributes to each per-run table, without headers, by TableId
// (conditions.csv's entry stays empty).
struct RunOutput {
    std::string tables[TABLE_COUNT];
    // Set: called whenever the rows held reach RUN_BYTES_HELD, to write them
    // out and clear the tables, so a run of any length holds no more than
    // that. False stops the run.
    bool (*spill)(RunOutput *output, void *context) = nullptr;
    void *spillContext = nullptr;
};
enum { RUN_BYTES_HELD = 1 << 20 };
// The bytes of rows a RunOutput holds now.
size_t runBytesHeld(const RunOutput &output);

// people.csv only with record_people, interventions.csv only with a move.
bool runWritesTable(const Experiment &experiment, TableId table);

// Called now and then with the ticks run since the previous call.
typedef void (*TickProgress)(int ticks, void *context);

// Runs one seed under one condition. The simulation prints its report lines to
// standard output: callers point that elsewhere. False when `stop` became set
// on the way.
bool simulateRun(const Experiment &experiment, const Condition &condition, unsigned seed, RunOutput *output,
                 const volatile sig_atomic_t *stop, TickProgress progress, void *context);

// Time-weighted statistics of one metric over a run's records: each value
// holds from its record until the next one, the last for no time.
struct MetricTrack {
    bool any;           // a value was recorded
    float final;        // empty (NaN) when the last record had none
    float low;
    float high;
    double weighted;    // sum of value x ticks it held
    long long weight;   // ticks with a value
    bool pending;       // the previous record had a value
    float previous;
    int previousTick;
    bool started;
};
// `defined` false: no value at this record (e.g. consensus of an empty bubble).
void trackMetric(MetricTrack *track, int tick, bool defined, float value);
// The mean over time; false when no value held for any time.
bool metricMean(const MetricTrack &track, float *mean);

// bubbleConsensus, the lab's consensus series, is bubble.h's: the page draws it too.

#endif
