// The run and merge commands: an experiment over worker processes into a
// results folder, resuming what is finished; shards joined into one folder.
#ifndef QUORVEL_LAB_RUNNER_H
#define QUORVEL_LAB_RUNNER_H

#include "lab/experiment.h"
#include "lab/lab_message.h"  // report, for the commands' callers

#include <string>
#include <vector>

struct RunOptions {
    int jobs;
    int shardIndex;
    int shardCount;  // 1: no sharding
    bool redoDamaged;
    bool force = false;     // start even when the plan looks larger than the free disk
    int jobsRequested = 0;  // -j as given, when above the cores and cut to `jobs`
    bool pruneRuns = false; // remove the runs once the final tables are written and verified
};

// Each returns the process's exit status; messages go to standard error.
int runExperiment(const Experiment &experiment, const RunOptions &options, const std::vector<std::string> &command);
int mergeShards(const std::string &dir, const std::vector<std::string> &shards, const std::vector<std::string> &command);

#endif
