/*
 * Estimates a plan before anything runs. Disk use per run comes from row widths times record
 * counts, time from a short timed sample run, and free space and block size from statvfs on the
 * target folder or its nearest existing parent. estimatePlan combines these into a PlanEstimate,
 * which planText and planRefusal render and planFitsDisk checks. usableCores and capJobs bound the
 * worker count.
 */
#include "lab/plan.h"
#include "lab/workers.h"

#include "lab/lab_run.h"
#include "lab/progress.h"
#include "lab/tables.h"
#include "lab/untrusted.h"

#include "bubble.h"
#include "person.h"
#include "activity.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Decimal digits of n, so 0 has 1.
static int digits(unsigned long long n)
{
    int d = 1;
    while (n >= 10) {
        n /= 10;
        d++;
    }
    return d;
}

// Bytes of a row after its condition, seed and tick, as the tables write them
// (a little over the widths seen in 1,000-tick runs of the example study).
static const double BUBBLE_ROW_REST = 20;    // bubble,population,similarity,consensus
static const double ACTIVITY_ROW_REST = 20;  // bubble,activity,partakers,avg_strength,picked
static const double PEOPLE_ROW_REST = 19;    // person,bubble,activity,strength
// The tick prefix is counted per traits row even though these rows are written per generation, as
// the note on the constant says.
static const double TRAITS_ROW_REST = 60;    // generation,person, five traits (its tick counted as a tick)
static const double SUMMARY_ROW_REST = 36;   // bubble,metric,final,min,mean,max

// Bytes a file of `bytes` takes on a disk of `block`-byte blocks (0: as written).
static double onDisk(double bytes, double block)
{
    // Rounds up to whole blocks: 5,000 bytes on 4,096-byte blocks take 8,192.
    return block > 0 ? std::ceil(bytes / block) * block : bytes;
}

double runDiskBytes(const Experiment &e, const std::string &condition, double blockBytes)
{
    std::string field;
    appendText(&field, condition);
    unsigned maxSeed = e.seeds.empty() ? 0 : e.seeds.back();
    // The condition as a CSV field, a comma, the widest seed (taken from the last seed listed) and
    // a comma. Example: a 4-byte field and seed 99 give 4+1+2+1 = 8, and 1,000 ticks make
    // tickPrefix 8+4+1 = 13.
    double prefix = (double)field.size() + 1 + digits(maxSeed) + 1;
    double tickPrefix = prefix + digits((unsigned long long)e.ticks) + 1;
    // Records at every `every` ticks from 0, and at the last tick.
    double records = (double)(e.ticks / e.every) + 1 + (e.ticks % e.every != 0 ? 1 : 0);
    const double bubbles = BUBBLE_COUNT;
    const double activities = ACTIVITY_COUNT;
    const double people = PEOPLE_COUNT;
    // One population at the start, one more at every regeneration.
    double generations = 1;
    double moves = 0;
    bool anyMoves = false;
    // Regenerations and moves are counted for this condition only, while anyMoves looks at every
    // condition, because interventions.csv appears in every run once any condition moves.
    for (const Condition &c : e.conditions) {
        for (const Intervention &i : c.interventions) {
            generations += c.name == condition && i.kind == INTERVENTION_REGENERATE;
            moves += c.name == condition && i.kind == INTERVENTION_MOVE;
            anyMoves = anyMoves || i.kind == INTERVENTION_MOVE;
        }
    }
    double files[] = {
        records * bubbles * (tickPrefix + BUBBLE_ROW_REST),
        records * bubbles * activities * (tickPrefix + ACTIVITY_ROW_REST),
        e.recordPeople ? records * people * activities * (tickPrefix + PEOPLE_ROW_REST) : 0,
        generations * people * (tickPrefix + TRAITS_ROW_REST),
        bubbles * 3 * (prefix + SUMMARY_ROW_REST),
        // interventions.csv in every run of an experiment with moves: its header and a row a move
        anyMoves && blockBytes > 0 ? 40 + moves * (tickPrefix + 16) : 0,
    };
    double bytes = 0;
    for (double file : files) {
        // Empty files add nothing; each of the others is rounded up to whole blocks.
        bytes += file > 0 ? onDisk(file, blockBytes) : 0;
    }
    // 4096: the manifest and the folder's own blocks; on a disk of larger
    // blocks a block each, and each table file takes whole blocks.
    return bytes + (blockBytes > 2048 ? 2 * blockBytes : 4096);
}

