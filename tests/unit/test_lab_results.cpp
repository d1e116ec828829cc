// quorvel-lab's records and results folder: the metrics worked out by hand on
// tiny fixtures, manifests that catch damaged runs, final tables written whole
// or not at all, files of the user's left alone, one process per folder.
#include "bubble.h"
#include "lab/atomic_file.h"
#include "lab/experiment.h"
#include "lab/lab_run.h"
#include "lab/progress.h"
#include "lab/results.h"
#include "lab/tables.h"
#include "person.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Members 0..n-1 of bubble 0, each with its strengths; nobody else anywhere.
void makeBubble(const std::vector<std::vector<std::pair<int, float>>> &strengths)
{
    // makeBubble rewrites the global bubbles and people arrays, so every case starts from zeroed
    // bubbles and nothing carries over from the case before.
    memset(bubbles, 0, sizeof bubbles);
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        bubbles[b].id = b;
        for (int s = 0; s < BUBBLE_CAPACITY; s++) {
            // An empty bubble holds only -1 slots, which is why bubbles[1] later has no consensus.
            bubbles[b].members[s] = -1;
        }
    }
    for (size_t p = 0; p < strengths.size(); p++) {
        // Resetting each person clears the strengths a previous case gave them; only the first
        // strengths.size() people are reset, and only they become members.
        people[p] = Person{};
        people[p].id = (int)p;
        for (const auto &[activity, value] : strengths[p]) {
            people[p].activityStrengths[activity] = value;
        }
        // Members sit in slots 0, 3, 6 and 9 for four people, so this needs BUBBLE_CAPACITY above
        // 3 * (n - 1), and the empty slots between them must be skipped.
        bubbles[0].members[p * 3] = (int)p;  // scattered slots count alike
    }
}

// Consensus is the share of members whose strongest activity is the bubble's most common one. In
// the first case person 1's strongest is Cooking (0.3 over 0.2), so Cooking has 2 of 4 members,
// giving 0.5.
TEST(LabMetrics, ConsensusByHand)
{
    struct Case {
        std::vector<std::vector<std::pair<int, float>>> members;
        float consensus;
    } cases[] = {
        // Cooking, Cooking, Reading, and Fishing = Hiking (the lower index wins): 2 of 4.
        {{{{ACTIVITY_COOKING, 0.9f}}, {{ACTIVITY_COOKING, 0.3f}, {ACTIVITY_READING, 0.2f}},
          {{ACTIVITY_READING, 0.5f}}, {{ACTIVITY_FISHING, 0.5f}, {ACTIVITY_HIKING, 0.5f}}},
         0.5f},
        // Reading, Anime, Cooking: one each, Cooking is the most common by its lower index: 1 of 3.
        {{{{ACTIVITY_READING, 0.4f}}, {{ACTIVITY_ANIME, 0.4f}}, {{ACTIVITY_COOKING, 0.4f}}}, 1.0f / 3.0f},
        // All strengths 0: everybody's strongest is Fishing.
        {{{}, {}}, 1.0f},
    };
    // makeBubble resets the globals, so each case rebuilds bubble 0 from nothing.
    for (const Case &c : cases) {
        makeBubble(c.members);
        float consensus = -1;
        ASSERT_TRUE(bubbleConsensus(&bubbles[0], &consensus));
        // The floats are compared exactly, so bubbleConsensus must compute 2 / 4 and 1 / 3 in
        // float and get the same values these literals do.
        EXPECT_EQ(consensus, c.consensus);
    }
    float consensus = -1;
    EXPECT_FALSE(bubbleConsensus(&bubbles[1], &consensus)) << "an empty bubble has no consensus";
}

// Each defined value holds from its tick until the next record's tick. The mean is weighted by
// those spans, and the span total is the time the values were held.
TEST(LabMetrics, MeansOverTimeByHand)
{
    struct Record {
        int tick;
        bool defined;
        float value;
    };
    struct Case {
        std::vector<Record> records;
        bool haveMean;
        float mean;
        float low;
        float high;
        float final;
    } cases[] = {
        // 5 for ticks 0-10, 4 for 10-20, 5 for 20-25: 115 / 25. Over the records it was 4.75.
        {{{0, true, 5}, {10, true, 4}, {20, true, 5}, {25, true, 5}}, true, 4.6f, 4, 5, 5},
        // Held only where defined: 1 for ticks 10-20.
        {{{0, false, 0}, {10, true, 1}, {20, false, 0}, {25, true, 0.5f}}, true, 1.0f, 0.5f, 1, 0.5f},
        // A value at the last record alone holds for no time.
        {{{0, false, 0}, {5, true, 0.25f}}, false, 0, 0.25f, 0.25f, 0.25f},
    };
    for (const Case &c : cases) {
        // The track is zero-initialised before any record is fed to it.
        MetricTrack track{};
        for (const Record &r : c.records) {
            // Records are fed in tick order, as a run produces them.
            trackMetric(&track, r.tick, r.defined, r.value);
        }
        float mean = -1;
        // metricMean fails when no defined value held for any time, as in the third case where the
        // only value comes at the last record.
        EXPECT_EQ(metricMean(track, &mean), c.haveMean);
        if (c.haveMean) {
            EXPECT_EQ(mean, c.mean);
        }
        // low, high and final cover every defined record, the last one included: in the second
        // case low is 0.5, from tick 25, although that value adds nothing to the mean.
        EXPECT_EQ(track.low, c.low);
        EXPECT_EQ(track.high, c.high);
        EXPECT_EQ(track.final, c.final);
    }
}

