#include "lab/lab_runner.h"

#include "lab/analyze.h"
#include "lab/experiment_record.h"
#include "lab/intervene.h"
#include "lab/lab_message.h"
#include "lab/lab_version.h"
#include "lab/lab_run.h"
#include "lab/output_choice.h"
#include "lab/table_file.h"
#include "lab/plan.h"
#include "lab/progress.h"
#include "lab/results.h"
#include "lab/tables.h"
#include "lab/untrusted.h"
#include "lab/workers.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <unistd.h>


// ---- the record of the experiment ----

static std::string isoTime(time_t t)
{
    char buffer[32];
    struct tm utc;
    gmtime_r(&t, &utc);
    strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

static std::string jsonString(const std::string &text)
{
    std::string s = escapeInvalidUtf8(text);
    std::string r = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            r += '\\';
            r += (char)c;
        } else if (c < 0x20) {
            char buffer[8];
            snprintf(buffer, sizeof buffer, "\\u%04x", c);
            r += buffer;
        } else {
            r += (char)c;
        }
    }
    return r + "\"";
}

static std::string jsonStrings(const std::vector<std::string> &items)
{
    std::string s = "[";
    for (size_t i = 0; i < items.size(); i++) {
        s += (i ? ", " : "") + jsonString(items[i]);
    }
    return s + "]";
}

static std::string invocationJson(const std::vector<std::string> &command, time_t started, int status, size_t ran)
{
    return "{\"command\": " + jsonStrings(command) + ", \"started\": " + jsonString(isoTime(started)) +
           ", \"finished\": " + jsonString(isoTime(time(NULL))) + ", \"status\": " + std::to_string(status) +
           ", \"runs_run\": " + std::to_string(ran) + ", \"version\": " + jsonString(QUORVEL_VERSION) +
           ", \"commit\": " + jsonString(QUORVEL_COMMIT) + "}";
}

static std::string experimentJson(const Experiment &e, const RunOptions &options, const std::string &dir,
                                  const std::vector<std::string> &merged)
{
    return experimentRecordJson(e, RecordedRun{dir, options.jobs, options.shardIndex, options.shardCount, merged});
}

// ---- run ----

struct RunContext {
    const Experiment *experiment;
    Progress progress;
};

// Task k is condition k / seeds, seed k % seeds.
static bool runTask(int task, TickProgress ticks, void *context, std::string *message)
{
    RunContext *r = (RunContext *)context;
    const Experiment &e = *r->experiment;
    const Condition &condition = e.conditions[(size_t)task / e.seeds.size()];
    unsigned seed = e.seeds[(size_t)task % e.seeds.size()];
    // Rows go to the run's files as they come: a run of any length holds a megabyte or so.
    RunWriter *writer = openRunWriter(e.out, e, condition.name, seed, message);
    if (writer == NULL) {
        return false;
    }
    static RunOutput output;
    output.spill = spillToRunWriter;
    output.spillContext = writer;
    if (!simulateRun(e, condition, seed, &output, &stopRequested, ticks, NULL)) {
        // Stopped, or its rows could not be written: the run stays unfinished.
        *message = runWriterError(writer);
        abandonRunWriter(writer);
        return message->empty();
    }
    return finishRunWriter(writer, &output, message);
}

static void onTicks(int ticks, void *context)
{
    ((RunContext *)context)->progress.ticksRun += ticks;
}

static void onDone(int, void *context)
{
    ((RunContext *)context)->progress.finished++;
}

static void onIdle(void *context)
{
    showProgress(&((RunContext *)context)->progress, false);
}

// Every finished run of `tasks` checked; damaged ones redone on request, else refused.
static bool sortRuns(const std::string &dir, const Experiment &e, const std::vector<int> &tasks, bool redoDamaged,
                     std::vector<int> *pending, LabError *error)
{
    for (int task : tasks) {
        const Condition &c = e.conditions[(size_t)task / e.seeds.size()];
        unsigned seed = e.seeds[(size_t)task % e.seeds.size()];
        std::string problem;
        RunState state = checkRun(dir, e, c.name, seed, &problem);
        if (state == RUN_DAMAGED && !redoDamaged) {
            *error = LabError{EXIT_FAILURE_LAB, damagedRunMessage(dir, c.name, seed, problem)};
            return false;
        }
        if (state != RUN_FINISHED) {
            pending->push_back(task);
        }
    }
    return true;
}