PlanEstimate estimatePlan(const Experiment &e, long long newRuns, long long allRuns, int workers,
                          double ticksPerSecond, double freeBytes, double blockBytes)
{
    PlanEstimate p{};
    p.runs = newRuns;
    p.ticks = e.ticks;
    // Never more workers than new runs, and at least one: 3 runs with 8 workers asked for use 3.
    p.workers = (int)std::min<long long>(workers, std::max<long long>(newRuns, 1));
    p.ticksPerSecond = ticksPerSecond;
    p.freeBytes = freeBytes;
    double meanRun = 0;
    double meanFolder = 0;
    for (const Condition &c : e.conditions) {
        // meanRun is the bytes of the two-argument form, charged for the rewritten final tables;
        // meanFolder is a run folder in whole blocks of blockBytes.
        meanRun += runDiskBytes(e, c.name);
        meanFolder += runDiskBytes(e, c.name, blockBytes);
    }
    meanRun /= (double)std::max<size_t>(e.conditions.size(), 1);
    meanFolder /= (double)std::max<size_t>(e.conditions.size(), 1);
    // The new run folders, each file in whole blocks, and the final tables
    // written anew beside the old ones.
    p.diskBytes = meanFolder * (double)newRuns + meanRun * (double)allRuns;
    double totalTicks = (double)newRuns * (double)e.ticks;
    // Runs go to workers whole: the time is at least one run's.
    double rounds = std::ceil((double)newRuns / (double)p.workers);
    // Example: 10 runs of 1,000 ticks on 4 workers give max(2,500, 3 × 1,000) = 3,000 ticks, which
    // is 3 s at 1,000 ticks per second. No measured speed gives -1, shown as "an unknown time".
    p.seconds = ticksPerSecond > 0 ? std::max(totalTicks / p.workers, rounds * (double)e.ticks) / ticksPerSecond : -1;
    return p;
}

bool planFitsDisk(const PlanEstimate &plan)
{
    // A negative freeBytes means the free space is unknown, and the plan is then taken to fit.
    return plan.freeBytes < 0 || plan.diskBytes <= plan.freeBytes;
}

std::string bytesText(double bytes)
{
    static const char *const units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    int u = 0;
    // Decimal steps of 1,000, up to YB: 1,234,567 bytes prints as "1.2 MB".
    while (bytes >= 1000 && u < 8) {
        bytes /= 1000;
        u++;
    }
    char buffer[64];
    if (u == 0) {
        snprintf(buffer, sizeof buffer, "%.0f bytes", bytes);
    } else {
        snprintf(buffer, sizeof buffer, "%.1f %s", bytes, units[u]);
    }
    return buffer;
}

std::string durationText(double seconds)
{
    char buffer[64];
    if (seconds < 0) {
        return "an unknown time";
    }
    if (seconds < 1) {
        return "under 1 s";
    }
    // Each unit covers up to 90 of the next smaller one: 5,399 s prints "about 90 min", while
    // 5,400 s prints "about 1.5 h".
    if (seconds < 90) {
        snprintf(buffer, sizeof buffer, "about %.0f s", seconds);
    } else if (seconds < 90 * 60) {
        snprintf(buffer, sizeof buffer, "about %.0f min", seconds / 60);
    } else if (seconds < 48 * 3600) {
        snprintf(buffer, sizeof buffer, "about %.1f h", seconds / 3600);
    } else if (seconds < 730 * 86400.0) {
        snprintf(buffer, sizeof buffer, "about %.0f days", seconds / 86400);
    } else {
        snprintf(buffer, sizeof buffer, "about %.0f years", seconds / (365.25 * 86400));
    }
    return buffer;
}

