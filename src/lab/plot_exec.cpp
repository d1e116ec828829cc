// quorvel-lab's plot: the figures are drawn by quorvel-lab-plot, built beside
// it and installed in lib/quorvel, which alone links PLplot (and through it fonts and cairo), so
// that run and merge start on a machine without them.
#include "lab/experiment.h"
#include "lab/lab_message.h"
#include "lab/lab_plot.h"
#include "lab/untrusted.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

// This process's own arguments, as the kernel holds them.
static std::vector<std::string> ownArguments()
{
    std::vector<std::string> arguments;
    FILE *f = fopen("/proc/self/cmdline", "rb");
    if (f == NULL) {
        return arguments;
    }
    std::string current;
    int c;
    while ((c = fgetc(f)) != EOF) {
        if (c == '\0') {
            arguments.push_back(current);
            current.clear();
        } else {
            current += (char)c;
        }
    }
    fclose(f);
    return arguments;
}

int plotResults(const PlotOptions &)
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string here = n > 0 ? std::string(self, (size_t)n) : std::string();
    here = here.substr(0, here.rfind('/') + 1);
    // Beside it in a build, in lib/quorvel when installed.
    std::string program = here + "quorvel-lab-plot";
    if (access(program.c_str(), X_OK) != 0 && access((here + "../lib/quorvel/quorvel-lab-plot").c_str(), X_OK) == 0) {
        program = here + "../lib/quorvel/quorvel-lab-plot";
    }
    std::vector<std::string> arguments = ownArguments();
    if (arguments.empty()) {
        return report(EXIT_FAILURE_LAB, "cannot read this command's arguments: is /proc mounted?");
    }
    arguments[0] = program;
    std::vector<char *> argv;
    for (std::string &a : arguments) {
        argv.push_back(a.data());
    }
    argv.push_back(NULL);
    fflush(stdout);
    fflush(stderr);
    execv(program.c_str(), argv.data());
    return report(EXIT_FAILURE_LAB, "plot needs " + shownName(program) + ", installed with quorvel-lab: " + strerror(errno));
}
