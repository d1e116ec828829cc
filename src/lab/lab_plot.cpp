#include "lab/lab_plot.h"

#include "activity.h"
#include "bubble.h"
#include "lab/lab_runner.h"
#include "person.h"

#include <plplot/plplot.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Table {
    std::vector<std::vector<std::string>> rows;  // header left out
};

bool readCsv(const std::string &path, const char *header, Table *table, std::string *message)
{
    std::ifstream in(path);
    if (!in) {
        *message = "cannot read " + path + ": " + strerror(errno);
        return false;
    }
    std::string line;
    std::string expected(header);
    expected.pop_back();  // the newline
    if (!std::getline(in, line) || line != expected) {
        *message = path + " is not a quorvel-lab table (its first line should be " + expected + ")";
        return false;
    }
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream s(line);
        std::string field;
        while (std::getline(s, field, ',')) {
            fields.push_back(field);
        }
        table->rows.push_back(fields);
    }
    return true;
}

// Linear between the nearest ranks.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    if (values.empty()) {
        return 0;
    }
    double rank = p * (double)(values.size() - 1);
    size_t low = (size_t)rank;
    size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (rank - (double)low);
}

double mean(const std::vector<double> &values)
{
    double sum = 0;
    for (double v : values) {
        sum += v;
    }
    return values.empty() ? 0 : sum / (double)values.size();
}

// Colour map 0: 0 white background, 1 black axes, 2.. the series.
const int SERIES_COLOURS[][3] = {
    {31, 119, 180}, {255, 127, 14}, {44, 160, 44},  {214, 39, 40},  {148, 103, 189}, {140, 86, 75},
    {227, 119, 194}, {127, 127, 127}, {188, 189, 34}, {23, 190, 207}, {57, 59, 121},  {173, 73, 74},
};

void setColours()
{
    plscmap0n(2 + 12 + 12);
    plscol0(0, 255, 255, 255);
    plscol0(1, 0, 0, 0);
    for (int i = 0; i < 12; i++) {
        plscol0(2 + i, SERIES_COLOURS[i][0], SERIES_COLOURS[i][1], SERIES_COLOURS[i][2]);
        plscol0a(14 + i, SERIES_COLOURS[i][0], SERIES_COLOURS[i][1], SERIES_COLOURS[i][2], 0.25);
    }
}

struct Figure {
    std::string base;  // path without extension
};

const struct {
    const char *device;
    const char *extension;
} FORMATS[] = {{"svgcairo", ".svg"}, {"pngcairo", ".png"}};

bool cairoAvailable()
{
    // PLplot fills arrays of ours, up to the count it is given.
    const char *menuTable[128];
    const char *nameTable[128];
    const char **menu = menuTable;
    const char **names = nameTable;
    int count = 128;
    plgDevs(&menu, &names, &count);
    bool svg = false;
    bool png = false;
    for (int i = 0; i < count; i++) {
        svg = svg || strcmp(names[i], "svgcairo") == 0;
        png = png || strcmp(names[i], "pngcairo") == 0;
    }
    return svg && png;
}

// Opens one page of a figure; the file gets its name only when finished.
void beginPage(const char *device, const std::string &temporary)
{
    plsdev(device);
    plsfnam(temporary.c_str());
    plspage(0, 0, 1000, 640, 0, 0);
    setColours();
    plinit();
    pladv(0);
    plschr(0, 0.95);
}

void legend(const std::vector<std::string> &labels, bool boxes)
{
    int n = (int)labels.size();
    std::vector<PLINT> options(n, boxes ? PL_LEGEND_COLOR_BOX : PL_LEGEND_LINE);
    std::vector<PLINT> textColours(n, 1);
    std::vector<const char *> texts(n);
    std::vector<PLINT> colours(n);
    std::vector<PLINT> patterns(n, 0);
    std::vector<PLFLT> scales(n, 0.8);
    std::vector<PLFLT> widths(n, 2.0);
    std::vector<PLINT> styles(n, 1);
    for (int i = 0; i < n; i++) {
        texts[i] = labels[i].c_str();
        colours[i] = 2 + i;
    }
    PLFLT w = 0;
    PLFLT h = 0;
    pllegend(&w, &h, PL_LEGEND_BACKGROUND | PL_LEGEND_BOUNDING_BOX, PL_POSITION_RIGHT | PL_POSITION_OUTSIDE, 0.02, 0.0,
             0.05, 0, 1, 1, 0, 0, n, options.data(), 1.0, 0.8, 2.0, 0.0, textColours.data(), texts.data(),
             colours.data(), patterns.data(), scales.data(), widths.data(), colours.data(), styles.data(),
             widths.data(), NULL, NULL, NULL, NULL);
}

typedef void (*DrawFigure)(const void *data);