// The plan before anything is written: runs of this shard without a folder
// yet are taken as new. Refused when its disk estimate exceeds the free space.
static bool checkPlan(const Experiment &e, const RunOptions &options, double ticksPerSecond, LabError *error)
{
    long long all = 0;
    long long fresh = 0;
    size_t runs = e.conditions.size() * e.seeds.size();
    std::vector<bool> started(e.conditions.size());
    for (size_t c = 0; c < e.conditions.size(); c++) {
        std::error_code ignored;
        started[c] = std::filesystem::exists(e.out + "/runs/" + e.conditions[c].name, ignored);
    }
    for (size_t i = (size_t)options.shardIndex; i < runs; i += (size_t)options.shardCount) {
        size_t c = i / e.seeds.size();
        std::error_code ignored;
        all++;
        // A condition without a folder has no runs yet: no need to look for each.
        std::string folder = runDirectory(e.out, e.conditions[c].name, e.seeds[i % e.seeds.size()]);
        fresh += !started[c] || !std::filesystem::exists(folder, ignored);
    }
    PlanEstimate plan =
        estimatePlan(e, fresh, all, options.jobs, ticksPerSecond, freeSpaceFor(e.out), blockSizeFor(e.out));
    if (!options.force && !planFitsDisk(plan)) {
        *error = LabError{EXIT_FAILURE_LAB, planRefusal(plan, e.out)};
        return false;
    }
    return true;
}

// This shard's share: every shardCount-th run from the shardIndex-th.
static std::vector<int> shardRuns(const Experiment &e, const RunOptions &options)
{
    std::vector<int> mine;
    size_t runs = e.conditions.size() * e.seeds.size();
    for (size_t i = (size_t)options.shardIndex; i < runs; i += (size_t)options.shardCount) {
        mine.push_back((int)i);
    }
    return mine;
}

// What is left to run, said on standard error before it starts.
static void statePlan(const Experiment &e, const RunOptions &options, size_t pending, size_t mine,
                      double ticksPerSecond)
{
    PlanEstimate plan =
        estimatePlan(e, (long long)pending, (long long)mine, options.jobs, ticksPerSecond, freeSpaceFor(e.out),
                     blockSizeFor(e.out));
    std::string note;
    if (options.jobsRequested > options.jobs) {
        capJobs(options.jobsRequested, options.jobs, &note);
        fprintf(stderr, "quorvel-lab: %s\n", note.c_str());
    }
    fprintf(stderr, "quorvel-lab: %s\n", escapeControls(planText(plan, e.out)).c_str());
}

// The pending runs over the workers, showing progress; `finished` gets how
// many of this shard's runs are in the folder after. False when a worker failed.
static bool runPending(const Experiment &e, const RunOptions &options, const std::vector<int> &mine,
                       const std::vector<int> &pending, int *finished, std::string *message)
{
    installStopSignals();
    RunContext context{&e, {}};
    startProgress(&context.progress, (int)mine.size(), (int)(mine.size() - pending.size()),
                  (long long)pending.size() * e.ticks);
    PoolCallbacks callbacks = {runTask, onTicks, onDone, onIdle, &context};
    bool ran = runPool(options.jobs, pending, callbacks, message);

    // Present is enough here: the tables are joined only from runs that match their manifests.
    *finished = 0;
    for (int task : mine) {
        *finished += runPresent(e.out, e.conditions[(size_t)task / e.seeds.size()].name,
                                e.seeds[(size_t)task % e.seeds.size()]);
    }
    context.progress.finished = *finished;
    if (!pending.empty()) {
        showProgress(&context.progress, true);
    }
    return ran;
}

