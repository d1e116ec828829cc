// quorvel-lab's plot: the figures are drawn by quorvel-lab-plot, built beside
// it and installed in lib/quorvel, which alone links PLplot (and through it fonts and cairo), so
// that run and merge start on a machine without them.
#include "lab/atomic_file.h"
#include "lab/experiment.h"
#include "lab/lab_message.h"
#include "lab/lab_plot.h"
#include "lab/results.h"
#include "lab/untrusted.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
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

// The helper ended by a signal no one sent it (PLplot crashing when a limit
// bites): one line saying so and the limits it ran under, its temporary
// figures removed.
static int helperKilled(const PlotOptions &options, int signal)
{
    removeDeadTemporaries(options.out.empty() ? options.dir : options.out);
    if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP) {
        return report(EXIT_INTERRUPTED, "plot interrupted: the figures drawn so far are kept");
    }
    std::string limits = "ulimit -v unlimited";
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        limits = "ulimit -v " + std::to_string(limit.rlim_cur >> 10);
    }
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        limits += ", -n " + std::to_string(limit.rlim_cur);
    }
    return report(EXIT_FAILURE_LAB, std::string("quorvel-lab-plot stopped on signal ") + strsignal(signal) +
                                        " while drawing (short of memory or open files? " + limits +
                                        "): raise the limits and plot again");
}

int plotResults(const PlotOptions &options)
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
    // Drawn in a child, so that whatever becomes of PLplot the command ends
    // with a line; the child takes the folder's lock itself.
    releaseResultsLock();
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        return report(EXIT_FAILURE_LAB, std::string("cannot start quorvel-lab-plot: ") + strerror(errno));
    }
    pid_t child = fork();
    if (child < 0) {
        return report(EXIT_FAILURE_LAB, std::string("cannot start quorvel-lab-plot: ") + strerror(errno));
    }
    if (child == 0) {
        close(ready[0]);
        execv(program.c_str(), argv.data());
        int error = errno;
        ssize_t ignored = write(ready[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    close(ready[1]);
    // Ctrl-C reaches the helper too; this process waits for its end.
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    int execError = 0;
    ssize_t failed = read(ready[0], &execError, sizeof execError);
    close(ready[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (failed == (ssize_t)sizeof execError) {
        return report(EXIT_FAILURE_LAB,
                      "plot needs " + shownName(program) + ", installed with quorvel-lab: " + strerror(execError));
    }
    if (WIFSIGNALED(status)) {
        return helperKilled(options, WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : EXIT_FAILURE_LAB;
}
