// One figure file through PLplot: the page's size, its colours and line
// styles, and PLplot kept from ending the process when it gives up.
#ifndef QUORVEL_LAB_PLOT_PAGE_H
#define QUORVEL_LAB_PLOT_PAGE_H

#include <plplot/plplot.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The page every figure of a plot command is drawn on.
struct PlotPage {
    double widthInches;
    double heightInches;
    int dpi;
};
extern PlotPage plotPage;

// Text height in millimetres on the page, scaled to the figure's size.
double textHeight();
// PLplot's cairo driver draws text and line widths in its own fixed units
// rather than at the page's resolution: sizes are set at 150 dpi and scaled.
double dpiScale();
void setWidth(double width);
// Later curves a little thinner, so where conditions coincide (before an
// intervention) the earlier one still shows around the later one.
double curveWidth(size_t series);

// Colour map 0 entries, dash patterns and marker glyphs by series: three ways
// to tell lines apart, so a grey print still does.
int lineColour(size_t series);
int bandColour(size_t series);
int lineStyle(size_t series);
int markerGlyph(size_t series);
void setDashes(int style);

struct FigureFormat {
    const char *device;
    const char *extension;
};
extern const FigureFormat FIGURE_FORMATS[2];  // SVG and PNG, in that order

// Both cairo devices (svgcairo, pngcairo) are installed.
bool cairoAvailable();

typedef void (*DrawFigure)(const void *data);

// Runs `calls` (PLplot's calls for one figure) with PLplot's own messages
// going nowhere and no answers read from standard input. When PLplot gives up
// (its exit handler or its abort handler is called) the calls end there and
// this returns false with PLplot's message; the process goes on.
bool drawWithPlplot(DrawFigure calls, const void *data, std::string *message);

// Draws one figure as SVG and PNG at base.svg and base.png; each file is
// written whole or not at all, and only over a figure of plot's own.
bool writeFigure(const std::string &base, DrawFigure draw, const void *data, std::vector<std::string> *written,
                 std::string *message);

// The folder must exist (or be made, one level) and take a new file, before
// PLplot is asked to write there.
bool checkOutFolder(const std::string &out, std::string *message);

#endif