int runExperiment(const Experiment &e, const RunOptions &options, const std::vector<std::string> &command)
{
    time_t startedAt = time(NULL);
    LabError error;
    double ticksPerSecond = measureTicksPerSecond(e);
    if (!checkPlan(e, options, ticksPerSecond, &error)) {
        return report(error.status, error.message);
    }
    // Refusals come before anything is written, the lock's file included.
    if (!checkResultsFolder(e.out, e, &error) || !lockResults(e.out, &error) ||
        !prepareResults(e.out, e, &error)) {
        return report(error.status, error.message);
    }
    removeUnfinishedRuns(e.out, e);

    std::vector<int> mine = shardRuns(e, options);
    std::vector<int> pending;
    if (!sortRuns(e.out, e, mine, options.redoDamaged, &pending, &error)) {
        appendInvocation(e.out, invocationJson(command, startedAt, error.status, 0));
        return report(error.status, error.message);
    }
    for (int task : pending) {
        removeRun(e.out, e.conditions[(size_t)task / e.seeds.size()].name, e.seeds[(size_t)task % e.seeds.size()]);
    }
    if (!pending.empty()) {
        statePlan(e, options, pending.size(), mine.size(), ticksPerSecond);
    }
    std::string message;
    int finished = 0;
    bool failed = !runPending(e, options, mine, pending, &finished, &message);
    size_t ranNow = (size_t)finished - (mine.size() - pending.size());
    if (failed) {
        appendInvocation(e.out, invocationJson(command, startedAt, EXIT_FAILURE_LAB, ranNow));
        // Why it stopped first: a worker that could not start has said nothing itself.
        std::string why = message.rfind("cannot start", 0) == 0 ? message + "; " : "";
        return report(EXIT_FAILURE_LAB, why + "stopped: " + std::to_string(finished) + " of " + std::to_string(mine.size()) +
                                            " runs finished in " + shownName(e.out));
    }
    if (finished < (int)mine.size()) {
        appendInvocation(e.out, invocationJson(command, startedAt, EXIT_INTERRUPTED, ranNow));
        return report(EXIT_INTERRUPTED, "interrupted: " + std::to_string(finished) + " of " +
                                            std::to_string(mine.size()) + " runs finished in " + shownName(e.out) +
                                            "; the same command again resumes");
    }

    // A shard's tables hold its own runs only.
    appendInvocation(e.out, invocationJson(command, startedAt, 0, pending.size()));
    if (!writeFinalTables(e.out, e, mine, experimentJson(e, options, e.out, {}), &message)) {
        return report(EXIT_FAILURE_LAB, message);
    }
    if (options.pruneRuns && !pruneRuns(e.out, e, &message)) {
        return report(EXIT_FAILURE_LAB, message + "; the runs are kept");
    }
    printf("%zu runs in %s (%zu run now, %zu finished before)%s\n", mine.size(), shownName(e.out).c_str(), pending.size(),
           mine.size() - pending.size(), options.pruneRuns ? ", runs pruned" : "");
    return 0;
}

// ---- merge ----

// One shard's plan (MARKER), checked: not busy, not pruned, a plan of ours.
static bool readShardPlan(const std::string &shard, const std::string &marker, std::string *text, LabError *error)
{
    std::string message;
    if (folderInUse(shard, &message)) {
        *error = LabError{EXIT_FAILURE_LAB, message};
        return false;
    }
    if (readWholeFile(shard + "/runs/" + PRUNED_FILE, text)) {
        *error = LabError{EXIT_FAILURE_LAB, quoteValue(shard) + "'s runs were pruned (--prune-runs): merge needs "
                                                                "them; run that shard again without --prune-runs"};
        return false;
    }
    if (!readBoundedFile(marker, SMALL_FILE_LIMIT, text, &message)) {
        if (access(marker.c_str(), F_OK) != 0) {
            message = quoteValue(shard) + " holds no quorvel-lab runs (" + quoteValue(marker) + " is missing)";
        }
        *error = LabError{EXIT_USAGE, message};
        return false;
    }
    return true;
}

// The experiment every shard holds, read from the first; a shard holding
// another is refused.
static bool readShardsExperiment(const std::vector<std::string> &shards, Experiment *first, LabError *error)
{
    std::string plan;
    for (size_t i = 0; i < shards.size(); i++) {
        std::string marker = shards[i] + "/runs/plan.toml";
        std::string text;
        if (!readShardPlan(shards[i], marker, &text, error)) {
            return false;
        }
        if (i == 0) {
            setExperimentDefaults(first);
            if (!parseRecordedPlan(text, marker, first, error)) {
                error->status = EXIT_FAILURE_LAB;
                return false;
            }
            plan = text;
        } else if (text != plan) {
            *error = LabError{EXIT_USAGE, quoteValue(shards[i]) + " holds a different experiment from " +
                                              quoteValue(shards[0])};
            return false;
        }
    }
    return true;
}