bool writeFigure(const std::string &base, DrawFigure draw, const void *data, std::vector<std::string> *written,
                 std::string *message)
{
    for (const auto &format : FORMATS) {
        std::string path = base + format.extension;
        std::string temporary = base + ".tmp-" + std::to_string(getpid()) + format.extension;
        beginPage(format.device, temporary);
        draw(data);
        plend();
        if (rename(temporary.c_str(), path.c_str()) != 0) {
            *message = "cannot write " + path + ": " + strerror(errno);
            unlink(temporary.c_str());
            return false;
        }
        written->push_back(path);
    }
    return true;
}

// ---- group similarity over ticks ----

struct SimilarityData {
    std::vector<double> ticks;
    std::vector<double> mean[BUBBLE_COUNT];
    std::vector<double> low[BUBBLE_COUNT];
    std::vector<double> high[BUBBLE_COUNT];
    int seeds;
};

void drawSimilarity(const void *p)
{
    const SimilarityData &d = *(const SimilarityData *)p;
    plvpor(0.1, 0.8, 0.12, 0.9);
    plwind(d.ticks.front(), std::max(d.ticks.back(), d.ticks.front() + 1), 0, 1);
    plcol0(1);
    plbox("bcnst", 0, 0, "bcnstv", 0, 0);
    pllab("tick", "group similarity",
          ("Group similarity by bubble: mean over " + std::to_string(d.seeds) + " seeds, band 5th-95th percentile")
              .c_str());
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        size_t n = d.ticks.size();
        std::vector<PLFLT> x;
        std::vector<PLFLT> y;
        for (size_t i = 0; i < n; i++) {
            x.push_back(d.ticks[i]);
            y.push_back(d.high[b][i]);
        }
        for (size_t i = n; i-- > 0;) {
            x.push_back(d.ticks[i]);
            y.push_back(d.low[b][i]);
        }
        plcol0(14 + b);
        plfill((PLINT)x.size(), x.data(), y.data());
    }
    plwidth(2);
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        plcol0(2 + b);
        plline((PLINT)d.ticks.size(), d.ticks.data(), d.mean[b].data());
    }
    plwidth(1);
    legend({"bubble 0", "bubble 1", "bubble 2", "bubble 3"}, false);
}

bool similarityData(const Table &t, SimilarityData *d, std::string *message)
{
    std::map<long, std::vector<double>> values[BUBBLE_COUNT];
    std::map<std::string, int> seeds;
    for (const auto &row : t.rows) {
        if (row.size() != 5) {
            *message = "bubbles.csv has a row with " + std::to_string(row.size()) + " fields";
            return false;
        }
        int b = atoi(row[2].c_str());
        if (b < 0 || b >= BUBBLE_COUNT) {
            *message = "bubbles.csv names bubble " + row[2];
            return false;
        }
        values[b][atol(row[1].c_str())].push_back(strtod(row[4].c_str(), NULL));
        seeds[row[0]] = 1;
    }
    if (values[0].empty()) {
        *message = "bubbles.csv holds no rows";
        return false;
    }
    d->seeds = (int)seeds.size();
    for (const auto &[tick, list] : values[0]) {
        d->ticks.push_back((double)tick);
    }
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        for (double tick : d->ticks) {
            const std::vector<double> &v = values[b][(long)tick];
            d->mean[b].push_back(mean(v));
            d->low[b].push_back(percentile(v, 0.05));
            d->high[b].push_back(percentile(v, 0.95));
        }
    }
    return true;
}

// ---- share of people by their strongest activity, and the final strengths ----

struct PeopleData {
    std::vector<double> ticks;
    std::vector<double> share[ACTIVITY_COUNT];  // per tick
    std::vector<double> finalStrengths[ACTIVITY_COUNT];
    double finalTick;
    int seeds;
};

std::vector<std::string> activityNames()
{
    std::vector<std::string> names;
    for (int a = 0; a < ACTIVITY_COUNT; a++) {
        names.push_back(ActivityToString((Activity)a));
    }
    return names;
}

void drawShares(const void *p)
{
    const PeopleData &d = *(const PeopleData *)p;
    double top = 0.05;
    for (int a = 0; a < ACTIVITY_COUNT; a++) {
        for (double v : d.share[a]) {
            top = std::max(top, v);
        }
    }
    plvpor(0.1, 0.78, 0.12, 0.9);
    plwind(d.ticks.front(), std::max(d.ticks.back(), d.ticks.front() + 1), 0, std::min(1.0, top * 1.1));
    plcol0(1);
    plbox("bcnst", 0, 0, "bcnstv", 0, 0);
    pllab("tick", "share of people",
          ("Strongest activity: share of people over " + std::to_string(d.seeds) + " seeds").c_str());
    plwidth(2);
    for (int a = 0; a < ACTIVITY_COUNT; a++) {
        plcol0(2 + a);
        plline((PLINT)d.ticks.size(), d.ticks.data(), d.share[a].data());
    }
    plwidth(1);
    legend(activityNames(), false);
}

