// Plans that can finish: the estimate a run states before it starts, the
// refusal of one larger than the free disk, the cap on workers, the reason a
// worker could not start, and a run's rows held in memory whatever its length.
#include "lab/experiment.h"
#include "lab/lab_run.h"
#include "lab/plan.h"
#include "lab/workers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

Experiment smallExperiment()
{
    Experiment e;
    setExperimentDefaults(&e);  // seeds 1-10, condition "default"
    e.ticks = 100;
    e.every = 10;
    return e;
}

// By hand: prefix "default,NN," is 11 bytes, with ",TTT" 15; 11 records of
// 4 bubble and 48 activity rows at 15 + 20 bytes; 20 trait rows at 15 + 60,
// 12 summary rows at 11 + 36, and 4096 for the folder.
TEST(LabPlan, DiskEstimateByHand)
{
    Experiment e = smallExperiment();
    double run = 11 * (4 * 35 + 48 * 35) + 20 * 75 + 12 * 47 + 4096;
    EXPECT_DOUBLE_EQ(runDiskBytes(e, "default"), run);
    // Ten new runs, and the final tables of the ten beside them.
    PlanEstimate plan = estimatePlan(e, 10, 10, 2, 1000, 1e9);
    EXPECT_DOUBLE_EQ(plan.diskBytes, 20 * run);
    // Resuming: 3 new runs of 10 in the tables.
    EXPECT_DOUBLE_EQ(estimatePlan(e, 3, 10, 2, 1000, 1e9).diskBytes, 13 * run);
    // On 4 kB blocks each run file takes whole blocks: bubbles 1540 bytes in
    // one, activities 18480 in five, traits and summary one each, and a block
    // each for the manifest and the folder.
    EXPECT_DOUBLE_EQ(runDiskBytes(e, "default", 4096), (1 + 5 + 1 + 1 + 2) * 4096.0);
    EXPECT_DOUBLE_EQ(estimatePlan(e, 10, 10, 2, 1000, 1e9, 4096).diskBytes, 10 * 40960 + 10 * run);
}

// The estimate is meant a little over what a run really writes.
TEST(LabPlan, DiskEstimateCoversARealRun)
{
    struct Case {
        int ticks;
        int every;
        bool people;
    } cases[] = {{100, 10, false}, {1000, 1, false}, {300, 3, true}};
    for (const Case &c : cases) {
        Experiment e = smallExperiment();
        e.ticks = c.ticks;
        e.every = c.every;
        e.recordPeople = c.people;
        RunOutput output;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(simulateRun(e, e.conditions[0], 10, &output, NULL, NULL, NULL));
        testing::internal::GetCapturedStdout();
        double written = (double)runBytesHeld(output);
        double estimate = runDiskBytes(e, "default");
        EXPECT_GE(estimate, written) << c.ticks << " every " << c.every;
        EXPECT_LE(estimate, 1.5 * written + 4096) << c.ticks << " every " << c.every;
    }
}

TEST(LabPlan, RefusedOnlyWhenTheDiskEstimateExceedsTheFreeSpace)
{
    Experiment e = smallExperiment();
    double need = estimatePlan(e, 10, 10, 2, 1000, -1).diskBytes;
    struct Case {
        double freeBytes;
        bool fits;
    } cases[] = {
        {need, true},
        {need + 1, true},
        {need - 1, false},
        {0, false},
        {-1, true},  // unknown free space refuses nothing
    };
    for (const Case &c : cases) {
        EXPECT_EQ(planFitsDisk(estimatePlan(e, 10, 10, 2, 1000, c.freeBytes)), c.fits) << c.freeBytes;
    }
    PlanEstimate tooLarge = estimatePlan(e, 10, 10, 2, 1000, 1000);
    EXPECT_EQ(planRefusal(tooLarge, "out"), "the plan needs about 523.6 kB of disk for 10 runs of 100 ticks, and out "
                                            "has 1.0 kB free: fewer seeds or ticks, a larger --every, or --force "
                                            "to start anyway");
}

TEST(LabPlan, TimeFromTicksPerSecondAndWholeRunsPerWorker)
{
    Experiment e = smallExperiment();
    struct Case {
        long long runs;
        int workers;
        double ticksPerSecond;
        double seconds;
        int busy;
    } cases[] = {
        {10, 2, 1000, 0.5, 2},  // 1,000 ticks over two workers
        {3, 2, 1000, 0.2, 2},   // two rounds of whole runs
        {1, 8, 1000, 0.1, 1},   // one run keeps one worker busy
        {10, 2, 0, -1, 2},      // speed unknown
    };
    for (const Case &c : cases) {
        PlanEstimate plan = estimatePlan(e, c.runs, c.runs, c.workers, c.ticksPerSecond, 1e9);
        EXPECT_DOUBLE_EQ(plan.seconds, c.seconds) << c.runs << " runs on " << c.workers;
        EXPECT_EQ(plan.workers, c.busy);
    }
    PlanEstimate plan = estimatePlan(e, 10, 10, 2, 1000, 79.2e9);
    EXPECT_EQ(planText(plan, "out"), "plan: 10 runs of 100 ticks (1000 ticks) on 2 workers: under 1 s, about 523.6 kB "
                                     "of disk (79.2 GB free in out)");
}

