// plot's reading and statistics: bands by hand from Student's t, paired
// differences, columns found by name, people.csv read a record at a time, and
// PLplot's fatal errors turned into one line and status 1.
#include "lab/lab_plot.h"
#include "lab/plot_data.h"
#include "lab/plot_kinds.h"
#include "lab/plot_page.h"

#include <gtest/gtest.h>
#include <plplot/plplot.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// t(0.975) for 1 and 2 degrees of freedom, from a printed table of Student's t.
const double T_975_DF1 = 12.7062047;
const double T_975_DF2 = 4.3026527;

class LabPlotFiles : public ::testing::Test {
  protected:
    void SetUp() override
    {
        char name[] = "/tmp/quorvel-plot-test.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string write(const std::string &file, const std::string &text)
    {
        std::string path = dir + "/" + file;
        std::ofstream(path) << text;
        return path;
    }
    std::string dir;
};

TEST(LabPlotBand, MeanAndStudentTBandByHand)
{
    // 0.2, 0.4, 0.6: mean 0.4, sd 0.2, half width t(2) * 0.2 / sqrt(3).
    Band three = meanBand({0.2, 0.4, 0.6});
    double half = T_975_DF2 * 0.2 / std::sqrt(3.0);
    EXPECT_NEAR(three.mean, 0.4, 1e-12);
    EXPECT_NEAR(three.low, 0.4 - half, 1e-6);
    EXPECT_NEAR(three.high, 0.4 + half, 1e-6);
    EXPECT_EQ(three.n, 3);
    // One value: no band. None: nothing known.
    Band one = meanBand({0.7});
    EXPECT_DOUBLE_EQ(one.low, 0.7);
    EXPECT_DOUBLE_EQ(one.high, 0.7);
    EXPECT_TRUE(std::isnan(meanBand({}).mean));
    // Equal values: a band of no width.
    Band flat = meanBand({5, 5, 5, 5});
    EXPECT_DOUBLE_EQ(flat.low, 5);
    EXPECT_DOUBLE_EQ(flat.high, 5);
}

// Two conditions, three seeds, two ticks; columns in another order than the
// lab writes them; treat lacks seed 3 at tick 0; consensus empty once.
const char *BUBBLES = "seed,condition,bubble,tick,similarity,population,consensus\n"
                      "1,control,0,0,0.5,5,1\n"
                      "2,control,0,0,0.5,5,1\n"
                      "3,control,0,0,0.5,5,\n"
                      "1,control,0,10,0.2,5,1\n"
                      "2,control,0,10,0.4,5,1\n"
                      "3,control,0,10,0.6,5,1\n"
                      "1,treat,0,0,0.5,5,1\n"
                      "2,treat,0,0,0.6,5,1\n"
                      "1,treat,0,10,0.3,4,1\n"
                      "2,treat,0,10,0.7,6,1\n"
                      "3,treat,0,10,0.8,5,1\n";

TEST_F(LabPlotFiles, BubblesByConditionWithPairedDifferences)
{
    std::vector<MetricSeries> series;
    std::string message;
    ASSERT_TRUE(readBubbleSeries(write("bubbles.csv", BUBBLES), &series, &message)) << message;
    ASSERT_EQ(series.size(), 3u);
    const MetricSeries &similarity = series[1];
    ASSERT_EQ(similarity.metric, "similarity");
    EXPECT_EQ(similarity.conditions, (std::vector<std::string>{"control", "treat"}));
    EXPECT_EQ(similarity.seeds, (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(similarity.ticks, (std::vector<long>{0, 10}));

    std::vector<Band> control = conditionBands(similarity, 0, 0);
    EXPECT_NEAR(control[1].mean, 0.4, 1e-12);
    EXPECT_NEAR(control[1].high - control[1].mean, T_975_DF2 * 0.2 / std::sqrt(3.0), 1e-6);
    // Treat at tick 0 has two seeds: 0.5 and 0.6.
    std::vector<Band> treat = conditionBands(similarity, 1, 0);
    EXPECT_EQ(treat[0].n, 2);
    EXPECT_NEAR(treat[0].mean, 0.55, 1e-12);

    // Paired by seed: tick 10 gives 0.1, 0.3, 0.2 (mean 0.2, sd 0.1); tick 0
    // only seeds 1 and 2: 0 and 0.1 (mean 0.05, sd 0.1 / sqrt(2)).
    std::vector<Band> difference = differenceBands(similarity, 1, 0, 0);
    EXPECT_NEAR(difference[1].mean, 0.2, 1e-12);
    EXPECT_NEAR(difference[1].low, 0.2 - T_975_DF2 * 0.1 / std::sqrt(3.0), 1e-6);
    EXPECT_NEAR(difference[1].high, 0.2 + T_975_DF2 * 0.1 / std::sqrt(3.0), 1e-6);
    EXPECT_EQ(difference[0].n, 2);
    EXPECT_NEAR(difference[0].mean, 0.05, 1e-12);
    EXPECT_NEAR(difference[0].high, 0.05 + T_975_DF1 * (0.1 / std::sqrt(2.0)) / std::sqrt(2.0), 1e-6);
    // Population of treat at tick 10: 4, 6, 5; the unpaired mean differs from the paired one.
    EXPECT_NEAR(conditionBands(series[0], 1, 0)[1].mean, 5, 1e-12);
    // An empty consensus is left out, not read as 0.
    EXPECT_EQ(conditionBands(series[2], 0, 0)[0].n, 2);
    // Bubbles without rows are unknown, not zero.
    EXPECT_TRUE(std::isnan(conditionBands(similarity, 0, 3)[0].mean));
}

TEST_F(LabPlotFiles, ConditionsNotKeptAreNeverRead)
{
    std::vector<MetricSeries> series;
    std::string message;
    ASSERT_TRUE(readBubbleSeries(write("bubbles.csv", BUBBLES), &series, &message, {"treat"})) << message;
    EXPECT_EQ(series[0].conditions, (std::vector<std::string>{"treat"}));
    EXPECT_NEAR(conditionBands(series[0], 0, 0)[1].mean, 5, 1e-12) << "treat's population at tick 10";
}

TEST_F(LabPlotFiles, DamagedOrForeignTablesAreRefusedByName)
{
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        {"seed,tick,bubble,similarity\n1,0,0,0.5\n1,10,0\n", "bubbles.csv line 3 has 3 fields"},
        {"seed,tick,bubble,similarity\n1,0,0,garbage\n", "bubbles.csv line 2: similarity is not a finite number: 'garbage'"},
        {"seed,tick,bubble,similarity\n1,0,0,0.5\n1,0,1,nan\n", "bubbles.csv line 3: similarity is not a finite number: 'nan'"},
        {"seed,tick,bubble,similarity\n1,0,0,inf\n", "similarity is not a finite number: 'inf'"},
        {"seed,tick,bubble,similarity\n1,0,0,-INFINITY\n", "similarity is not a finite number: '-INFINITY'"},
        {"seed,tick,bubble,similarity\n1,0,0,1e999\n", "similarity is not a finite number: '1e999'"},
        {"seed,tick,bubble,similarity\n1,0,9,0.5\n", "not a number in range"},
        {"seed,tick,similarity\n1,0,0.5\n", "has no bubble column"},
        {"seed,tick,bubble,similarity\n", "holds no rows"},
        {"", "is empty"},
    };
    for (const Case &c : cases) {
        std::vector<MetricSeries> series;
        std::string message;
        EXPECT_FALSE(readBubbleSeries(write("bubbles.csv", c.text), &series, &message)) << c.text;
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}

// Two people, twelve activities each, read a record at a time.
std::string peopleRows(const char *condition, int seed, int tick, const std::vector<std::vector<double>> &strengths)
{
    const char *names[] = {"Fishing", "Video Games", "Cooking", "Basketball", "Shopping", "Hiking",
                           "Partying", "Mushrooms", "Reading", "Music", "Woodworking", "Anime"};
    std::string text;
    for (size_t p = 0; p < strengths.size(); p++) {
        for (int a = 0; a < 12; a++) {
            char line[160];
            snprintf(line, sizeof line, "%s,%d,%d,%zu,0,%s,%g\n", condition, seed, tick, p, names[a],
                     strengths[p][a]);
            text += line;
        }
    }
    return text;
}

TEST_F(LabPlotFiles, PeopleStreamedIntoSharesAndFinalStrengths)
{
    std::vector<double> cooking(12, 0.05);
    cooking[2] = 0.5;
    std::vector<double> music(12, 0.05);
    music[9] = 0.5;
    std::vector<double> tied(12, 0.1);  // all equal: the strongest is the first, Fishing
    std::string text = "condition,seed,tick,person,bubble,activity,strength\n";
    text += peopleRows("control", 1, 0, {cooking, music});
    text += peopleRows("control", 1, 10, {cooking, cooking});
    text += peopleRows("control", 2, 0, {music, tied});
    text += peopleRows("control", 2, 10, {music, cooking});
    text += peopleRows("treat", 1, 0, {tied, tied});
    text += peopleRows("treat", 1, 10, {music, music});
    PeopleSummary people;
    std::string message;
    ASSERT_TRUE(readPeopleSummary(write("people.csv", text), &people, &message)) << message;
    const MetricSeries &share = people.share;
    EXPECT_EQ(share.conditions, (std::vector<std::string>{"control", "treat"}));
    EXPECT_EQ(share.ticks, (std::vector<long>{0, 10}));
    // Control at tick 10: Cooking 1 (seed 1) and 0.5 (seed 2).
    EXPECT_DOUBLE_EQ(share.value(0, 2, 1, 0), 1.0);
    EXPECT_DOUBLE_EQ(share.value(0, 2, 1, 1), 0.5);
    EXPECT_NEAR(conditionBands(share, 0, 2)[1].mean, 0.75, 1e-12);
    // Seed 2 at tick 0: Music and, by the tie, Fishing.
    EXPECT_DOUBLE_EQ(share.value(0, 0, 0, 1), 0.5);
    EXPECT_DOUBLE_EQ(share.value(0, 9, 0, 1), 0.5);
    // Treat ran no seed 2.
    EXPECT_TRUE(std::isnan(share.value(1, 0, 0, 1)));
    // Final strengths, the last tick of each seed: seed 2 of control is music and cooking.
    EXPECT_EQ(people.lastTick, 10);
    EXPECT_NEAR(people.finalStrength[0][1][9], (0.5 + 0.05) / 2, 1e-12);
    EXPECT_NEAR(people.finalStrength[1][0][9], 0.5, 1e-12);
    EXPECT_TRUE(std::isnan(people.finalStrength[1][1][0]));

    // A person short of an activity, and a record split up, are refused.
    std::string shortPerson = "condition,seed,tick,person,bubble,activity,strength\n" +
                              peopleRows("control", 1, 0, {cooking});
    shortPerson.erase(shortPerson.rfind("control,1,0,0,0,Anime"));
    EXPECT_FALSE(readPeopleSummary(write("people.csv", shortPerson), &people, &message));
    EXPECT_NE(message.find("lacks Anime"), std::string::npos) << message;
    std::string split = "condition,seed,tick,person,bubble,activity,strength\n" +
                        peopleRows("control", 1, 0, {cooking}) + peopleRows("control", 1, 10, {cooking}) +
                        peopleRows("control", 1, 0, {music});
    EXPECT_FALSE(readPeopleSummary(write("people.csv", split), &people, &message));
    EXPECT_NE(message.find("not together"), std::string::npos) << message;
}

TEST_F(LabPlotFiles, ActivitiesAtTheLastTickAndPicksPerTick)
{
    // Seed 1, Fishing over two bubbles: partakers 5 at the last tick (4 + 1);
    // picks 3 at tick 10 and 4 at tick 20 (none recorded at tick 0): 3.5 a tick.
    // Seed 2 ends at tick 10 with 2 partakers and 6 picks.
    write("activities.csv", "condition,seed,tick,bubble,activity,partakers,avg_strength,picked\n"
                            "c,1,0,0,Fishing,2,0.5,\n"
                            "c,1,0,1,Fishing,1,0.5,\n"
                            "c,1,10,0,Fishing,3,0.5,2\n"
                            "c,1,10,1,Fishing,0,,1\n"
                            "c,1,20,0,Fishing,4,0.5,4\n"
                            "c,1,20,1,Fishing,1,0.5,0\n"
                            "c,2,0,0,Fishing,1,0.5,\n"
                            "c,2,10,0,Fishing,2,0.5,6\n"
                            "c,2,10,0,Anime,7,0.5,1\n");
    ActivityTotals totals;
    std::string message;
    ASSERT_TRUE(readActivityTotals(dir + "/activities.csv", &totals, &message)) << message;
    EXPECT_EQ(totals.seeds, (std::vector<long>{1, 2}));
    EXPECT_EQ(totals.lastTick, 20);
    EXPECT_DOUBLE_EQ(totals.partakers[0][0][0], 5);
    EXPECT_DOUBLE_EQ(totals.picked[0][0][0], 3.5);
    EXPECT_DOUBLE_EQ(totals.partakers[0][1][0], 2);
    EXPECT_DOUBLE_EQ(totals.picked[0][1][0], 6);
    EXPECT_DOUBLE_EQ(totals.partakers[0][1][11], 7);
    EXPECT_DOUBLE_EQ(totals.partakers[0][0][11], 0);
}

TEST_F(LabPlotFiles, InterventionTicksFromConditions)
{
    write("conditions.csv", "condition,peer_factor,interventions\n"
                            "control,0.7-1.3,\n"
                            "move3,0.7-1.3,\"tick=100 move person=3 bubble=2; tick=250 regenerate\"\n");
    std::vector<std::vector<long>> ticks;
    std::string message;
    ASSERT_TRUE(readInterventionTicks(dir + "/conditions.csv", {"move3", "control", "absent"}, &ticks, &message));
    EXPECT_EQ(ticks[0], (std::vector<long>{100, 250}));
    EXPECT_TRUE(ticks[1].empty());
    EXPECT_TRUE(ticks[2].empty());
    ASSERT_TRUE(readInterventionTicks(dir + "/none.csv", {"a"}, &ticks, &message));
    EXPECT_TRUE(ticks[0].empty());
}

TEST(LabPlotPages, ControlsOnEveryPage)
{
    // 21 conditions, the control first: 20 others, seven a page beside it.
    std::vector<std::vector<size_t>> pages = pageSeries(21, {0});
    ASSERT_EQ(pages.size(), 3u);
    for (const std::vector<size_t> &page : pages) {
        EXPECT_EQ(page.front(), 0u);
        EXPECT_LE(page.size(), (size_t)PAGE_CONDITIONS);
    }
    EXPECT_EQ(pages[0], (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(pages[2], (std::vector<size_t>{0, 15, 16, 17, 18, 19, 20}));
    // Two controls of a sweep (series 0 and 5) on each page; without any, pages of eight.
    EXPECT_EQ(pageSeries(10, {0, 5})[0], (std::vector<size_t>{0, 5, 1, 2, 3, 4, 6, 7}));
    EXPECT_EQ(pageSeries(10, {0, 5})[1], (std::vector<size_t>{0, 5, 8, 9}));
    EXPECT_EQ(pageSeries(10, {}), (std::vector<std::vector<size_t>>{{0, 1, 2, 3, 4, 5, 6, 7}, {8, 9}}));
}

TEST(LabPlotLines, MarkersAtTheEndsStayInsideTheFrame)
{
    // A dose figure's markers sit on its first and last ticks: at least 5 % of the drawn width in.
    struct Case {
        std::vector<double> ticks;
        bool padded;
        double first, last;
    };
    for (const Case &c : {Case{{0, 1, 2, 3}, true, -0.18, 3.18}, Case{{0.05, 0.2}, true, 0.041, 0.209},
                          Case{{5}, true, 4.94, 6.06}, Case{{0, 100, 200}, false, 0, 200}}) {
        LinesFigure f{};
        f.ticks = c.ticks;
        f.xPadded = c.padded;
        double first = 0;
        double last = 0;
        lineXRange(f, &first, &last);
        EXPECT_NEAR(first, c.first, 1e-9);
        EXPECT_NEAR(last, c.last, 1e-9);
        if (c.padded) {
            EXPECT_GE((c.ticks.front() - first) / (last - first), 0.05);
            EXPECT_GE((last - c.ticks.back()) / (last - first), 0.05);
        }
    }
}

TEST(LabPlotOptions, SizeInInches)
{
    struct Case {
        const char *text;
        bool ok;
        double width;
        double height;
    } cases[] = {
        {"9x6", true, 9, 6},   {"7X4.5", true, 7, 4.5}, {"3.5x2.5", true, 3.5, 2.5}, {"9", false, 0, 0},
        {"x6", false, 0, 0},   {"9x", false, 0, 0},     {"9x6x2", false, 0, 0},      {"1x6", false, 0, 0},
        {"9x100", false, 0, 0}, {"nanxnan", false, 0, 0}, {"9 x 6", false, 0, 0},
    };
    for (const Case &c : cases) {
        double w = 0;
        double h = 0;
        EXPECT_EQ(parsePlotSize(c.text, &w, &h), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(w, c.width) << c.text;
            EXPECT_DOUBLE_EQ(h, c.height) << c.text;
        }
    }
}

// PLplot gives up (it cannot open its file): the figure's calls end there,
// the caller gets PLplot's reason, nothing of PLplot's reaches the terminal,
// and the process goes on to draw the next figure.
void openMissingFolder(const void *)
{
    plsdev("pngcairo");
    plsfnam("/nonexistent-quorvel-folder/figure.png");
    plinit();
    pladv(0);
    plend();
}

void drawSmallSvg(const void *path)
{
    plsdev("svgcairo");
    plsfnam((const char *)path);
    plinit();
    pladv(0);
    plvpor(0.1, 0.9, 0.1, 0.9);
    plwind(0, 1, 0, 1);
    plbox("bc", 0, 0, "bc", 0, 0);
    plend();
}

TEST(LabPlotFailure, PlplotGivingUpFailsTheFigureNotTheProcess)
{
    std::string message;
    ::testing::internal::CaptureStderr();
    bool drawn = drawWithPlplot(openMissingFolder, nullptr, &message);
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(drawn);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_EQ(printed, "");

    std::string path = ::testing::TempDir() + "quorvel-after-failure-" + std::to_string(getpid()) + ".svg";
    message.clear();
    ASSERT_TRUE(drawWithPlplot(drawSmallSvg, path.c_str(), &message)) << message;
    std::ifstream in(path);
    std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    unlink(path.c_str());
}

}  // namespace