void drawFinalStrengths(const void *p)
{
    const PeopleData &d = *(const PeopleData *)p;
    plvpor(0.1, 0.78, 0.12, 0.9);
    plwind(-0.5, (double)ACTIVITY_COUNT - 0.5, 0, 1);
    plcol0(1);
    plbox("bc", 0, 0, "bcnstv", 0, 0);
    pllab("", "strength",
          ("Strengths at tick " + std::to_string((long)d.finalTick) + ": mean of all " +
           std::to_string(d.seeds * PEOPLE_COUNT) + " people, whisker 5th-95th percentile")
              .c_str());
    for (int a = 0; a < ACTIVITY_COUNT; a++) {
        const std::vector<double> &v = d.finalStrengths[a];
        double m = mean(v);
        PLFLT x[4] = {a - 0.35, a + 0.35, a + 0.35, a - 0.35};
        PLFLT y[4] = {0, 0, m, m};
        plcol0(2 + a);
        plfill(4, x, y);
        plcol0(1);
        PLFLT wx[2] = {(PLFLT)a, (PLFLT)a};
        PLFLT wy[2] = {percentile(v, 0.05), percentile(v, 0.95)};
        plline(2, wx, wy);
        PLFLT cx[2] = {a - 0.12, a + 0.12};
        PLFLT lowY[2] = {wy[0], wy[0]};
        PLFLT highY[2] = {wy[1], wy[1]};
        plline(2, cx, lowY);
        plline(2, cx, highY);
    }
    legend(activityNames(), true);
}

bool peopleData(const Table &t, PeopleData *d, std::string *message)
{
    // Rows come twelve to a person, in activity order.
    std::map<long, std::vector<double>> counts;
    std::map<long, int> people;
    std::map<std::string, long> lastTick;
    for (const auto &row : t.rows) {
        if (row.size() != 6) {
            *message = "people.csv has a row with " + std::to_string(row.size()) + " fields";
            return false;
        }
        long tick = atol(row[1].c_str());
        lastTick[row[0]] = std::max(lastTick[row[0]], tick);
    }
    if (t.rows.empty() || t.rows.size() % ACTIVITY_COUNT != 0) {
        *message = "people.csv does not hold twelve rows per person";
        return false;
    }
    d->finalTick = 0;
    for (const auto &[seed, tick] : lastTick) {
        d->finalTick = std::max(d->finalTick, (double)tick);
    }
    for (size_t i = 0; i < t.rows.size(); i += ACTIVITY_COUNT) {
        long tick = atol(t.rows[i][1].c_str());
        std::vector<double> &c = counts[tick];
        c.resize(ACTIVITY_COUNT, 0);
        people[tick]++;
        int strongest = -1;
        double best = 0;
        bool last = tick == lastTick[t.rows[i][0]];
        for (int a = 0; a < ACTIVITY_COUNT; a++) {
            double s = strtod(t.rows[i + a][5].c_str(), NULL);
            if (s > best) {
                best = s;
                strongest = a;
            }
            if (last) {
                d->finalStrengths[a].push_back(s);
            }
        }
        if (strongest >= 0) {
            c[strongest] += 1;
        }
    }
    d->seeds = (int)lastTick.size();
    for (const auto &[tick, c] : counts) {
        d->ticks.push_back((double)tick);
        for (int a = 0; a < ACTIVITY_COUNT; a++) {
            d->share[a].push_back(c[a] / people[tick]);
        }
    }
    return true;
}

}  // namespace

int plotResults(const std::string &dir)
{
    std::string message;
    Table bubbleTable;
    if (!readCsv(dir + "/bubbles.csv", "seed,tick,bubble,population,similarity\n", &bubbleTable, &message)) {
        return report(1, message);
    }
    SimilarityData similarity{};
    if (!similarityData(bubbleTable, &similarity, &message)) {
        return report(1, message);
    }
    PeopleData peopleFigures{};
    bool havePeople = access((dir + "/people.csv").c_str(), F_OK) == 0;
    if (havePeople) {
        Table peopleTable;
        if (!readCsv(dir + "/people.csv", "seed,tick,person,bubble,activity,strength\n", &peopleTable, &message) ||
            !peopleData(peopleTable, &peopleFigures, &message)) {
            return report(1, message);
        }
    }
    if (!cairoAvailable()) {
        return report(1, "PLplot's cairo driver is missing (Debian package plplot-driver-cairo)");
    }

    std::vector<std::string> written;
    if (!writeFigure(dir + "/similarity", drawSimilarity, &similarity, &written, &message)) {
        return report(1, message);
    }
    if (havePeople) {
        if (!writeFigure(dir + "/activity_share", drawShares, &peopleFigures, &written, &message) ||
            !writeFigure(dir + "/final_strengths", drawFinalStrengths, &peopleFigures, &written, &message)) {
            return report(1, message);
        }
    } else {
        report(0, "no people.csv in " + dir +
                      ": the activity-share and final-strength figures need record_people = true");
    }
    for (const std::string &path : written) {
        printf("%s\n", path.c_str());
    }
    return 0;
}
