// Panels of lines over ticks (or a swept value), each with its 95 % band.
#include "lab/plot_kinds.h"

#include <cmath>
#include <map>
#include <set>

namespace {

// The y range over every panel, padded; a flat line gets a band around it.
void yRange(const LinesFigure &f, double *low, double *high)
{
    *low = INFINITY;
    *high = -INFINITY;
    for (const Panel &p : f.panels) {
        for (const Curve &c : p.curves) {
            for (const Band &b : c.bands) {
                if (!std::isnan(b.low)) {
                    *low = std::min(*low, b.low);
                    *high = std::max(*high, b.high);
                }
            }
        }
    }
    if (f.zeroLine) {
        *low = std::min(*low, 0.0);
        *high = std::max(*high, 0.0);
    }
    if (!std::isfinite(*low)) {
        *low = 0;
        *high = 1;
    }
    double span = *high - *low;
    if (span <= 1e-12) {
        double pad = std::max(std::fabs(*high) * 0.1, 0.5);
        *low -= pad;
        *high += pad;
        return;
    }
    *low -= span * 0.06;
    *high += span * 0.06;
}

// Runs of ticks where the band is known, so a missing value breaks the line.
std::vector<std::pair<size_t, size_t>> knownRuns(const std::vector<Band> &bands)
{
    std::vector<std::pair<size_t, size_t>> runs;
    size_t i = 0;
    while (i < bands.size()) {
        while (i < bands.size() && std::isnan(bands[i].mean)) {
            i++;
        }
        size_t start = i;
        while (i < bands.size() && !std::isnan(bands[i].mean)) {
            i++;
        }
        if (i > start) {
            runs.push_back({start, i});
        }
    }
    return runs;
}

// The points of a run [start, end) at each band's `value`, left to right; in
// steps, each value holds until the next tick.
void runPoints(const std::vector<double> &ticks, const std::vector<Band> &bands, double Band::*value, size_t start,
               size_t end, bool steps, std::vector<PLFLT> *x, std::vector<PLFLT> *y)
{
    for (size_t i = start; i < end; i++) {
        if (steps && i > start) {
            x->push_back(ticks[i]);
            y->push_back(bands[i - 1].*value);
        }
        x->push_back(ticks[i]);
        y->push_back(bands[i].*value);
    }
}

void drawCurveBand(const std::vector<double> &ticks, const Curve &c, bool steps)
{
    for (auto [start, end] : knownRuns(c.bands)) {
        std::vector<PLFLT> x;
        std::vector<PLFLT> y;
        runPoints(ticks, c.bands, &Band::high, start, end, steps, &x, &y);
        for (size_t i = end; i-- > start;) {
            x.push_back(ticks[i]);
            y.push_back(c.bands[i].low);
            if (steps && i > start) {
                x.push_back(ticks[i]);
                y.push_back(c.bands[i - 1].low);
            }
        }
        if (x.size() >= 4) {
            // A translucent fill, its edges in the line's own dash pattern: overlapping
            // bands show through each other and stay apart in a grey print.
            plcol0(bandColour(c.series));
            plpsty(0);
            plfill((PLINT)x.size(), x.data(), y.data());
            // Thin edges in the line's colour and style keep overlapping bands apart.
            size_t n = x.size() / 2;
            plcol0(lineColour(c.series));
            setDashes(lineStyle(c.series));
            setWidth(0.5);
            plline((PLINT)n, x.data(), y.data());
            plline((PLINT)n, x.data() + n, y.data() + n);
            setDashes(0);
            setWidth(1);
        }
    }
}

void drawCurveLine(const std::vector<double> &ticks, const Curve &c, double width, bool steps)
{
    plcol0(lineColour(c.series));
    setDashes(lineStyle(c.series));
    setWidth(width);
    for (auto [start, end] : knownRuns(c.bands)) {
        std::vector<PLFLT> x;
        std::vector<PLFLT> y;
        runPoints(ticks, c.bands, &Band::mean, start, end, steps, &x, &y);
        if (x.size() == 1) {
            plpoin(1, x.data(), y.data(), 17);
        } else {
            plline((PLINT)x.size(), x.data(), y.data());
        }
        // About eight markers a line, each series starting a little later so theirs do not sit on each other.
        plssym(0, 0.55);
        size_t every = std::max<size_t>(1, (end - start) / 8);
        for (size_t i = start + (c.series * every / 8) % every; i < end; i += every) {
            PLFLT mx = ticks[i];
            PLFLT my = c.bands[i].mean;
            plpoin(1, &mx, &my, markerGlyph(c.series));
        }
        plssym(0, 1.0);
    }
    setDashes(0);
    setWidth(1);
}

// One marker per tick: in the condition's colour when only one condition
// intervenes then, grey when several do.
std::map<long, int> markerColours(const std::vector<std::pair<long, size_t>> &markers)
{
    std::map<long, std::set<size_t>> byTick;
    for (auto [tick, series] : markers) {
        byTick[tick].insert(series);
    }
    std::map<long, int> colours;
    for (const auto &[tick, series] : byTick) {
        colours[tick] = series.size() == 1 ? lineColour(*series.begin()) : 2;
    }
    return colours;
}

// Where each panel goes and the scales they share.
struct PanelGrid {
    FigureLayout layout;
    int columns;
    int rows;
    double gapX;
    double gapY;
    double panelW;
    double panelH;
    double xFirst;
    double xLast;
    double low;
    double high;
};

PanelGrid panelGrid(const LinesFigure &f)
{
    PanelGrid g;
    g.layout = layoutFor(f.legend, 0.09);
    g.columns = f.columns;
    g.rows = ((int)f.panels.size() + g.columns - 1) / g.columns;
    g.gapX = 0.045;
    g.gapY = f.rowTitles.empty() ? 0.075 : 0.1;
    g.panelW = (g.layout.right - g.layout.left - g.gapX * (g.columns - 1)) / g.columns;
    g.panelH = (g.layout.top - g.layout.bottom - g.gapY * (g.rows - 1)) / g.rows;
    yRange(f, &g.low, &g.high);
    lineXRange(f, &g.xFirst, &g.xLast);
    return g;
}

void drawInterventionMarkers(const Panel &panel, const PanelGrid &g)
{
    for (const auto &[tick, colour] : markerColours(panel.markers)) {
        if (tick < g.xFirst || tick > g.xLast) {
            continue;
        }
        plcol0(colour);
        PLINT mark = (PLINT)std::lround(600 * dpiScale());
        PLINT space = (PLINT)std::lround(900 * dpiScale());
        plstyl(1, &mark, &space);
        setWidth(1.4);
        PLFLT mx[2] = {(PLFLT)tick, (PLFLT)tick};
        PLFLT my[2] = {g.low, g.high};
        plline(2, mx, my);
        setDashes(0);
        setWidth(1);
    }
}

// A tick at each of f.ticks, named by f.xTickLabels under the bottom row.
void drawXTickLabels(const LinesFigure &f, const PanelGrid &g, bool bottomRow)
{
    double length = 0.02 * (g.high - g.low);
    for (size_t i = 0; i < f.ticks.size() && i < f.xTickLabels.size(); i++) {
        PLFLT tx[2] = {f.ticks[i], f.ticks[i]};
        PLFLT bottom[2] = {g.low, g.low + length};
        PLFLT top[2] = {g.high, g.high - length};
        plline(2, tx, bottom);
        plline(2, tx, top);
        if (bottomRow) {
            plmtex("b", 1.6, (f.ticks[i] - g.xFirst) / (g.xLast - g.xFirst), 0.5, f.xTickLabels[i].c_str());
        }
    }
}

// The panel's box, its title, and the axes' labels on the outer panels.
void drawPanelAxes(const LinesFigure &f, size_t i, const PanelGrid &g)
{
    int row = (int)i / g.columns;
    int column = (int)i % g.columns;
    plcol0(1);
    bool bottomRow = row == g.rows - 1 || (int)i + g.columns >= (int)f.panels.size();
    // Labels about 14 mm apart on x and 8 mm on y, however large the panel.
    double widthMm = g.panelW * plotPage.widthInches * 25.4;
    double heightMm = g.panelH * plotPage.heightInches * 25.4;
    double xStep = std::max(f.xStepAtLeast, niceStep(g.xLast - g.xFirst, std::max(2.0, widthMm / 14)));
    double yStep = niceStep(g.high - g.low, std::max(3.0, heightMm / 8));
    if (f.xTickLabels.empty()) {
        plbox(bottomRow ? "bcnst" : "bcst", xStep, 2, column == 0 ? "bcnstv" : "bcst", yStep, 2);
    } else {
        plbox("bc", 0, 0, column == 0 ? "bcnstv" : "bcst", yStep, 2);
        drawXTickLabels(f, g, bottomRow);
    }
    plmtex("t", 0.8, 0.5, 0.5, f.panels[i].title.c_str());
    if (bottomRow) {
        plmtex("b", 3.0, 0.5, 0.5, f.xLabel.c_str());
    }
    if (column == 0 && (size_t)row < f.rowTitles.size()) {
        plmtex("t", 2.2, 0, 0, f.rowTitles[(size_t)row].c_str());
    }
    if (column == 0 && f.rowTitles.empty()) {
        plmtex("l", 4.6, 0.5, 0.5, f.yLabel.c_str());
    }
}

void drawPanel(const LinesFigure &f, size_t i, const PanelGrid &g)
{
    const Panel &panel = f.panels[i];
    int row = (int)i / g.columns;
    int column = (int)i % g.columns;
    double x0 = g.layout.left + column * (g.panelW + g.gapX);
    double y1 = g.layout.top - row * (g.panelH + g.gapY);
    plvpor(x0, x0 + g.panelW, y1 - g.panelH, y1);
    plwind(g.xFirst, g.xLast, g.low, g.high);
    for (const Curve &c : panel.curves) {
        drawCurveBand(f.ticks, c, f.steps);
    }
    if (f.zeroLine) {
        plcol0(2);
        PLFLT zx[2] = {g.xFirst, g.xLast};
        PLFLT zy[2] = {0, 0};
        plline(2, zx, zy);
    }
    drawInterventionMarkers(panel, g);
    for (const Curve &c : panel.curves) {
        drawCurveLine(f.ticks, c, curveWidth(c.series), f.steps);
    }
    drawPanelAxes(f, i, g);
}

void drawLines(const void *p)
{
    const LinesFigure &f = *(const LinesFigure *)p;
    drawTitle(f.title, f.subtitle);
    PanelGrid g = panelGrid(f);
    for (size_t i = 0; i < f.panels.size(); i++) {
        drawPanel(f, i, g);
    }
    if (!f.rowTitles.empty()) {
        // Once, along the whole grid's height.
        plvpor(g.layout.left, g.layout.right, g.layout.bottom, g.layout.top);
        plcol0(1);
        plmtex("l", 4.6, 0.5, 0.5, f.yLabel.c_str());
    }
    std::string note = f.cut ? "shaded: 95 % CI,\ncut to possible values" : "shaded: 95 % CI";
    if (f.markers) {
        note += "\ndotted: intervention";
    }
    drawLegend(f.legend, g.layout, true, note.c_str());
}

}  // namespace

