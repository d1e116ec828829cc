#include "lab/lab_plot.h"

#include "lab/analyze.h"

#include "bubble.h"
#include "person.h"
#include "lab/atomic_file.h"
#include "lab/figure_files.h"
#include "lab/lab_runner.h"
#include "lab/plot_data.h"
#include "lab/table_file.h"
#include "lab/untrusted.h"

#include <plplot/plplot.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Okabe and Ito's palette, distinguishable with the common colour-vision
// deficiencies; yellow comes last as it is faint on white.
const int PALETTE[][3] = {
    {0, 114, 178}, {213, 94, 0}, {0, 158, 115}, {204, 121, 167}, {230, 159, 0}, {86, 180, 233}, {0, 0, 0}, {240, 228, 66},
};
const int PALETTE_SIZE = 8;
// Colour map 0: 0 white, 1 black, 2 grey, then each series' line and its band.
const int FIRST_SERIES = 3;
const double BAND_ALPHA = 0.18;  // light: where bands overlap, both still show through

int lineColour(size_t i) { return FIRST_SERIES + 2 * (int)(i % PALETTE_SIZE); }
int bandColour(size_t i) { return lineColour(i) + 1; }
// Eight dash patterns (marks and spaces in micrometres at 150 dpi), shifted
// past the palette so no two of the first 64 series look alike.
const struct {
    int count;
    PLINT marks[3];
    PLINT spaces[3];
} DASHES[] = {
    {0, {0}, {0}},
    {1, {3500}, {1800}},
    {2, {3500, 700}, {1300, 1300}},
    {1, {7000}, {2200}},
    {3, {3500, 700, 700}, {1300, 1300, 1300}},
    {1, {1600}, {1300}},
    {2, {7000, 2000}, {1600, 1600}},
    {1, {800}, {1600}},
};
int lineStyle(size_t i) { return (int)((i + i / PALETTE_SIZE) % 8); }
// A marker glyph per series (PLplot's: circle, square, triangle, cross, plus, star, ...), a third way to tell
// lines apart besides colour and dash.
int markerGlyph(size_t i)
{
    const int glyphs[] = {4, 6, 7, 5, 2, 3, 12, 11};
    return glyphs[i % 8];
}
void setColours()
{
    plscmap0n(FIRST_SERIES + 2 * PALETTE_SIZE);
    plscol0(0, 255, 255, 255);
    plscol0(1, 0, 0, 0);
    plscol0(2, 120, 120, 120);
    for (int i = 0; i < PALETTE_SIZE; i++) {
        plscol0(lineColour(i), PALETTE[i][0], PALETTE[i][1], PALETTE[i][2]);
        plscol0a(bandColour(i), PALETTE[i][0], PALETTE[i][1], PALETTE[i][2], BAND_ALPHA);
    }
}

// ---- failures: one line and status 1, never PLplot's own exit ----

std::string drawing;                   // the figure being drawn, for the message
std::string abortMessage;
int savedStderr = -1;  // the terminal's, while PLplot's own messages go nowhere
int savedStdin = -1;

int exitOnPlotFailure(const char *message)
{
    std::string line = "quorvel-lab: cannot draw " + (drawing.empty() ? std::string("a figure") : drawing) + ": " +
                       (message && *message ? message : "PLplot failed") + "\n";
    fflush(stderr);
    ssize_t ignored = write(savedStderr >= 0 ? savedStderr : STDERR_FILENO, line.data(), line.size());
    (void)ignored;
    _exit(1);
}

void noteAbort(const char *message)
{
    if (abortMessage.empty()) {
        abortMessage = message && *message ? message : "PLplot failed";
    }
}

// ---- page geometry ----

struct Page {
    double widthInches;
    double heightInches;
    int dpi;
};

Page page;

// Text height in millimetres on the page, scaled to the figure's size.
double textHeight() { return std::clamp(std::min(page.widthInches, page.heightInches * 1.5) * 0.42, 2.0, 6.0); }
// PLplot's cairo driver draws text and line widths in its own fixed units
// rather than at the page's resolution: sizes are set at 150 dpi and scaled.
double dpiScale() { return page.dpi / 150.0; }
void setWidth(double width) { plwidth(width * dpiScale()); }
// Later curves a little thinner, so where conditions coincide (before an
// intervention) the earlier one still shows around the later one.
double curveWidth(size_t series) { return std::max(1.8, 3.2 - 0.5 * (double)series); }

void setDashes(int style)
{
    PLINT marks[3];
    PLINT spaces[3];
    for (int k = 0; k < DASHES[style].count; k++) {
        marks[k] = (PLINT)std::lround(DASHES[style].marks[k] * dpiScale());
        spaces[k] = (PLINT)std::lround(DASHES[style].spaces[k] * dpiScale());
    }
    plstyl(DASHES[style].count, marks, spaces);
}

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

void beginPage(const char *device, FILE *stream)
{
    plsdev(device);
    plsfile(stream);
    plspage(page.dpi, page.dpi, (int)std::lround(page.widthInches * page.dpi),
            (int)std::lround(page.heightInches * page.dpi), 0, 0);
    setColours();
    plinit();
    pladv(0);
    plschr(textHeight() * dpiScale(), 1.0);
    setWidth(1);
}

typedef void (*DrawFigure)(const void *data);

// Draws one figure as SVG and PNG; each file is written whole or not at all,
// and only over a figure of plot's own.
bool writeFigure(const std::string &base, DrawFigure draw, const void *data, std::vector<std::string> *written,
                 std::string *message)
{
    size_t slash = base.rfind('/');
    std::string out = base.substr(0, slash);
    for (const auto &format : FORMATS) {
        std::string file = base.substr(slash + 1) + format.extension;
        std::string path = base + format.extension;
        if (!checkFiguresOurs(out, {file}, message)) {
            return false;
        }
        FILE *stream = NULL;
        FigureStream *figure = openFigureStream(out, file, &stream, message);
        if (figure == NULL) {
            return false;
        }
        abortMessage.clear();
        quietPlplotBegin(path);
        beginPage(format.device, stream);
        draw(data);
        plend();  // closes the stream; the file waits for finishFigure
        quietPlplotEnd();
        if (!abortMessage.empty()) {
            *message = "cannot draw " + shownName(path) + ": " + abortMessage;
        }
        if (!finishFigure(figure, abortMessage.empty(), message)) {
            return false;
        }
        written->push_back(path);
    }
    return true;
}

