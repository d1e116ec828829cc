// What a run command is about to do, said before it starts: how many runs and
// ticks, about how long and how much disk. A plan that cannot fit on the
// output folder's disk is refused before anything is written.
#ifndef QUORVEL_LAB_PLAN_H
#define QUORVEL_LAB_PLAN_H

#include "lab/experiment.h"

#include <string>

struct PlanEstimate {
    long long runs;         // runs to do now
    long long ticks;        // per run
    int workers;            // at work at once
    double ticksPerSecond;  // one worker's, measured; 0 when unknown
    double seconds;         // wall time; negative when unknown
    double diskBytes;       // the new runs' folders and the final tables
    double freeBytes;       // on the output folder's disk; negative when unknown
};

// Bytes one run of `condition` leaves in its run folder: its rows as the
// tables write them, estimated from their usual widths (a little over); on a
// disk of `blockBytes` blocks each file counted in whole blocks.
double runDiskBytes(const Experiment &experiment, const std::string &condition, double blockBytes = 0);
// The plan for `newRuns` runs to do now out of `allRuns` in the final tables.
// Runs are taken to be alike in length; conditions by their share.
PlanEstimate estimatePlan(const Experiment &experiment, long long newRuns, long long allRuns, int workers,
                          double ticksPerSecond, double freeBytes, double blockBytes = 0);
// True when the plan's disk estimate fits in the free space (or that is unknown).
bool planFitsDisk(const PlanEstimate &plan);

// "plan: 6 runs of 200 ticks (1200 ticks) on 2 workers: about 1 s, about 1.3 MB of disk (45.1 GB free in DIR)"
std::string planText(const PlanEstimate &plan, const std::string &dir);
// The one-line refusal of a plan that does not fit.
std::string planRefusal(const PlanEstimate &plan, const std::string &dir);

// One worker's ticks per second on this machine, from a few hundred ticks of
// the experiment's first run run here (about 0.05 s). The simulation's state
// is left as any run leaves it: every run starts it afresh.
double measureTicksPerSecond(const Experiment &experiment);
// Free bytes for an unprivileged writer on the disk of `dir`, or of its
// nearest existing parent while it does not exist yet; negative when unknown.
double freeSpaceFor(const std::string &dir);
// The block size of that disk, or 0 when unknown.
double blockSizeFor(const std::string &dir);

// The cores this process may run on (its affinity), at least 1.
int usableCores();
// `requested` workers at most `cores`; `note` says so when it is cut.
int capJobs(int requested, int cores, std::string *note);

// "1.3 MB", "45.1 GB": powers of 1000.
std::string bytesText(double bytes);
// "under 1 s", "about 42 s", "about 12 min", "about 3.4 h", "about 12 days", "about 1234 years"
std::string durationText(double seconds);

#endif
