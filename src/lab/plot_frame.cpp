// What every figure kind draws around its panels: the title, the legend and
// where it goes, and the axes' round steps.
#include "lab/plot_kinds.h"

#include <cmath>

FigureLayout layoutFor(const std::vector<std::string> &names, double bottomRoom)
{
    size_t longest = 12;
    for (const std::string &n : names) {
        longest = std::max(longest, n.size());
    }
    double widthMm = plotPage.widthInches * 25.4;
    double heightMm = plotPage.heightInches * 25.4;
    // A column: the text, a character's gap and the line sample.
    double columnMm = (longest * 0.5 + 4.5) * textHeight();
    FigureLayout l = {0.085, 0, 0.86, bottomRoom, false, 0, 0, 1, (int)names.size(), 1.0};
    double share = columnMm / widthMm + 0.01;
    if (share <= 0.3) {
        share = std::max(share, 0.1);
        l.right = 0.985 - share;
        l.legendLeft = 0.995 - share;
        // Its rows and the note's three within the panels' height.
        double needed = (names.size() + 3) * 1.2 * textHeight();
        l.scale = std::clamp(0.76 * heightMm / needed, 0.45, 1.0);
        return l;
    }
    l.legendBelow = true;
    l.right = 0.965;
    l.columns = std::clamp((int)(0.9 * widthMm / columnMm), 1, std::max((int)names.size(), 1));
    l.rows = ((int)names.size() + l.columns - 1) / l.columns;
    double row = 1.45 * textHeight() / heightMm;
    // At most 30 % of the height, in smaller text if need be.
    l.scale = std::clamp(0.3 / ((l.rows + 1) * row + 0.01), 0.45, 1.0);
    l.legendTop = (l.rows + 1) * row * l.scale + 0.01;
    l.bottom = bottomRoom + l.legendTop;
    return l;
}

// A legend entry's sample at (x, y), millimetres from the legend's top left.
static void drawLegendSample(size_t series, double x, double y, double rowMm, double sampleMm, bool lines, double scale)
{
    PLFLT bx[4] = {x, x + sampleMm, x + sampleMm, x};
    PLFLT by[4] = {y - 0.35 * rowMm, y - 0.35 * rowMm, y + 0.35 * rowMm, y + 0.35 * rowMm};
    if (!lines) {
        plcol0(lineColour(series));
        plfill(4, bx, by);
        return;
    }
    plcol0(bandColour(series));
    plfill(4, bx, by);
    plcol0(lineColour(series));
    setDashes(lineStyle(series));
    setWidth(curveWidth(series));
    PLFLT lx[2] = {x, x + sampleMm};
    PLFLT ly[2] = {y, y};
    plline(2, lx, ly);
    PLFLT mx = x + sampleMm / 2;
    plssym(0, 0.55 * scale);
    plpoin(1, &mx, &y, markerGlyph(series));
    plssym(0, 1.0);
    setDashes(0);
    setWidth(1);
}

// The note's lines under the entries: side by side when the legend is below the panels.
static void drawLegendNote(const char *note, const FigureLayout &layout, double h, double rowMm)
{
    plcol0(1);
    plschr(0, 0.85 * layout.scale);
    std::string text = note;
    double x = 0;
    double y = -(layout.rows + 0.9) * rowMm;
    for (size_t start = 0; start <= text.size();) {
        size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        plptex(x, y, 1, 0, 0, line.c_str());
        if (layout.legendBelow) {
            x += (line.size() * 0.45 + 3) * h;
        } else {
            y -= rowMm;
        }
        start = end + 1;
    }
}

// Drawn by hand rather than with pllegend, whose line samples take only
// PLplot's own dash patterns.
void drawLegend(const std::vector<std::string> &names, const FigureLayout &layout, bool lines, const char *note)
{
    double left = layout.legendBelow ? layout.left : layout.legendLeft;
    double right = layout.legendBelow ? layout.right : 0.99;
    double bottom = layout.legendBelow ? 0.005 : 0.12;
    double top = layout.legendBelow ? layout.legendTop : 0.88;
    plvpor(left, right, bottom, top);
    double widthMm = (right - left) * plotPage.widthInches * 25.4;
    double heightMm = (top - bottom) * plotPage.heightInches * 25.4;
    plwind(0, widthMm, -heightMm, 0);  // millimetres from the top left
    double h = textHeight() * layout.scale;
    plschr(0, layout.scale);
    double rowMm = 1.2 * h;
    double sampleMm = 2.8 * h;
    double columnMm = widthMm / layout.columns;
    for (size_t i = 0; i < names.size(); i++) {
        double x = (int)i / layout.rows * columnMm;
        double y = -((int)i % layout.rows + 0.5) * rowMm;
        drawLegendSample(i, x, y, rowMm, sampleMm, lines, layout.scale);
        plcol0(1);
        plptex(x + sampleMm + h, y, 1, 0, 0, names[i].c_str());
    }
    if (note) {
        drawLegendNote(note, layout, h, rowMm);
    }
    plschr(0, 1.0);
}

void drawTitle(const std::string &title, const std::string &subtitle)
{
    plvpor(0, 1, 0, 1);
    plwind(0, 1, 0, 1);
    plcol0(1);
    plschr(0, 1.25);
    plptex(0.5, 0.965, 1, 0, 0.5, title.c_str());
    plschr(0, 0.9);
    plptex(0.5, 0.925, 1, 0, 0.5, subtitle.c_str());
    plschr(0, 1.0);
}

// No 2.5: PLplot would print 0.25 as 0.3.
double niceStep(double span, double wanted)
{
    double raw = span / std::max(wanted, 1.0);
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    double best = power;
    for (double p : {power / 10, power, power * 10}) {
        for (double m : {1.0, 2.0, 5.0}) {
            if (std::fabs(span / (m * p) - wanted) < std::fabs(span / best - wanted)) {
                best = m * p;
            }
        }
    }
    return best;
}

std::string pageTitle(const std::string &title, size_t page, size_t pages)
{
    return title + " (" + std::to_string(page + 1) + " of " + std::to_string(pages) + ")";
}