// The folder must exist (or be made, one level) and take a new file, before
// PLplot is asked to write there.
bool checkOutFolder(const std::string &out, std::string *message)
{
    struct stat info;
    if (stat(out.c_str(), &info) != 0) {
        if (errno != ENOENT || mkdir(out.c_str(), 0777) != 0) {
            *message = "cannot write figures into " + shownName(out) + ": " + strerror(errno) + "; choose another folder with --out";
            return false;
        }
    } else if (!S_ISDIR(info.st_mode)) {
        *message = "cannot write figures into " + shownName(out) + ": it is not a folder; choose another with --out";
        return false;
    }
    std::string probe = out + "/.plot-probe-" + std::to_string(getpid());
    FILE *f = fopen(probe.c_str(), "w");
    if (!f) {
        *message = "cannot write figures into " + shownName(out) + ": " + strerror(errno) + "; choose another folder with --out";
        return false;
    }
    fclose(f);
    unlink(probe.c_str());
    return true;
}

// ---- panels of lines with bands ----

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
};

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

void drawCurveBand(const std::vector<double> &ticks, const Curve &c, bool steps)
{
    for (auto [start, end] : knownRuns(c.bands)) {
        std::vector<PLFLT> x;
        std::vector<PLFLT> y;
        for (size_t i = start; i < end; i++) {
            if (steps && i > start) {
                x.push_back(ticks[i]);
                y.push_back(c.bands[i - 1].high);
            }
            x.push_back(ticks[i]);
            y.push_back(c.bands[i].high);
        }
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
        for (size_t i = start; i < end; i++) {
            if (steps && i > start) {
                x.push_back(ticks[i]);
                y.push_back(c.bands[i - 1].mean);
            }
            x.push_back(ticks[i]);
            y.push_back(c.bands[i].mean);
        }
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

// Where the panels and the legend go: the legend right of the panels, or
// under them in columns when its names are long (a sweep's points).
struct Layout {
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

Layout layoutFor(const std::vector<std::string> &names, double bottomRoom)
{
    size_t longest = 12;
    for (const std::string &n : names) {
        longest = std::max(longest, n.size());
    }
    double widthMm = page.widthInches * 25.4;
    double heightMm = page.heightInches * 25.4;
    // A column: the text, a character's gap and the line sample.
    double columnMm = (longest * 0.5 + 4.5) * textHeight();
    Layout l = {0.085, 0, 0.86, bottomRoom, false, 0, 0, 1, (int)names.size(), 1.0};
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

// Drawn by hand rather than with pllegend, whose line samples take only
// PLplot's own dash patterns.
void drawLegend(const std::vector<std::string> &names, const Layout &layout, const std::vector<size_t> &series,
                bool lines, const char *note)
{
    double left = layout.legendBelow ? layout.left : layout.legendLeft;
    double right = layout.legendBelow ? layout.right : 0.99;
    double bottom = layout.legendBelow ? 0.005 : 0.12;
    double top = layout.legendBelow ? layout.legendTop : 0.88;
    plvpor(left, right, bottom, top);
    double widthMm = (right - left) * page.widthInches * 25.4;
    double heightMm = (top - bottom) * page.heightInches * 25.4;
    plwind(0, widthMm, -heightMm, 0);  // millimetres from the top left
    double h = textHeight() * layout.scale;
    plschr(0, layout.scale);
    double rowMm = 1.2 * h;
    double sampleMm = 2.8 * h;
    double columnMm = widthMm / layout.columns;
    for (size_t i = 0; i < names.size(); i++) {
        int column = (int)i / layout.rows;
        int row = (int)i % layout.rows;
        double x = column * columnMm;
        double y = -(row + 0.5) * rowMm;
        if (lines) {
            PLFLT bx[4] = {x, x + sampleMm, x + sampleMm, x};
            PLFLT by[4] = {y - 0.35 * rowMm, y - 0.35 * rowMm, y + 0.35 * rowMm, y + 0.35 * rowMm};
            plcol0(bandColour(series[i]));
            plfill(4, bx, by);
            plcol0(lineColour(series[i]));
            setDashes(lineStyle(series[i]));
            setWidth(curveWidth(series[i]));
            PLFLT lx[2] = {x, x + sampleMm};
            PLFLT ly[2] = {y, y};
            plline(2, lx, ly);
            PLFLT mx = x + sampleMm / 2;
            plssym(0, 0.55 * layout.scale);
            plpoin(1, &mx, &y, markerGlyph(series[i]));
            plssym(0, 1.0);
            setDashes(0);
            setWidth(1);
        } else {
            PLFLT bx[4] = {x, x + sampleMm, x + sampleMm, x};
            PLFLT by[4] = {y - 0.35 * rowMm, y - 0.35 * rowMm, y + 0.35 * rowMm, y + 0.35 * rowMm};
            plcol0(lineColour(series[i]));
            plfill(4, bx, by);
        }
        plcol0(1);
        plptex(x + sampleMm + h, y, 1, 0, 0, names[i].c_str());
    }
    if (note) {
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
                x += (line.size() * 0.45 + 3) * h;  // the note's lines side by side
            } else {
                y -= rowMm;
            }
            start = end + 1;
        }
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

// The round step (1, 2 or 5 times a power of ten) whose number of intervals
// over the span comes nearest the wanted number. No 2.5: PLplot would print
// 0.25 as 0.3.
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

void drawLines(const void *p)
{
    const LinesFigure &f = *(const LinesFigure *)p;
    drawTitle(f.title, f.subtitle);
    Layout layout = layoutFor(f.legend, 0.09);
    double left = layout.left;
    double right = layout.right;
    double top = layout.top;
    double bottom = layout.bottom;
    int columns = f.columns;
    int rows = ((int)f.panels.size() + columns - 1) / columns;
    double gapX = 0.045;
    double gapY = 0.075;
    double panelW = (right - left - gapX * (columns - 1)) / columns;
    double panelH = (top - bottom - gapY * (rows - 1)) / rows;
    double low, high;
    yRange(f, &low, &high);
    double xFirst = f.ticks.front();
    double xLast = std::max(f.ticks.back(), xFirst + 1);
    for (size_t i = 0; i < f.panels.size(); i++) {
        const Panel &panel = f.panels[i];
        int row = (int)i / columns;
        int column = (int)i % columns;
        double x0 = left + column * (panelW + gapX);
        double y1 = top - row * (panelH + gapY);
        plvpor(x0, x0 + panelW, y1 - panelH, y1);
        plwind(xFirst, xLast, low, high);
        for (const Curve &c : panel.curves) {
            drawCurveBand(f.ticks, c, f.steps);
        }
        if (f.zeroLine) {
            plcol0(2);
            PLFLT zx[2] = {xFirst, xLast};
            PLFLT zy[2] = {0, 0};
            plline(2, zx, zy);
        }
        for (const auto &[tick, colour] : markerColours(panel.markers)) {
            if (tick < xFirst || tick > xLast) {
                continue;
            }
            plcol0(colour);
            PLINT mark = (PLINT)std::lround(600 * dpiScale());
            PLINT space = (PLINT)std::lround(900 * dpiScale());
            plstyl(1, &mark, &space);
            setWidth(1.4);
            PLFLT mx[2] = {(PLFLT)tick, (PLFLT)tick};
            PLFLT my[2] = {low, high};
            plline(2, mx, my);
            setDashes(0);
            setWidth(1);
        }
        for (const Curve &c : panel.curves) {
            drawCurveLine(f.ticks, c, curveWidth(c.series), f.steps);
        }
        plcol0(1);
        bool bottomRow = row == rows - 1 || (int)i + columns >= (int)f.panels.size();
        // Labels about 14 mm apart on x and 8 mm on y, however large the panel.
        double widthMm = panelW * page.widthInches * 25.4;
        double heightMm = panelH * page.heightInches * 25.4;
        double xStep = std::max(f.xStepAtLeast, niceStep(xLast - xFirst, std::max(2.0, widthMm / 14)));
        double yStep = niceStep(high - low, std::max(3.0, heightMm / 8));
        plbox(bottomRow ? "bcnst" : "bcst", xStep, 2, column == 0 ? "bcnstv" : "bcst", yStep, 2);
        plmtex("t", 0.8, 0.5, 0.5, panel.title.c_str());
        if (bottomRow) {
            plmtex("b", 3.0, 0.5, 0.5, f.xLabel.c_str());
        }
        if (column == 0) {
            plmtex("l", 4.6, 0.5, 0.5, f.yLabel.c_str());
        }
    }
    std::vector<size_t> series;
    for (size_t i = 0; i < f.legend.size(); i++) {
        series.push_back(i);
    }
    std::string note = f.cut ? "shaded: 95 % CI,\ncut to possible values" : "shaded: 95 % CI";
    if (f.markers) {
        note += "\ndotted: intervention";
    }
    drawLegend(f.legend, layout, series, true, note.c_str());
}

// ---- grouped bars with whiskers, one group per activity ----

struct BarPanel {
    std::string yLabel;
    std::vector<std::vector<Band>> bars;  // [series][activity]
};

struct BarsFigure {
    std::string title;
    std::string subtitle;
    std::vector<std::string> categories;
    std::vector<BarPanel> panels;
    std::vector<std::string> legend;
};

void drawBars(const void *p)
{
    const BarsFigure &f = *(const BarsFigure *)p;
    drawTitle(f.title, f.subtitle);
    Layout layout = layoutFor(f.legend, 0.2);  // room for the activity names
    double left = layout.left;
    double right = layout.right;
    double top = layout.top;
    double bottom = layout.bottom;
    double gapY = 0.06;
    int rows = (int)f.panels.size();
    double panelH = (top - bottom - gapY * (rows - 1)) / rows;
    int categories = (int)f.categories.size();
    for (int r = 0; r < rows; r++) {
        const BarPanel &panel = f.panels[r];
        double low = 0;
        double high = 0;
        for (const auto &series : panel.bars) {
            for (const Band &b : series) {
                if (!std::isnan(b.mean)) {
                    high = std::max(high, b.high);
                }
            }
        }
        if (high - low <= 0) {
            high = low + 1;
        }
        high += (high - low) * 0.06;
        if (low < 0) {
            low -= (high - low) * 0.06;
        }
        double y1 = top - r * (panelH + gapY);
        plvpor(left, right, y1 - panelH, y1);
        plwind(-0.5, categories - 0.5, low, high);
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
        plcol0(1);
        plbox("bc", 0, 0, "bcnstv", 0, 0);
        plmtex("l", 4.6, 0.5, 0.5, panel.yLabel.c_str());
        for (int a = 0; a < categories; a++) {
            PLFLT tx[2] = {(PLFLT)a, (PLFLT)a};
            PLFLT ty[2] = {low, low + (high - low) * 0.015};
            plline(2, tx, ty);
        }
        if (r == rows - 1) {
            for (int a = 0; a < categories; a++) {
                plmtex("bv", 0.6, (a + 0.5) / categories, 1.0, f.categories[a].c_str());
            }
        }
    }
    std::vector<size_t> series;
    for (size_t i = 0; i < f.legend.size(); i++) {
        series.push_back(i);
    }
    drawLegend(f.legend, layout, series, false, "whiskers: 95 % CI, cut at 0");
}

// ---- the figures of a results folder ----

std::string seedsText(size_t n) { return std::to_string(n) + (n == 1 ? " seed" : " seeds"); }

const char *metricLabel(const std::string &metric)
{
    if (metric == "population") {
        return "members";
    }
    if (metric == "similarity") {
        return "group similarity";
    }
    return "consensus";
}

std::string capitalised(std::string text)
{
    if (!text.empty()) {
        text[0] = (char)toupper((unsigned char)text[0]);
    }
    return text;
}

// A sweep names its points "control,peer_factor=0.5-1.5,revival_strength=0.1":
// the legend keeps only the parts that tell the conditions apart.
std::vector<std::string> legendNames(const std::vector<std::string> &names)
{
    if (names.size() < 2) {
        return names;
    }
    std::vector<std::vector<std::string>> parts;
    for (const std::string &name : names) {
        parts.push_back({});
        size_t start = 0;
        for (size_t comma = name.find(','); ; comma = name.find(',', start)) {
            parts.back().push_back(name.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
    }
    std::vector<std::string> shortened;
    for (const auto &own : parts) {
        std::string text;
        for (const std::string &part : own) {
            bool everywhere = true;
            for (const auto &other : parts) {
                everywhere = everywhere && std::find(other.begin(), other.end(), part) != other.end();
            }
            if (!everywhere) {
                text += (text.empty() ? "" : ", ") + part;
            }
        }
        if (text.empty() || std::find(shortened.begin(), shortened.end(), text) != shortened.end()) {
            return names;
        }
        shortened.push_back(text);
    }
    return shortened;
}

// Conditions over ticks, one panel per group; with a control, each other
// condition's paired difference from it. A band of a bounded quantity (a
// share, a head count) is cut to its range [floor, ceiling]: few seeds give
// bands reaching past what can occur.
// The conditions --conditions asks for, by full name; empty: all of them.
std::vector<std::string> drawnConditions;

bool isDrawn(const std::string &condition)
{
    return drawnConditions.empty() ||
           std::find(drawnConditions.begin(), drawnConditions.end(), condition) != drawnConditions.end();
}

LinesFigure linesFigure(const MetricSeries &m, const std::vector<std::string> &groupNames, int columns,
                        const std::vector<std::vector<long>> &interventions, const std::vector<long> &controlOf,
                        double floor = -INFINITY, double ceiling = INFINITY)
{
    bool differences = !controlOf.empty();
    LinesFigure f;
    f.columns = columns;
    f.xLabel = "tick";
    f.zeroLine = differences;
    f.markers = false;
    f.cut = false;
    for (long t : m.ticks) {
        f.ticks.push_back((double)t);
    }
    std::vector<size_t> shown;
    for (size_t c = 0; c < m.conditions.size(); c++) {
        if ((!differences || controlOf[c] >= 0) && isDrawn(m.conditions[c])) {
            shown.push_back(c);
            f.legend.push_back(m.conditions[c]);
        }
    }
    f.legend = legendNames(f.legend);
    for (size_t g = 0; g < (size_t)m.groups; g++) {
        Panel panel;
        panel.title = groupNames[g];
        for (size_t i = 0; i < shown.size(); i++) {
            size_t c = shown[i];
            Curve curve = {differences ? differenceBands(m, c, (size_t)controlOf[c], g) : conditionBands(m, c, g), i};
            if (!differences) {
                for (Band &b : curve.bands) {
                    f.cut = f.cut || b.low < floor || b.high > ceiling;
                    b.low = std::max(b.low, floor);
                    b.high = std::min(b.high, ceiling);
                }
            }
            panel.curves.push_back(curve);
            for (long tick : interventions[c]) {
                panel.markers.push_back({tick, i});
                f.markers = true;
            }
        }
        f.panels.push_back(panel);
    }
    return f;
}

std::vector<Band> barBands(const std::vector<std::vector<double>> &perSeed, size_t categories)
{
    std::vector<Band> bands;
    for (size_t a = 0; a < categories; a++) {
        std::vector<double> values;
        for (const auto &seed : perSeed) {
            if (!std::isnan(seed[a])) {
                values.push_back(seed[a]);
            }
        }
        bands.push_back(meanBand(values));
    }
    return bands;
}

bool fileExists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// More conditions than a legend can show apart go on pages of eight, each its own figure: NAME_1, NAME_2, ...
const size_t PAGE_CONDITIONS = 8;

std::string pageTitle(const std::string &title, size_t page, size_t pages)
{
    return title + " (" + std::to_string(page + 1) + " of " + std::to_string(pages) + ")";
}

// `keep(&page, first, last)` leaves a page its series [first, last), numbered from 0.
template <typename Figure, typename Keep>
bool writePages(const std::string &base, const Figure &f, DrawFigure draw, Keep keep, std::vector<std::string> *written,
                std::string *message)
{
    size_t count = f.legend.size();
    if (count <= PAGE_CONDITIONS) {
        return writeFigure(base, draw, &f, written, message);
    }
    size_t pages = (count + PAGE_CONDITIONS - 1) / PAGE_CONDITIONS;
    for (size_t page = 0; page < pages; page++) {
        size_t first = page * PAGE_CONDITIONS;
        size_t last = std::min(count, first + PAGE_CONDITIONS);
        Figure g = f;
        g.title = pageTitle(f.title, page, pages);
        g.legend.assign(f.legend.begin() + (long)first, f.legend.begin() + (long)last);
        keep(&g, first, last);
        if (!writeFigure(base + "_" + std::to_string(page + 1), draw, &g, written, message)) {
            return false;
        }
    }
    return true;
}

bool writeLinePages(const std::string &base, const LinesFigure &f, std::vector<std::string> *written,
                    std::string *message)
{
    auto keep = [](LinesFigure *g, size_t first, size_t last) {
        for (Panel &panel : g->panels) {
            std::vector<Curve> curves;
            for (Curve c : panel.curves) {
                if (c.series >= first && c.series < last) {
                    c.series -= first;
                    curves.push_back(c);
                }
            }
            panel.curves = curves;
            std::vector<std::pair<long, size_t>> markers;
            for (auto [tick, series] : panel.markers) {
                if (series >= first && series < last) {
                    markers.push_back({tick, series - first});
                }
            }
            panel.markers = markers;
        }
    };
    return writePages(base, f, drawLines, keep, written, message);
}

bool writeBarPages(const std::string &base, const BarsFigure &f, std::vector<std::string> *written,
                   std::string *message)
{
    auto keep = [](BarsFigure *g, size_t first, size_t last) {
        for (BarPanel &panel : g->panels) {
            panel.bars.assign(panel.bars.begin() + (long)first, panel.bars.begin() + (long)last);
        }
    };
    return writePages(base, f, drawBars, keep, written, message);
}

// The conditions with their [[condition]] and sweep values as experiment.json
// records them; from before it did, each a [[condition]] of its own.
std::vector<StudyCondition> studyConditions(const std::string &dir, const std::vector<std::string> &conditions)
{
    Analysis record;
    LabError error;
    if (readExperimentRecord(dir, &record, &error)) {
        return record.conditions;
    }
    std::vector<StudyCondition> known;
    for (const std::string &c : conditions) {
        known.push_back(StudyCondition{c, c, {}, ""});
    }
    return known;
}

// --conditions NAME,...: each a condition's full name, a [[condition]]'s name
// (all its sweep points) or one with some of its values
// ("move3,peer_factor=0.5-1.5"): a part holding '=' belongs to the name before it.
bool selectDrawn(const std::string &dir, const std::vector<std::string> &conditions, const std::string &list,
                 std::string *message)
{
    std::vector<StudyCondition> known = studyConditions(dir, conditions);
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = std::min(list.find(',', start), list.size());
        std::string part = list.substr(start, comma - start);
        if (part.find('=') != std::string::npos && !names.empty()) {
            names.back() += "," + part;
        } else {
            names.push_back(part);
        }
        start = comma + 1;
    }
    drawnConditions.clear();
    for (const std::string &name : names) {
        std::vector<size_t> found = conditionsNamed(known, name);
        if (found.empty()) {
            *message = "--conditions: " + quoteValue(name) + " is no condition in " + shownName(dir) +
                       " (there are: " + baseNames(known) + ")";
            return false;
        }
        for (size_t k : found) {
            drawnConditions.push_back(known[k].name);
        }
    }
    return true;
}

// With a sweep: each outcome of [analysis] (or the bubbles' mean consensus,
// similarity and population) over its window, against each swept parameter,
// a line per [[condition]] and value of the other swept parameters, the
// mean over seeds with its 95 % band. DOSE_OUTCOME_KEY.png; `only`: that
// parameter's figures alone.
bool writeDoseResponse(const std::string &dir, const std::string &out, const std::string &only,
                       std::vector<std::string> *written, std::string *message)
{
    Analysis a;
    LabError error;
    if (!readExperimentRecord(dir, &a, &error) || a.sweepKeys.empty()) {
        return true;  // no sweep, or a folder from before sweep points were recorded
    }
    AnalysisSettings &settings = a.settings;
    if (settings.outcomes.empty()) {
        for (const char *series : {"consensus", "similarity", "population"}) {
            settings.outcomes.push_back(Outcome{series, "", BUBBLE_ALL, STATISTIC_MEAN});
        }
    }
    settings.from = std::max(settings.from, 0);
    settings.to = settings.to < 0 ? a.ticks : std::min(settings.to, a.ticks);
    if (settings.from >= settings.to || !readOutcomeValues(&a, &error)) {
        report(0, "no dose-response figures: " + (settings.from >= settings.to ? "[analysis]'s window is empty" : error.message));
        return true;
    }
    computeLevels(&a);
    for (size_t key = 0; key < a.sweepKeys.size(); key++) {
        if (!only.empty() && a.sweepKeys[key] != only) {
            continue;
        }
        std::vector<std::string> values;
        std::vector<std::string> groups;
        for (const StudyCondition &c : a.conditions) {
            std::string group = c.base;
            for (size_t k = 0; k < c.sweep.size(); k++) {
                group += k == key ? "" : "," + c.sweep[k].first + "=" + c.sweep[k].second;
            }
            if (std::find(values.begin(), values.end(), c.sweep[key].second) == values.end()) {
                values.push_back(c.sweep[key].second);
            }
            if (std::find(groups.begin(), groups.end(), group) == groups.end()) {
                groups.push_back(group);
            }
        }
        // Plain numbers stand at their values; bands ("0.5-1.5") at their place in the sweep.
        bool numeric = true;
        std::vector<double> x;
        for (const std::string &v : values) {
            char *end = nullptr;
            x.push_back(strtod(v.c_str(), &end));
            numeric = numeric && end != v.c_str() && *end == '\0';
        }
        std::string xLabel = a.sweepKeys[key];
        double xStepAtLeast = numeric ? 0 : 1;
        if (!numeric) {
            xLabel += ":";
            for (size_t v = 0; v < values.size(); v++) {
                x[v] = (double)v;
                xLabel += (v ? ", " : " ") + std::to_string(v) + " = " + values[v];
            }
        }
        std::vector<size_t> order(values.size());
        for (size_t v = 0; v < order.size(); v++) {
            order[v] = v;
        }
        std::sort(order.begin(), order.end(), [&](size_t p, size_t q) { return x[p] < x[q]; });
        for (size_t o = 0; o < settings.outcomes.size(); o++) {
            LinesFigure f;
            f.columns = 1;
            f.xLabel = xLabel;
            f.xStepAtLeast = xStepAtLeast;
            f.yLabel = outcomeLabel(settings.outcomes[o]);
            f.zeroLine = false;
            f.markers = false;
            f.cut = false;
            f.title = capitalised(outcomeLabel(settings.outcomes[o])) + " against " + a.sweepKeys[key];
            f.subtitle = "ticks " + std::to_string(settings.from) + " to " + std::to_string(settings.to) +
                         ", mean over " + seedsText(a.seeds.size()) + ", 95 % confidence band (Student t)";
            for (size_t v : order) {
                f.ticks.push_back(x[v]);
            }
            Panel panel;
            for (size_t g = 0; g < groups.size(); g++) {
                Curve curve{std::vector<Band>(values.size(), Band{NAN, NAN, NAN, 0}), g};
                for (const LevelRow &row : a.levels) {
                    const StudyCondition &c = a.conditions[row.condition];
                    std::string group = c.base;
                    for (size_t k = 0; k < c.sweep.size(); k++) {
                        group += k == key ? "" : "," + c.sweep[k].first + "=" + c.sweep[k].second;
                    }
                    if (row.outcome != o || group != groups[g] || row.level.n == 0) {
                        continue;
                    }
                    size_t place = std::find(order.begin(), order.end(),
                                             (size_t)(std::find(values.begin(), values.end(), c.sweep[key].second) -
                                                      values.begin())) - order.begin();
                    const SampleSummary &level = row.level;
                    curve.bands[place] = Band{level.mean, level.low, level.high, level.n};
                }
                panel.curves.push_back(curve);
            }
            f.legend = legendNames(groups);
            f.panels.push_back(panel);
            std::string file = "dose_" + settings.outcomes[o].series +
                               (settings.outcomes[o].activity.empty() ? "" : "_" + settings.outcomes[o].activity) +
                               "_" + statisticName(settings.outcomes[o].statistic) + "_" +
                               bubbleText(settings.outcomes[o].bubble) + "_" + a.sweepKeys[key];
            for (char &ch : file) {
                ch = isalnum((unsigned char)ch) || ch == '_' ? ch : '_';
            }
            if (!writeLinePages(out + "/" + file, f, written, message)) {
                return false;
            }
        }
    }
    return true;
}

// Each condition's control for the difference figures, by the table's own
// condition order: the control NAME names at the same sweep point, as analyze
// pairs them. A folder from before sweep points were recorded takes a full name only.
bool plotControls(const std::string &dir, const std::vector<std::string> &conditions, const std::string &name,
                  std::vector<long> *controlOf, std::string *message)
{
    controlOf->assign(conditions.size(), -1);
    LabError error;
    std::vector<StudyCondition> known = studyConditions(dir, conditions);
    std::vector<long> byRecord;
    if (!matchControls(known, name, "--control", dir, &byRecord, &error)) {
        *message = error.message;
        return false;
    }
    bool any = false;
    for (size_t c = 0; c < conditions.size(); c++) {
        for (size_t k = 0; k < known.size(); k++) {
            if (known[k].name != conditions[c] || byRecord[k] < 0) {
                continue;
            }
            auto it = std::find(conditions.begin(), conditions.end(), known[(size_t)byRecord[k]].name);
            if (it != conditions.end()) {
                (*controlOf)[c] = it - conditions.begin();
                any = true;
            }
        }
    }
    if (!any) {
        *message = "--control " + quoteValue(name) + " leaves no other condition in " + shownName(dir) + " to compare with it";
    }
    return any;
}

// The swept values of the table's conditions, as experiment.json records them;
// no keys for a study without a sweep (or from before sweeps were recorded).
struct SweepRecord {
    std::vector<std::string> keys;
    std::vector<std::vector<std::pair<std::string, std::string>>> points;  // by the table's condition order
};

SweepRecord sweepRecord(const std::string &dir, const std::vector<std::string> &conditions)
{
    SweepRecord record;
    Analysis a;
    LabError error;
    if (!readExperimentRecord(dir, &a, &error)) {
        return record;
    }
    record.keys = a.sweepKeys;
    for (const std::string &name : conditions) {
        record.points.push_back({});
        for (const StudyCondition &c : a.conditions) {
            if (c.name == name) {
                record.points.back() = c.sweep;
            }
        }
    }
    return record;
}

// Every difference against a control at its own sweep point (not one
// condition serving every point): the figures' titles say so.
bool controlsAtOwnPoint(const SweepRecord &record, const std::vector<long> &controlOf)
{
    bool any = false;
    for (size_t c = 0; c < controlOf.size() && !record.keys.empty(); c++) {
        if (controlOf[c] >= 0) {
            if (record.points[c] != record.points[(size_t)controlOf[c]]) {
                return false;
            }
            any = true;
        }
    }
    return any;
}

// One set of figures: its conditions (empty: every one) and what its file
// names and subtitles add.
struct FigureSet {
    std::vector<std::string> conditions;
    std::string suffix;  // "_at_revival_strength_0.2"
    std::string fixed;   // "at revival_strength = 0.2; "
};

// --sweep KEY: a set per combination of the other swept parameters' values, in
// the table's order, each drawing KEY's values side by side. Without it one
// set of everything.
bool figureSets(const std::string &dir, const std::vector<std::string> &conditions, const SweepRecord &record,
                const std::string &key, std::vector<FigureSet> *sets, std::string *message)
{
    sets->assign(1, FigureSet{});
    if (key.empty()) {
        return true;
    }
    if (std::find(record.keys.begin(), record.keys.end(), key) == record.keys.end()) {
        std::string keys;
        for (const std::string &k : record.keys) {
            keys += (keys.empty() ? "'" : ", '") + k + "'";
        }
        *message = "--sweep " + quoteValue(key) + " is no swept parameter of " + shownName(dir) +
                   (keys.empty() ? " (it sweeps none: its experiment has no [sweep])" : " (it sweeps: " + keys + ")");
        return false;
    }
    sets->clear();
    for (size_t c = 0; c < conditions.size(); c++) {
        FigureSet own;
        for (const auto &[k, value] : record.points[c]) {
            if (k == key) {
                continue;
            }
            std::string word = k + "_" + value;
            for (char &ch : word) {
                ch = isalnum((unsigned char)ch) || ch == '.' || ch == '-' ? ch : '_';
            }
            own.suffix += (own.suffix.empty() ? "_at_" : "_") + word;
            own.fixed += (own.fixed.empty() ? "at " : ", ") + k + " = " + value;
        }
        own.fixed += own.fixed.empty() ? "" : "; ";
        auto same = std::find_if(sets->begin(), sets->end(), [&](const FigureSet &s) { return s.fixed == own.fixed; });
        if (same == sets->end()) {
            sets->push_back(own);
            same = sets->end() - 1;
        }
        same->conditions.push_back(conditions[c]);
    }
    return true;
}

// What every set of figures is drawn from, read once.
struct PlotTables {
    std::vector<MetricSeries> bubbles;
    std::vector<std::vector<long>> interventions;
    std::vector<long> controlOf;  // by the table's conditions; empty: no difference figures
    std::string control;          // what the differences are against, for their titles
    bool haveActivities = false;
    ActivityTotals activities;
    bool havePeople = false;
    PeopleSummary people;
    std::vector<std::vector<long>> peopleInterventions;  // by people.csv's own conditions
    std::vector<long> peopleControlOf;
};

// Lines over ticks, activities and strengths of the conditions drawnConditions holds.
bool writeFigureSet(const PlotTables &t, const std::string &out, const FigureSet &set,
                    std::vector<std::string> *written, std::string *message)
{
    std::vector<std::string> bubbleNames;
    for (int b = 0; b < BUBBLE_COUNT; b++) {
        bubbleNames.push_back("bubble " + std::to_string(b));
    }
    std::string band = "mean over " + seedsText(t.bubbles.front().seeds.size()) + ", 95 % confidence band (Student t)";
    std::string pairing = set.fixed + "difference at the same seed, " + band;
    for (const MetricSeries &m : t.bubbles) {
        double ceiling = m.metric == "consensus" ? 1 : m.metric == "population" ? (double)PEOPLE_COUNT : INFINITY;
        LinesFigure f = linesFigure(m, bubbleNames, 2, t.interventions, {}, 0, ceiling);
        f.steps = m.metric == "population";
        f.title = capitalised(metricLabel(m.metric)) + " by bubble over ticks";
        if (m.metric == "consensus") {
            f.title = "Consensus (share of members on the bubble's most common strongest activity) over ticks";
        }
        f.subtitle = set.fixed + band;
        f.yLabel = metricLabel(m.metric);
        if (!writeLinePages(out + "/" + m.metric + set.suffix, f, written, message)) {
            return false;
        }
        if (t.controlOf.empty()) {
            continue;
        }
        LinesFigure d = linesFigure(m, bubbleNames, 2, t.interventions, t.controlOf);
        d.steps = f.steps;
        d.title = capitalised(metricLabel(m.metric)) + ": each condition minus " + t.control;
        d.subtitle = pairing;
        d.yLabel = "difference in " + std::string(metricLabel(m.metric));
        if (!d.legend.empty() && !writeLinePages(out + "/" + m.metric + "_difference" + set.suffix, d, written, message)) {
            return false;
        }
    }
    if (t.haveActivities) {
        const ActivityTotals &activities = t.activities;
        BarsFigure f;
        f.title = "Activities by condition";
        f.subtitle = set.fixed + "summed over bubbles, mean over " + seedsText(activities.seeds.size()) +
                     ", whiskers 95 % confidence interval (Student t)";
        f.categories = activities.activities;
        std::vector<std::string> legend;
        BarPanel partakers;
        partakers.yLabel = "partakers at tick " + std::to_string(activities.lastTick);
        BarPanel picked;
        picked.yLabel = "picks per tick";
        bool havePicked = false;
        for (size_t c = 0; c < activities.conditions.size(); c++) {
            if (!isDrawn(activities.conditions[c])) {
                continue;
            }
            legend.push_back(activities.conditions[c]);
            partakers.bars.push_back(barBands(activities.partakers[c], activities.activities.size()));
            picked.bars.push_back(barBands(activities.picked[c], activities.activities.size()));
            for (const Band &b : picked.bars.back()) {
                havePicked = havePicked || !std::isnan(b.mean);
            }
        }
        f.legend = legendNames(legend);
        f.panels.push_back(partakers);
        if (havePicked) {
            f.panels.push_back(picked);
        }
        if (!writeBarPages(out + "/activities" + set.suffix, f, written, message)) {
            return false;
        }
    }
    if (!t.havePeople) {
        return true;
    }
    const PeopleSummary &people = t.people;
    LinesFigure f = linesFigure(people.share, people.activities, 4, t.peopleInterventions, {}, 0, 1);
    f.title = "Share of people whose strongest activity it is";
    f.subtitle = set.fixed + "mean over " + seedsText(people.share.seeds.size()) + ", 95 % confidence band (Student t)";
    f.yLabel = "share of people";
    if (!writeLinePages(out + "/activity_share" + set.suffix, f, written, message)) {
        return false;
    }
    bool differences = std::any_of(t.peopleControlOf.begin(), t.peopleControlOf.end(), [](long k) { return k >= 0; });
    if (differences) {
        LinesFigure d = linesFigure(people.share, people.activities, 4, t.peopleInterventions, t.peopleControlOf);
        d.title = "Share of people whose strongest activity it is, minus " + t.control;
        d.subtitle = set.fixed + "difference at the same seed, mean over " + seedsText(people.share.seeds.size()) +
                     ", 95 % confidence band (Student t)";
        d.yLabel = "difference in share";
        if (!d.legend.empty() &&
            !writeLinePages(out + "/activity_share_difference" + set.suffix, d, written, message)) {
            return false;
        }
    }
    BarsFigure s;
    s.title = "Strengths at tick " + std::to_string(people.lastTick);
    s.subtitle = set.fixed + "mean strength of the people of a seed, mean over " + seedsText(people.share.seeds.size()) +
                 ", whiskers 95 % confidence interval (Student t)";
    s.categories = people.activities;
    std::vector<std::string> legend;
    BarPanel strengths;
    strengths.yLabel = "mean strength";
    for (size_t c = 0; c < people.share.conditions.size(); c++) {
        if (!isDrawn(people.share.conditions[c])) {
            continue;
        }
        legend.push_back(people.share.conditions[c]);
        strengths.bars.push_back(barBands(people.finalStrength[c], people.activities.size()));
    }
    s.legend = legendNames(legend);
    s.panels.push_back(strengths);
    return writeBarPages(out + "/final_strengths" + set.suffix, s, written, message);
}

}  // namespace


void installPlotFailureHandlers()
{
    plsexit(exitOnPlotFailure);
    plsabort(noteAbort);
}

void quietPlplotBegin(const std::string &figure)
{
    drawing = figure;
    fflush(stderr);
    int null = open("/dev/null", O_RDWR);
    if (null < 0) {
        return;  // then PLplot's messages show; nothing worse
    }
    // PLplot asks on standard input for another file name when it cannot open
    // one; it must never wait for an answer.
    savedStderr = dup(STDERR_FILENO);
    savedStdin = dup(STDIN_FILENO);
    dup2(null, STDERR_FILENO);
    dup2(null, STDIN_FILENO);
    close(null);
}

void quietPlplotEnd()
{
    fflush(stderr);
    if (savedStderr >= 0) {
        dup2(savedStderr, STDERR_FILENO);
        close(savedStderr);
        savedStderr = -1;
    }
    if (savedStdin >= 0) {
        dup2(savedStdin, STDIN_FILENO);
        close(savedStdin);
        savedStdin = -1;
    }
    drawing.clear();
}

int plotResults(const PlotOptions &options)
{
    if (!(options.widthInches >= 2 && options.widthInches <= 40 && options.heightInches >= 1.5 &&
          options.heightInches <= 40)) {
        return report(EXIT_USAGE, "--size must be WxH in inches, 2-40 wide and 1.5-40 high, e.g. 9x6");
    }
    if (options.dpi < 30 || options.dpi > 1200) {
        return report(EXIT_USAGE, "--dpi must be between 30 and 1200");
    }
    if (options.widthInches * options.dpi > 20000 || options.heightInches * options.dpi > 20000) {
        return report(EXIT_USAGE, "--size at --dpi makes a PNG over 20000 pixels a side; lower one of them");
    }
    page = {options.widthInches, options.heightInches, options.dpi};
    const std::string &dir = options.dir;
    std::string out = options.out.empty() ? dir : options.out;
    std::string message;

    PlotTables t;
    if (!readBubbleSeries(tablePath(dir, "bubbles.csv"), &t.bubbles, &message)) {
        return report(1, message);
    }
    const std::vector<std::string> &conditions = t.bubbles.front().conditions;
    if (!options.control.empty() && !plotControls(dir, conditions, options.control, &t.controlOf, &message)) {
        return report(EXIT_USAGE, message);
    }
    drawnConditions.clear();
    if (!options.conditions.empty() && !selectDrawn(dir, conditions, options.conditions, &message)) {
        return report(EXIT_USAGE, message);
    }
    SweepRecord sweep = sweepRecord(dir, conditions);
    std::vector<FigureSet> sets;
    if (!figureSets(dir, conditions, sweep, options.sweep, &sets, &message)) {
        return report(EXIT_USAGE, message);
    }
    t.control = options.control + (controlsAtOwnPoint(sweep, t.controlOf) ? " at the same sweep point" : "");
    if (!readInterventionTicks(tablePath(dir, "conditions.csv"), conditions, &t.interventions, &message)) {
        return report(1, message);
    }
    t.haveActivities = fileExists(tablePath(dir, "activities.csv"));
    if (t.haveActivities && !readActivityTotals(tablePath(dir, "activities.csv"), &t.activities, &message)) {
        return report(1, message);
    }
    t.havePeople = fileExists(tablePath(dir, "people.csv"));
    if (t.havePeople && !readPeopleSummary(tablePath(dir, "people.csv"), &t.people, &message)) {
        return report(1, message);
    }
    if (t.havePeople) {
        // people.csv may hold its conditions in another order (or fewer): its own indices.
        const std::vector<std::string> &peopleConditions = t.people.share.conditions;
        if (!readInterventionTicks(tablePath(dir, "conditions.csv"), peopleConditions, &t.peopleInterventions,
                                   &message)) {
            return report(1, message);
        }
        // The same pairs by people.csv's own indices.
        for (size_t p = 0; p < peopleConditions.size() && !t.controlOf.empty(); p++) {
            auto mine = std::find(conditions.begin(), conditions.end(), peopleConditions[p]);
            long k = mine == conditions.end() ? -1 : t.controlOf[(size_t)(mine - conditions.begin())];
            auto theirs = k < 0 ? peopleConditions.end()
                                : std::find(peopleConditions.begin(), peopleConditions.end(), conditions[(size_t)k]);
            t.peopleControlOf.push_back(theirs == peopleConditions.end() ? -1 : theirs - peopleConditions.begin());
        }
    }
    if (!cairoAvailable()) {
        return report(1, "PLplot's cairo driver is missing (Debian package plplot-driver-cairo)");
    }
    if (!checkOutFolder(out, &message)) {
        return report(1, message);
    }
    // Every figure plot may write here is checked before the first is drawn.
    std::vector<std::string> figures;
    for (const FigureSet &set : sets) {
        for (const char *name :
             {"population", "similarity", "consensus", "activities", "activity_share", "final_strengths"}) {
            for (const char *suffix : {"", "_difference"}) {
                for (const auto &format : FORMATS) {
                    figures.push_back(std::string(name) + suffix + set.suffix + format.extension);
                }
            }
        }
    }
    if (!checkFiguresOurs(out, figures, &message)) {
        return report(1, message);
    }
    removeDeadTemporaries(out);
    installPlotFailureHandlers();

    std::vector<std::string> written;
    std::vector<std::string> selected = drawnConditions;
    for (const FigureSet &set : sets) {
        // The set's conditions that --conditions leaves; a set it leaves none of is not drawn.
        drawnConditions.clear();
        for (const std::string &c : set.conditions.empty() ? conditions : set.conditions) {
            if (selected.empty() || std::find(selected.begin(), selected.end(), c) != selected.end()) {
                drawnConditions.push_back(c);
            }
        }
        if (!drawnConditions.empty() && !writeFigureSet(t, out, set, &written, &message)) {
            return report(1, message);
        }
    }
    if (!t.havePeople) {
        report(0, "no people.csv in " + shownName(dir) +
                      ": the activity-share and final-strength figures need record_people = true");
    }
    if (!writeDoseResponse(dir, out, options.sweep, &written, &message)) {
        return report(1, message);
    }
    for (const std::string &path : written) {
        printf("%s\n", path.c_str());
    }
    return 0;
}