// Every line is split as a CSV row, the header included, and each one must parse.
std::vector<std::vector<std::string>> rowsOf(const std::string &text)
{
    std::vector<std::vector<std::string>> rows;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        rows.emplace_back();
        EXPECT_TRUE(splitCsvRow(line, &rows.back()));
    }
    return rows;
}

// picked counts the tick just run, with the membership that tick saw: a move
// after tick 2 shows in tick 2's populations, not in its picks.
TEST(LabRun, PickedIsTheTickJustRun)
{
    Experiment e;
    setExperimentDefaults(&e);
    e.ticks = 3;
    e.every = 1;
    // The expectations below show this intervention moving person 3 into bubble 2 at tick 2.
    e.conditions[0].interventions = {Intervention{2, INTERVENTION_MOVE, 3, 2, 1, 1}};
    RunOutput output;
    testing::internal::CaptureStdout();
    // With 3 ticks recorded every tick, the rows cover ticks 0 to 3; seed 5 fixes the run.
    ASSERT_TRUE(simulateRun(e, e.conditions[0], 5, &output, NULL, NULL, NULL));
    testing::internal::GetCapturedStdout();

    int tick = columnIndex(TABLE_ACTIVITIES, "tick");
    int bubble = columnIndex(TABLE_ACTIVITIES, "bubble");
    int picked = columnIndex(TABLE_ACTIVITIES, "picked");
    // The sums are indexed by tick 0 to 3 and by bubble; tick 0 stays zero because its picks are
    // empty.
    int sums[4][BUBBLE_COUNT] = {};
    for (const auto &row : rowsOf(output.tables[TABLE_ACTIVITIES])) {
        std::string message;
        // checkRow validates each row before stoi, which would throw on a non-numeric field.
        ASSERT_TRUE(checkRow(TABLE_ACTIVITIES, row, &message)) << message;
        int t = std::stoi(row[(size_t)tick]);
        if (t == 0) {
            EXPECT_EQ(row[(size_t)picked], "") << "nothing is picked before the first tick";
            continue;
        }
        sums[t][std::stoi(row[(size_t)bubble])] += std::stoi(row[(size_t)picked]);
    }
    for (int t = 1; t <= 3; t++) {
        int expected[BUBBLE_COUNT] = {5, 5, 5, 5};
        // Bubble 0 loses one picker and bubble 2 gains one, so 5 and 5 become 4 and 6.
        if (t == 3) {  // the tick after the move: person 3 picked in bubble 2
            expected[0] = 4;
            expected[2] = 6;
        }
        for (int b = 0; b < BUBBLE_COUNT; b++) {
            EXPECT_EQ(sums[t][b], expected[b]) << "tick " << t << " bubble " << b;
        }
    }
    for (const auto &row : rowsOf(output.tables[TABLE_BUBBLES])) {
        // The fixed positions read fields 2, 3 and 4 as tick, bubble and population, so they
        // follow the bubbles table's column order.
        if (row[2] == "2" && row[3] == "0") {
            EXPECT_EQ(row[4], "4") << "the move shows in tick 2's population";
        }
    }
}

// Each test gets a fresh temporary folder and the default experiment cut to seeds 1 and 2, 20
// ticks recorded every 10, with its output set to that folder.
struct ResultsFolder : testing::Test {
    std::string dir;
    Experiment e;

