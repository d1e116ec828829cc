// The plot command's options, read without drawing anything: quorvel-lab
// checks them before it hands the command to quorvel-lab-plot.
#include "lab/lab_plot.h"

#include <cstdlib>

PlotOptions defaultPlotOptions()
{
    PlotOptions options;
    options.widthInches = 9;
    options.heightInches = 6;
    options.dpi = 150;
    return options;
}

bool parsePlotSize(const std::string &text, double *width, double *height)
{
    size_t x = text.find_first_of("xX");
    if (x == std::string::npos) {
        return false;
    }
    std::string w = text.substr(0, x);
    std::string h = text.substr(x + 1);
    char *end = nullptr;
    double wv = strtod(w.c_str(), &end);
    if (w.empty() || *end != '\0') {
        return false;
    }
    double hv = strtod(h.c_str(), &end);
    if (h.empty() || *end != '\0') {
        return false;
    }
    if (!(wv >= 2 && wv <= 40 && hv >= 1.5 && hv <= 40)) {
        return false;
    }
    *width = wv;
    *height = hv;
    return true;
}
