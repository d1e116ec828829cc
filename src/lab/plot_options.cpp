// The plot command's options, read without drawing anything: quorvel-lab
// checks them before it hands the command to quorvel-lab-plot.
#include "lab/lab_plot.h"

#include "lab/quote.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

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

// What PLplot, cairo and the fonts take before the first figure, measured
// with a small study (about 100 MB of address space, ten open files), with room.
static const rlim_t PLOT_ADDRESS_BYTES = 160ull << 20;
static const rlim_t PLOT_OPEN_FILES = 16;

bool checkPlotResources(std::string *message)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < PLOT_OPEN_FILES) {
        *message = "plot needs at least " + std::to_string(PLOT_OPEN_FILES) + " open files and may have " +
                   std::to_string(limit.rlim_cur) + " (ulimit -n): raise it, e.g. ulimit -n 1024";
        return false;
    }
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < PLOT_ADDRESS_BYTES) {
        *message = "plot needs at least " + std::to_string(PLOT_ADDRESS_BYTES >> 20) + " MB of memory (address space) "
                   "and may have " + std::to_string(limit.rlim_cur >> 20) + " MB (ulimit -v " +
                   std::to_string(limit.rlim_cur >> 10) + "): raise it";
        return false;
    }
    // PLplot keeps a list of its drivers in a temporary file, and stops
    // without the reason when it cannot write one.
    const char *tmp = getenv("TMPDIR");
    std::string dir = tmp != NULL && *tmp != '\0' ? tmp : "/tmp";
    std::string path = dir + "/.quorvel-lab.plot-space.XXXXXX";
    int fd = mkostemp(path.data(), O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        static const char block[8192] = {0};
        for (int i = 0; i < 8 && error == 0; i++) {
            if (write(fd, block, sizeof block) != (ssize_t)sizeof block) {
                error = errno ? errno : ENOSPC;
            }
        }
        if (error == 0 && fsync(fd) != 0) {
            error = errno;
        }
        close(fd);
        unlink(path.c_str());
    }
    if (error != 0) {
        *message = "plot needs a little temporary space in " + std::string(tmp != NULL && *tmp != '\0' ? "TMPDIR " : "") +
                   shownName(dir) + " for PLplot and cannot write there: " + strerror(error) +
                   "; free some space or set TMPDIR to another folder";
        return false;
    }
    return true;
}
