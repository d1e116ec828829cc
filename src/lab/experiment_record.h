// experiment.json: the record of an experiment as run, built as a JSON document
// and laid out as readers of earlier folders expect it.
#ifndef QUORVEL_LAB_EXPERIMENT_RECORD_H
#define QUORVEL_LAB_EXPERIMENT_RECORD_H

#include "lab/experiment.h"

#include <string>
#include <vector>

struct RecordedRun {
    std::string dir;                  // the results folder, as "out"
    int jobs;
    int shardIndex;
    int shardCount;                   // 1: not sharded
    std::vector<std::string> merged;  // the shards a merge joined; empty for a run
};

// The record, ending in its invocations (read from DIR/runs/invocations.jsonl).
// Its outer levels hold one entry a line, anything deeper stays on one line.
std::string experimentRecordJson(const Experiment &experiment, const RecordedRun &run);

#endif
