// The kinds of figure plot draws: panels of lines with confidence bands over
// ticks (or a swept value), and grouped bars with whiskers; each with its
// legend, split into pages when it has more series than a legend tells apart.
#ifndef QUORVEL_LAB_PLOT_KINDS_H
#define QUORVEL_LAB_PLOT_KINDS_H

#include "lab/plot_data.h"
#include "lab/plot_page.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// ---- lines with bands ----

struct Curve {
    std::vector<Band> bands;  // per tick
    size_t series;            // colour and line style
};

struct Panel {
    std::string title;
    std::vector<Curve> curves;
    std::vector<std::pair<long, size_t>> markers;  // intervention tick, series
};

struct LinesFigure {
    std::string title;
    std::string subtitle;
    std::string xLabel;
    std::string yLabel;
    std::vector<double> ticks;
    std::vector<Panel> panels;
    int columns;
    std::vector<std::string> legend;  // names by series
    bool zeroLine;                    // differences: a line at 0
    bool markers;
    bool cut;                         // bands cut to the quantity's range
    bool steps = false;               // a count: each record holds until the next
    double xStepAtLeast = 0;          // places in a list: whole steps only
    std::vector<std::string> rowTitles;    // a heading over each row of panels (a sweep's points), the y label once
    std::vector<std::string> xTickLabels;  // one per tick, drawn at it instead of numbers (a sweep's bands)
    bool xPadded = false;                  // a marker at each tick: room at both ends so none is cut
    std::vector<size_t> everyPage;    // series drawn on every page (the controls), the others split
};

// The x range drawn: the first to the last tick, padded when f.xPadded.
void lineXRange(const LinesFigure &f, double *first, double *last);

// BASE.svg and BASE.png, or BASE_1, BASE_2, ... with more series than a page holds.
bool writeLinePages(const std::string &base, const LinesFigure &f, std::vector<std::string> *written,
                    std::string *message);

// ---- grouped bars with whiskers, one group per category ----

struct BarPanel {
    std::string yLabel;
    std::vector<std::vector<Band>> bars;  // [series][category]
};

struct BarsFigure {
    std::string title;
    std::string subtitle;
    std::vector<std::string> categories;
    std::vector<BarPanel> panels;
    std::vector<std::string> legend;
    std::vector<size_t> everyPage;
};

bool writeBarPages(const std::string &base, const BarsFigure &f, std::vector<std::string> *written,
                   std::string *message);

// ---- what both kinds share ----

// Where the panels and the legend go: the legend right of the panels, or
// under them in columns when its names are long (a sweep's points).
struct FigureLayout {
    double left;
    double right;
    double top;
    double bottom;
    bool legendBelow;
    double legendLeft;  // right of the panels: its left edge
    double legendTop;   // under the panels: its top edge
    int columns;
    int rows;
    double scale;  // of the legend's text, when many conditions must fit
};

FigureLayout layoutFor(const std::vector<std::string> &names, double bottomRoom);
// Series i is legend entry i; `lines`: a line sample, otherwise a filled box.
void drawLegend(const std::vector<std::string> &names, const FigureLayout &layout, bool lines, const char *note);
void drawTitle(const std::string &title, const std::string &subtitle);
// The round step (1, 2 or 5 times a power of ten) whose number of intervals
// over the span comes nearest the wanted number.
double niceStep(double span, double wanted);

// More series than a legend can show apart go on pages of eight, each its own figure.
const size_t PAGE_CONDITIONS = 8;

std::string pageTitle(const std::string &title, size_t page, size_t pages);

// The series of each page: those of `everyPage` first on every page (up to
// all but one place), the others in their order filling the rest.
inline std::vector<std::vector<size_t>> pageSeries(size_t count, const std::vector<size_t> &everyPage)
{
    std::vector<size_t> always, others;
    for (size_t s = 0; s < count; s++) {
        bool every = std::find(everyPage.begin(), everyPage.end(), s) != everyPage.end();
        (every && always.size() + 1 < PAGE_CONDITIONS ? always : others).push_back(s);
    }
    size_t room = PAGE_CONDITIONS - always.size();
    std::vector<std::vector<size_t>> pages;
    for (size_t first = 0; first < others.size(); first += room) {
        pages.push_back(always);
        pages.back().insert(pages.back().end(), others.begin() + (long)first,
                            others.begin() + (long)std::min(others.size(), first + room));
    }
    return pages;
}

// `keep(&page, series)` leaves a page those series, numbered from 0 in that order.
// The series of f.everyPage come first on every page; the others fill the rest.
template <typename Figure, typename Keep>
bool writePages(const std::string &base, const Figure &f, DrawFigure draw, Keep keep, std::vector<std::string> *written,
                std::string *message)
{
    size_t count = f.legend.size();
    if (count <= PAGE_CONDITIONS) {
        return writeFigure(base, draw, &f, written, message);
    }
    std::vector<std::vector<size_t>> split = pageSeries(count, f.everyPage);
    size_t pages = split.size();
    for (size_t page = 0; page < pages; page++) {
        const std::vector<size_t> &series = split[page];
        Figure g = f;
        g.title = pageTitle(f.title, page, pages);
        g.legend.clear();
        for (size_t s : series) {
            g.legend.push_back(f.legend[s]);
        }
        keep(&g, series);
        if (!writeFigure(base + "_" + std::to_string(page + 1), draw, &g, written, message)) {
            return false;
        }
    }
    return true;
}

#endif