TEST(LabPlan, DurationsAndSizesReadAtAGlance)
{
    struct {
        double seconds;
        const char *text;
    } durations[] = {{0.4, "under 1 s"},        {42, "about 42 s"},       {600, "about 10 min"},
                     {9000, "about 2.5 h"},     {864000, "about 10 days"}, {3.15576e9, "about 100 years"},
                     {-1, "an unknown time"}};
    for (const auto &d : durations) {
        EXPECT_EQ(durationText(d.seconds), d.text);
    }
    struct {
        double bytes;
        const char *text;
    } sizes[] = {{999, "999 bytes"}, {1500, "1.5 kB"}, {2.34e9, "2.3 GB"}, {1.07e19, "10.7 EB"}};
    for (const auto &s : sizes) {
        EXPECT_EQ(bytesText(s.bytes), s.text);
    }
}

TEST(LabPlan, JobsAboveTheCoresAreCappedWithANote)
{
    struct Case {
        int requested;
        int cores;
        int jobs;
        const char *note;
    } cases[] = {
        {1, 2, 1, ""},
        {2, 2, 2, ""},
        {500, 2, 2, "-j 500 is more than the 2 cores here: running 2 workers"},
        {3, 1, 1, "-j 3 is more than the 1 core here: running 1 worker"},
    };
    for (const Case &c : cases) {
        std::string note;
        EXPECT_EQ(capJobs(c.requested, c.cores, &note), c.jobs);
        EXPECT_EQ(note, c.note);
    }
    EXPECT_GE(usableCores(), 1);
}

TEST(LabPlan, AWorkerThatCannotStartSaysWhy)
{
    EXPECT_EQ(workerStartFailure(EAGAIN), "cannot start a worker: Resource temporarily unavailable");
    EXPECT_EQ(workerStartFailure(EMFILE), "cannot start a worker: Too many open files");
}

// A run's rows leave memory as they come: what is held never passes the
// threshold by more than one record, and the rows written out are the rows.
struct Spilled {
    std::string tables[TABLE_COUNT];
    size_t mostHeld;
    int calls;
};

bool keepSpill(RunOutput *output, void *context)
{
    Spilled *s = (Spilled *)context;
    size_t held = runBytesHeld(*output);
    s->mostHeld = held > s->mostHeld ? held : s->mostHeld;
    s->calls++;
    for (int t = 0; t < TABLE_COUNT; t++) {
        s->tables[t] += output->tables[t];
        output->tables[t].clear();
    }
    return true;
}

TEST(LabPlan, ARunHoldsBoundedRowsWhateverItsLength)
{
    Experiment e = smallExperiment();
    e.ticks = 3000;
    e.every = 1;
    e.recordPeople = true;  // about 9 kB a record: some 26 MB in all
    RunOutput whole;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(simulateRun(e, e.conditions[0], 3, &whole, NULL, NULL, NULL));

    Spilled spilled{};
    RunOutput streamed;
    streamed.spill = keepSpill;
    streamed.spillContext = &spilled;
    ASSERT_TRUE(simulateRun(e, e.conditions[0], 3, &streamed, NULL, NULL, NULL));
    testing::internal::GetCapturedStdout();
    size_t oneRecord = runBytesHeld(whole) / (size_t)(e.ticks + 1) * 2;
    EXPECT_GT(spilled.calls, 15);
    EXPECT_LT(spilled.mostHeld, (size_t)RUN_BYTES_HELD + oneRecord);
    EXPECT_LT(runBytesHeld(streamed), (size_t)RUN_BYTES_HELD + oneRecord) << "left for the end";
    for (int t = 0; t < TABLE_COUNT; t++) {
        EXPECT_EQ(spilled.tables[t] + streamed.tables[t], whole.tables[t]) << "table " << t;
    }

    // A spill that fails stops the run.
    RunOutput failing;
    failing.spill = [](RunOutput *, void *) { return false; };
    testing::internal::CaptureStdout();
    EXPECT_FALSE(simulateRun(e, e.conditions[0], 3, &failing, NULL, NULL, NULL));
    testing::internal::GetCapturedStdout();
}

}  // namespace
