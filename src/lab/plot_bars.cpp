// Grouped bars with whiskers: a group per category (an activity), a bar per
// condition, a panel per quantity.
#include "lab/plot_kinds.h"

#include <cmath>

namespace {

// From 0 to the highest whisker, padded.
void barRange(const BarPanel &panel, double *low, double *high)
{
    *low = 0;
    *high = 0;
    // Only bars with a known mean count; a NaN mean marks a category no seed reached. The low end
    // stays 0, so bars rise from the axis.
    for (const auto &series : panel.bars) {
        for (const Band &b : series) {
            if (!std::isnan(b.mean)) {
                *high = std::max(*high, b.high);
            }
        }
    }
    // With no bar, or every whisker at 0, the range would be empty, so [0, 1] keeps plwind's
    // window valid; the top is then padded by 6 %, e.g. 10 becomes 10.6.
    if (*high - *low <= 0) {
        *high = *low + 1;
    }
    *high += (*high - *low) * 0.06;
    if (*low < 0) {
        *low -= (*high - *low) * 0.06;
    }
}

// Category a is centred on x = a, and its 0.8 wide group is split among the series: with 3 series
// each bar is about 0.267 wide, and series 1 of category 2 spans about 1.867 to 2.133. Every
// series needs at least `categories` bands.
void drawBarGroups(const BarPanel &panel, int categories)
{
    size_t n = panel.bars.size();
    double groupWidth = 0.8;
    double barWidth = groupWidth / (double)std::max<size_t>(n, 1);
    for (size_t s = 0; s < n; s++) {
        for (int a = 0; a < categories; a++) {
            const Band &b = panel.bars[s][a];
            if (std::isnan(b.mean)) {
                continue;
            }
            double x0 = a - groupWidth / 2 + s * barWidth;
            PLFLT bx[4] = {x0, x0 + barWidth, x0 + barWidth, x0};
            PLFLT by[4] = {0, 0, b.mean, b.mean};
            plcol0(lineColour(s));
            plfill(4, bx, by);
            plcol0(1);
            PLFLT mid[2] = {x0 + barWidth / 2, x0 + barWidth / 2};
            PLFLT wy[2] = {std::max(b.low, 0.0), b.high};  // counts and strengths: never below 0
            plline(2, mid, wy);
        }
    }
}

// Panels stack down from layout.top, panel r starting at top − r·(panelH + gapY); the x window
// from −0.5 to categories − 0.5 keeps every group clear of the frame.
void drawBarPanel(const BarsFigure &f, int r, const FigureLayout &layout, double panelH, double gapY)
{
    const BarPanel &panel = f.panels[r];
    int categories = (int)f.categories.size();
    double low, high;
    barRange(panel, &low, &high);
    double y1 = layout.top - r * (panelH + gapY);
    plvpor(layout.left, layout.right, y1 - panelH, y1);
    plwind(-0.5, categories - 0.5, low, high);
    drawBarGroups(panel, categories);
    plcol0(1);
    // The x axis gets only its frame; its ticks are drawn by hand at each category, 1.5 % of the
    // height tall, and the names go under the last panel alone, upright.
    plbox("bc", 0, 0, "bcnstv", 0, 0);
    plmtex("l", 4.6, 0.5, 0.5, panel.yLabel.c_str());
    for (int a = 0; a < categories; a++) {
        PLFLT tx[2] = {(PLFLT)a, (PLFLT)a};
        PLFLT ty[2] = {low, low + (high - low) * 0.015};
        plline(2, tx, ty);
    }
    if (r == (int)f.panels.size() - 1) {
        for (int a = 0; a < categories; a++) {
            plmtex("bv", 0.6, (a + 0.5) / categories, 1.0, f.categories[a].c_str());
        }
    }
}

void drawBars(const void *p)
{
    const BarsFigure &f = *(const BarsFigure *)p;
    drawTitle(f.title, f.subtitle);
    FigureLayout layout = layoutFor(f.legend, 0.2);  // room for the activity names
    double gapY = 0.06;
    int rows = (int)f.panels.size();
    // Rows share the height left after the gaps: with 0.7 of height and 2 rows, each panel is 0.32
    // tall.
    double panelH = (layout.top - layout.bottom - gapY * (rows - 1)) / rows;
    for (int r = 0; r < rows; r++) {
        drawBarPanel(f, r, layout, panelH, gapY);
    }
    drawLegend(f.legend, layout, false, "whiskers: 95 % CI, cut at 0");
}

}  // namespace

bool writeBarPages(const std::string &base, const BarsFigure &f, std::vector<std::string> *written,
                   std::string *message)
{
    // Cuts each panel down to the given series, in the given order; every index must be below the
    // panel's series count.
    auto keep = [](BarsFigure *g, const std::vector<size_t> &series) {
        for (BarPanel &panel : g->panels) {
            std::vector<std::vector<Band>> bars;
            for (size_t s : series) {
                bars.push_back(panel.bars[s]);
            }
            panel.bars = bars;
        }
    };
    return writePages(base, f, drawBars, keep, written, message);
}
