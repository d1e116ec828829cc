// Figures drawn from a results folder's tables.
#ifndef QUORVEL_LAB_PLOT_H
#define QUORVEL_LAB_PLOT_H

#include <string>

struct PlotOptions {
    std::string dir;      // the results folder
    std::string control;  // a condition to subtract, paired by seed; empty: none
    double widthInches;
    double heightInches;
    int dpi;              // PNG pixels per inch; the SVG is the same size in points
    std::string out;      // where the figures go; empty: the results folder
    std::string conditions;  // --conditions NAME,...: draw only these; empty: all
    std::string sweep;       // --sweep KEY: figures per value of the other swept parameters; empty: one set
};

// 9 x 6 inches at 150 dpi, figures beside the tables.
PlotOptions defaultPlotOptions();
// "WxH" in inches, decimals allowed (e.g. "7x4.5"); false when malformed or out of range.
bool parsePlotSize(const std::string &text, double *width, double *height);
// What PLplot needs of the process before it starts: open files, memory
// (ulimit -n, -v) and a writable TMPDIR; false with a line naming the one short.
bool checkPlotResources(std::string *message);
// Returns the process's exit status: 0, 1 for a failure (one line on standard
// error), 2 for a bad option; prints each figure's path on standard output.
int plotResults(const PlotOptions &options);

#endif
