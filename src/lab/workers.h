// A pool of forked worker processes that take tasks one at a time, and the
// signals that stop them: Ctrl-C or SIGTERM keeps what is finished.
#ifndef QUORVEL_LAB_WORKERS_H
#define QUORVEL_LAB_WORKERS_H

#include "lab/lab_run.h"

#include <csignal>
#include <string>
#include <vector>

// Set by SIGINT or SIGTERM once installStopSignals has run.
extern volatile sig_atomic_t stopRequested;
void installStopSignals();

struct PoolCallbacks {
    // In the worker: does task `task`; false with a message on a failure that
    // should stop everything. A run stopped by a signal returns true unfinished.
    bool (*runTask)(int task, TickProgress progress, void *context, std::string *message);
    // In the parent: ticks run, a task done, and now and then while waiting.
    void (*onTicks)(int ticks, void *context);
    void (*onDone)(int task, void *context);
    void (*onIdle)(void *context);
    void *context;
};

// A descriptor whose writes go nowhere: /dev/null, or where there is none (a
// bare root) a pipe nobody reads. -1 when neither can be had.
int nowhereFd();

// "cannot start a worker: " and what fork or pipe said, from its errno.
std::string workerStartFailure(int errnum);

// Runs every task on up to `jobs` workers. False when a worker failed; a stop
// signal ends it early with true (check stopRequested).
bool runPool(int jobs, const std::vector<int> &tasks, const PoolCallbacks &callbacks, std::string *message);

#endif