std::string planText(const PlanEstimate &p, const std::string &dir)
{
    // Runs times ticks can pass what a long long holds.
    char total[64];
    snprintf(total, sizeof total, "%.0f", (double)p.runs * (double)p.ticks);
    std::string s = "plan: " + std::to_string(p.runs) + (p.runs == 1 ? " run" : " runs") + " of " +
                    std::to_string(p.ticks) + " ticks (" + total + " ticks) on " + std::to_string(p.workers) + (p.workers == 1 ? " worker" : " workers") + ": " +
                    durationText(p.seconds) + ", about " + bytesText(p.diskBytes) + " of disk";
    // Free space is mentioned only when it could be found.
    if (p.freeBytes >= 0) {
        s += " (" + bytesText(p.freeBytes) + " free in " + shownName(dir) + ")";
    }
    return s;
}

std::string planRefusal(const PlanEstimate &p, const std::string &dir)
{
    return "the plan needs about " + bytesText(p.diskBytes) + " of disk for " + std::to_string(p.runs) +
           (p.runs == 1 ? " run" : " runs") + " of " + std::to_string(p.ticks) + " ticks, and " + shownName(dir) + " has " +
           bytesText(p.freeBytes) + " free: fewer seeds or ticks, a larger --every, or --force to start anyway";
}

// Times the first condition with the first seed for at most 500 ticks, repeating up to 20 rounds
// until 0.05 s have passed. It gives 0 when there is nothing to run or stdout cannot be
// redirected.
double measureTicksPerSecond(const Experiment &e)
{
    if (e.seeds.empty() || e.conditions.empty()) {
        return 0;
    }
    Experiment sample = e;
    sample.ticks = std::min(e.ticks, 500);
    RunOutput output;
    long long ticks = 0;
    // The simulation's report lines go nowhere, as in the workers.
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    // SIGPIPE stays ignored after this function returns.
    signal(SIGPIPE, SIG_IGN);
    int devNull = nowhereFd();
    if (saved < 0 || devNull < 0) {
        close(saved);
        close(devNull);
        return 0;
    }
    dup2(devNull, STDOUT_FILENO);
    close(devNull);
    double started = monotonicSeconds();
    double elapsed = 0;
    for (int round = 0; round < 20 && elapsed < 0.05; round++) {
        simulateRun(sample, e.conditions[0], e.seeds[0], &output, NULL, NULL, NULL);
        ticks += sample.ticks;
        elapsed = monotonicSeconds() - started;
    }
    // The simulation's buffered lines are flushed into the discarded output before the saved
    // stdout is restored.
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return (double)ticks / std::max(elapsed, 1e-6);
}

// Walks up to the nearest existing parent, so a folder not made yet reports the space of the
// filesystem it will sit on. f_bavail counts the blocks an unprivileged user may use; -1 means
// unknown.
double freeSpaceFor(const std::string &dir)
{
    std::error_code error;
    fs::path path = fs::absolute(dir, error);
    if (error) {
        return -1;
    }
    for (;;) {
        struct statvfs st;
        if (statvfs(path.c_str(), &st) == 0) {
            return (double)st.f_bavail * (double)st.f_frsize;
        }
        if (!path.has_relative_path()) {
            return -1;
        }
        path = path.parent_path();
    }
}

// The same walk upward as freeSpaceFor; 0 means unknown, and runDiskBytes then counts bytes as
// written, without rounding to blocks.
double blockSizeFor(const std::string &dir)
{
    std::error_code error;
    fs::path path = fs::absolute(dir, error);
    if (error) {
        return 0;
    }
    for (;;) {
        struct statvfs st;
        if (statvfs(path.c_str(), &st) == 0) {
            return (double)st.f_bsize;
        }
        if (!path.has_relative_path()) {
            return 0;
        }
        path = path.parent_path();
    }
}

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask honours a restricted CPU set; the online count, then 1, are the fallbacks.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return CPU_COUNT(&set);
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? (int)online : 1;
}

int capJobs(int requested, int cores, std::string *note)
{
    // `note` is set only when the request is lowered to the number of cores.
    if (requested <= cores) {
        return requested;
    }
    *note = "-j " + std::to_string(requested) + " is more than the " + std::to_string(cores) +
            (cores == 1 ? " core" : " cores") + " here: running " + std::to_string(cores) +
            (cores == 1 ? " worker" : " workers");
    return cores;
}