// Where each run comes from: DIR when it already holds it finished, else the
// first shard that does. A damaged run in a shard, or one nowhere, is refused.
static bool findRunSources(const std::string &dir, const std::vector<std::string> &shards, const Experiment &e,
                           std::vector<std::string> *source, LabError *error)
{
    source->assign(e.conditions.size() * e.seeds.size(), "");
    for (size_t k = 0; k < source->size(); k++) {
        const Condition &c = e.conditions[k / e.seeds.size()];
        unsigned seed = e.seeds[k % e.seeds.size()];
        std::string problem;
        if (checkRun(dir, e, c.name, seed, &problem) == RUN_FINISHED) {
            (*source)[k] = dir;
        }
        for (size_t i = 0; i < shards.size() && (*source)[k].empty(); i++) {
            RunState state = checkRun(shards[i], e, c.name, seed, &problem);
            if (state == RUN_DAMAGED) {
                *error = LabError{EXIT_FAILURE_LAB, damagedRunMessage(shards[i], c.name, seed, problem)};
                return false;
            }
            if (state == RUN_FINISHED) {
                (*source)[k] = shards[i];
            }
        }
        if ((*source)[k].empty()) {
            *error = LabError{EXIT_FAILURE_LAB, "no shard holds a finished run for condition " + quoteValue(c.name) +
                                                    ", seed " + std::to_string(seed)};
            return false;
        }
    }
    return true;
}

// Every run not yet in DIR copied from its shard.
static bool copyRuns(const std::string &dir, const Experiment &e, const std::vector<std::string> &source,
                     std::string *message)
{
    for (size_t k = 0; k < source.size(); k++) {
        if (source[k] == dir) {
            continue;
        }
        const Condition &c = e.conditions[k / e.seeds.size()];
        unsigned seed = e.seeds[k % e.seeds.size()];
        removeRun(dir, c.name, seed);
        if (!copyRun(source[k], dir, c.name, seed, message)) {
            return false;
        }
    }
    return true;
}

int mergeShards(const std::string &dir, const std::vector<std::string> &shards, const std::vector<std::string> &command)
{
    time_t startedAt = time(NULL);
    // Everything is checked before anything is written.
    std::string busy;
    if (folderInUse(dir, &busy)) {
        return report(EXIT_FAILURE_LAB, busy);
    }
    Experiment first;
    LabError error;
    if (!readShardsExperiment(shards, &first, &error)) {
        return report(error.status, error.message);
    }
    first.out = dir;
    restoreSweepPoints(shards, &first);
    // plan.toml holds a design's points, not the design: its record has that.
    readSampleOfRecord(shards[0] + "/experiment.json", &first.sample);
    std::vector<std::string> source;
    // A run already merged into DIR counts; a damaged one in a shard is refused.
    if (!findRunSources(dir, shards, first, &source, &error)) {
        return report(error.status, error.message);
    }

    if (!checkResultsFolder(dir, first, &error) || !lockResults(dir, &error) || !prepareResults(dir, first, &error)) {
        return report(error.status, error.message);
    }
    removeUnfinishedRuns(dir, first);
    std::string message;
    if (!copyRuns(dir, first, source, &message)) {
        return report(EXIT_FAILURE_LAB, message);
    }
    appendInvocation(dir, invocationJson(command, startedAt, 0, 0));
    RunOptions options = {0, 0, 1, false};
    std::vector<int> all;
    for (size_t k = 0; k < source.size(); k++) {
        all.push_back((int)k);
    }
    if (!writeFinalTables(dir, first, all, experimentJson(first, options, dir, shards), &message)) {
        return report(EXIT_FAILURE_LAB, message);
    }
    printf("%zu runs from %zu shards in %s\n", source.size(), shards.size(), shownName(dir).c_str());
    return 0;
}