void lineXRange(const LinesFigure &f, double *first, double *last)
{
    *first = f.ticks.front();
    // One tick: a unit's width around it; swept values under 1 apart keep their own span.
    *last = f.ticks.back() > *first ? f.ticks.back() : *first + 1;
    if (f.xPadded) {
        // As much as a marker's width at the figure's smallest, however few the ticks.
        double pad = 0.06 * (*last - *first);
        *first -= pad;
        *last += pad;
    }
}

bool writeLinePages(const std::string &base, const LinesFigure &f, std::vector<std::string> *written,
                    std::string *message)
{
    auto keep = [](LinesFigure *g, const std::vector<size_t> &series) {
        auto place = [&](size_t s) { return (size_t)(std::find(series.begin(), series.end(), s) - series.begin()); };
        for (Panel &panel : g->panels) {
            std::vector<Curve> curves;
            for (size_t i = 0; i < series.size(); i++) {
                for (Curve c : panel.curves) {
                    if (c.series == series[i]) {
                        c.series = i;
                        curves.push_back(c);
                    }
                }
            }
            panel.curves = curves;
            std::vector<std::pair<long, size_t>> markers;
            for (auto [tick, s] : panel.markers) {
                if (place(s) < series.size()) {
                    markers.push_back({tick, place(s)});
                }
            }
            panel.markers = markers;
        }
    };
    return writePages(base, f, drawLines, keep, written, message);
}
