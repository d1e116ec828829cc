// Every series of the outcome list goes through run, analyze and plot: an
// entry that analyze cannot read, or plot cannot draw, fails here by name.
#include "lab/analyze.h"
#include "lab/lab_plot.h"
#include "lab/lab_runner.h"
#include "lab/outcome_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// The whole file comes back as one string. A missing file gives an empty string, so the find
// checks below fail and name the series rather than stopping the test.
std::string readText(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LabOutcomeList, EveryEntryRunsAnalyzesAndPlots)
{
    // mkdtemp replaces the Xs in place, so name holds the created directory, which is removed as a
    // whole at the end.
    char name[] = "/tmp/quorvel-outcome-list.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    std::string dir = std::string(name) + "/study";
    std::string outcomes;
    // A person's series follows the moved person; the others the bubble the move joined.
    auto place = [](const OutcomeSeries &o) { return std::string(o.table) == "people.csv" ? "moved" : "joined"; };
    // Each series adds one entry. For example, a bubbles.csv series with key k that is not per
    // activity becomes { series = "k", statistic = "mean", bubble = "joined" },.
    for (const OutcomeSeries &o : OUTCOME_SERIES_LIST) {
        outcomes += std::string("{ series = \"") + o.key + "\", statistic = \"mean\"" +
                    (std::string(place(o)) == "moved" ? ", person = \"moved\"" : ", bubble = \"joined\"") +
                    (o.perActivity ? ", activity = \"Fishing\"" : "") + " },\n";
    }
    // Three seeds, 40 ticks recorded every 10, and two revival strengths, with a move of person 3
    // to bubble 2 at tick 10. Analysis starts at tick 10, which is where the ",mean,10,40," part
    // of each row below comes from.
    std::string text = "seeds = \"1-3\"\nticks = 40\nevery = 10\nrecord_people = true\nout = \"" + dir +
                       "\"\n[sweep]\nrevival_strength = [0.1, 0.3]\n[analysis]\ncontrol = \"control\"\nfrom = 10\n"
                       "outcomes = [\n" + outcomes + "]\n[[condition]]\nname = \"control\"\n[[condition]]\n"
                       "name = \"move\"\n[[condition.intervention]]\ntick = 10\nmove = { person = 3, bubble = 2 }\n";
    Experiment e;
    setExperimentDefaults(&e);
    LabError error;
    ASSERT_TRUE(parseExperimentText(text, "list.toml", &e, &error)) << error.message;
    // Both streams are captured, and both captures end before the asserts, so stderr can explain a
    // failed stage.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    RunOptions run = {1, 0, 1, false};
    int ran = runExperiment(e, run, {"quorvel-lab", "run"});
    AnalyzeOptions analyze;
    analyze.dir = dir;
    int analyzed = analyzeResults(analyze);
    PlotOptions plot = defaultPlotOptions();
    plot.dir = dir;
    plot.control = "control";
    int plotted = plotResults(plot);
    std::string said = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ran, 0) << said;
    ASSERT_EQ(analyzed, 0) << said;
    ASSERT_EQ(plotted, 0) << said;

    std::string effects = readText(dir + "/effects.csv");
    std::string table = readText(dir + "/outcomes.csv");
    std::string codebook = readText(dir + "/codebook.md");
    for (const OutcomeSeries &o : OUTCOME_SERIES_LIST) {
        std::string activity = o.perActivity ? "Fishing" : "";
        // Rows are matched as substrings: for a per-activity people.csv series with key k, this
        // looks for ",k,Fishing,moved,mean,10,40,".
        std::string columns = std::string(",") + o.key + "," + activity + "," + place(o) + ",mean,10,40,";
        EXPECT_NE(effects.find(columns), std::string::npos) << o.key << " has no row in effects.csv";
        EXPECT_NE(table.find(columns), std::string::npos) << o.key << " has no row in outcomes.csv";
        EXPECT_NE(codebook.find(o.definition), std::string::npos) << o.key << " is not in codebook.md";
        std::string dose = dir + "/dose_" + o.key + (o.perActivity ? "_Fishing" : "") + "_mean_" + place(o) + "_revival_strength";
        EXPECT_TRUE(std::filesystem::exists(dose + ".png")) << o.key << ": plot drew no " << dose << ".png";
        // Only series taken from bubbles.csv are expected to have a figure over ticks; every
        // series needs its dose plot.
        if (std::string(o.table) == "bubbles.csv") {
            EXPECT_TRUE(std::filesystem::exists(dir + "/" + o.key + ".png")) << o.key << ": no figure over ticks";
        }
    }
    // The error_code overload keeps a failed cleanup from throwing at the end of a passing test.
    std::error_code ignored;
    std::filesystem::remove_all(name, ignored);
}

}  // namespace