    void SetUp() override
    {
        char pattern[] = "/tmp/quorvel-lab-unit.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        setExperimentDefaults(&e);
        e.seeds = {1, 2};
        e.ticks = 20;
        e.every = 10;
        e.out = dir;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The run is removed before it is saved, so calling saveBoth again replaces a damaged run with
    // a fresh copy.
    void saveBoth()
    {
        LabError error;
        ASSERT_TRUE(prepareResults(dir, e, &error)) << error.message;
        for (unsigned seed : e.seeds) {
            RunOutput output;
            testing::internal::CaptureStdout();
            // The run's result is not checked here; saveRun's result is.
            simulateRun(e, e.conditions[0], seed, &output, NULL, NULL, NULL);
            testing::internal::GetCapturedStdout();
            std::string message;
            removeRun(dir, "default", seed);
            ASSERT_TRUE(saveRun(dir, e, "default", seed, output, &message)) << message;
        }
    }
    std::string run(unsigned seed, const char *file) { return runDirectory(dir, "default", seed) + "/" + file; }
    std::string read(const std::string &path)
    {
        std::string text;
        readWholeFile(path, &text);
        return text;
    }
    // The file is overwritten in binary with the exact bytes, so the damage cases control its size
    // to the byte.
    void write(const std::string &path, const std::string &text)
    {
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
};

TEST_F(ResultsFolder, DamagedRunsAreNamedByFile)
{
    saveBoth();
    std::string problem;
    // A seed that was never saved reads as missing, not as damaged.
    ASSERT_EQ(checkRun(dir, e, "default", 1, &problem), RUN_FINISHED) << problem;
    EXPECT_EQ(checkRun(dir, e, "default", 3, &problem), RUN_MISSING);

    // The size and text are read before any damage, so the expected messages quote the manifest's
    // values.
    size_t bubbleBytes = read(run(2, "bubbles.csv")).size();
    std::string summary = read(run(2, "summary.csv"));
    struct Case {
        const char *name;
        std::function<void()> damage;
        std::string problem;
    } cases[] = {
        {"truncated", [&] { write(run(2, "bubbles.csv"), read(run(2, "bubbles.csv")).substr(0, 10)); },
         "bubbles.csv is 10 bytes, its manifest says " + std::to_string(bubbleBytes)},
        {"a line of garbage", [&] { write(run(2, "summary.csv"), summary + "garbage\n"); },
         "summary.csv is " + std::to_string(summary.size() + 8) + " bytes, its manifest says " +
             std::to_string(summary.size())},
        {"same size, other bytes", [&] { write(run(2, "summary.csv"), "X" + summary.substr(1)); },
         "summary.csv does not match its checksum in the manifest"},
        {"missing file", [&] { unlink(run(2, "traits.csv").c_str()); },
         "traits.csv is missing or unreadable (No such file or directory)"},
        {"missing manifest", [&] { unlink(run(2, "manifest.tsv").c_str()); }, "manifest.tsv is missing or unreadable"},
    };
    // Each case restores both runs first. Seed 1 stays finished, so damage to one run does not
    // touch another.
    for (const Case &c : cases) {
        saveBoth();
        c.damage();
        EXPECT_EQ(checkRun(dir, e, "default", 2, &problem), RUN_DAMAGED) << c.name;
        EXPECT_EQ(problem, c.problem) << c.name;
        EXPECT_EQ(checkRun(dir, e, "default", 1, &problem), RUN_FINISHED) << c.name;
    }
    EXPECT_EQ(damagedRunMessage("out", "move3", 2, "traits.csv is missing"),
              "damaged run in out: condition 'move3', seed 2: traits.csv is missing; --redo-damaged runs it again");
}

TEST_F(ResultsFolder, FinalTablesAreWrittenWholeOrNotAtAll)
{
    // saveBoth leaves the folder with both runs saved before the final tables are written.
    saveBoth();
    std::string message;
    ASSERT_TRUE(writeFinalTables(dir, e, {0, 1}, "{}\n", &message)) << message;
    ASSERT_TRUE(verifyResults(dir, &message)) << message;
    std::string bubbles = read(dir + "/bubbles.csv");
    EXPECT_EQ(bubbles.rfind(tableHeader(TABLE_BUBBLES), 0), 0u);
    EXPECT_EQ(read(dir + "/conditions.csv"),
              tableHeader(TABLE_CONDITIONS) + "default,0.7,1.2,0.9,1.1,0.7,1.3,0.05,0.2,1.5,2,\n");
    // Run 2's activities damaged after the first tables: the second attempt
    // fails on it, naming it, and the first tables stay complete.
    write(run(2, "activities.csv"), "garbage\n");
    EXPECT_FALSE(writeFinalTables(dir, e, {0, 1}, "{\"second\": true}\n", &message));
    EXPECT_EQ(message, damagedRunMessage(dir, "default", 2, "activities.csv does not match its manifest"));
    // The failed attempt leaves the earlier bubbles.csv byte for byte.
    EXPECT_EQ(read(dir + "/bubbles.csv"), bubbles);
    // The record closes with the seeds the tables hold, counted from their rows, and the codebook.
    EXPECT_EQ(read(dir + "/experiment.json"), "{\n  \"seeds_in_tables\": {\"default\": 2},\n  \"codebook\": \"codebook.md\"\n}\n");
    EXPECT_TRUE(verifyResults(dir, &message)) << message;
    // No file with the temporary prefix is left behind by the failed attempt.
    for (const auto &entry : fs::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().filename().string().find(TEMPORARY_PREFIX), std::string::npos) << entry.path();
    }
    // A final table damaged afterwards is caught before use.
    write(dir + "/summary.csv", read(dir + "/summary.csv") + "garbage\n");
    EXPECT_FALSE(verifyResults(dir, &message));
    EXPECT_NE(message.find("summary.csv is "), std::string::npos) << message;
}

TEST_F(ResultsFolder, WhatIsNotOursIsRefusedBeforeAnythingIsWritten)
{
    LabError error;
    // A summary.csv the lab did not write must be refused and left as it was.
    write(dir + "/summary.csv", "my own\n");
    EXPECT_FALSE(checkResultsFolder(dir, e, &error));
    EXPECT_EQ(error.message, dir + "/summary.csv was not written by quorvel-lab: move it away or choose another --out");
    EXPECT_EQ(read(dir + "/summary.csv"), "my own\n");
    // The foreign file is removed so the runs can then be saved into the folder.
    unlink((dir + "/summary.csv").c_str());

    saveBoth();
    std::string message;
    ASSERT_TRUE(writeFinalTables(dir, e, {0, 1}, "{}\n", &message)) << message;
    struct Case {
        const char *name;
        std::function<void(Experiment *)> change;
        std::string message;
    } cases[] = {
        {"other ticks", [](Experiment *x) { x->ticks = 30; },
         dir + " holds the runs of a different experiment (other ticks, every or record_people): choose another "
               "--out or remove it"},
        {"a condition of the same name, other parameters", [](Experiment *x) { x->conditions[0].parameters.dropBelow = 0.1; },
         dir + " holds runs of condition 'default' with other parameters or interventions: rename the condition, "
               "choose another --out or remove it"},
        {"more seeds and a new condition are fine", [](Experiment *x) {
             x->seeds.push_back(3);
             x->conditions.push_back(x->conditions[0]);
             x->conditions[1].name = "other";
         },
         ""},
    };
    for (const Case &c : cases) {
        // Each case changes a copy, so the fixture's experiment stays the one the folder was
        // written with.
        Experiment changed = e;
        c.change(&changed);
        // The error is reset so a case that passes is checked against an empty message.
        error = LabError{};
        // checkResultsFolder returns true exactly in the case whose message is empty.
        EXPECT_EQ(checkResultsFolder(dir, changed, &error), c.message.empty()) << c.name;
        EXPECT_EQ(error.message, c.message) << c.name;
    }
}

TEST_F(ResultsFolder, OneProcessAtATimeNamedByItsId)
{
    LabError error;
    // The parent takes the lock first; the forked child then tries for the same lock and reports
    // back through the pipe.
    ASSERT_TRUE(lockResults(dir, &error)) << error.message;
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    if (child == 0) {
        LabError childError;
        bool locked = lockResults(dir, &childError);
        std::string text = locked ? "locked" : childError.message;
        (void)!::write(pipeFds[1], text.data(), text.size());
        // _exit ends the child without running exit handlers or flushing stdio buffers copied from
        // the parent.
        _exit(0);
    }
    // The parent closes its write end so its read sees end of file if the child writes nothing.
    close(pipeFds[1]);
    char buffer[512] = {0};
    // At most 511 bytes are read into a zeroed buffer, so the text stays terminated.
    ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer - 1);
    close(pipeFds[0]);
    // The child is reaped before the message is checked.
    waitpid(child, NULL, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer), dir + " is in use by quorvel-lab process " + std::to_string(getpid()) + " (" + dir +
                                       "/runs/lock): wait for it to end or stop it");
}

TEST(LabProgress, BarFitsTheTerminal)
{
    // Each width must leave the last column free and still show the run count.
    for (int columns : {20, 50, 80, 200}) {
        std::string line = progressLine(columns, 37, 400, 123456, "1:02:03");
        EXPECT_LE((int)line.size(), columns - 1) << columns << ": " << line;
        EXPECT_NE(line.find("37/400 runs"), std::string::npos) << columns << ": " << line;
    }
    // 80 columns: 79 usable, 41 for the widest numbers of 4 runs, 2 brackets: a bar of 36.
    EXPECT_EQ(progressLine(80, 1, 4, 100, "0:03"), "[#########---------------------------] 1/4 runs  100 ticks/s  0:03 left");
    // The bar does not jump about as the numbers grow.
    EXPECT_EQ(progressLine(50, 1, 400, 5, "0:01").find(']'), progressLine(50, 399, 400, 123456, "1:00:00").find(']'));
}

}  // namespace
