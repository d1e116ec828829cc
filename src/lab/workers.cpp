#include "lab/workers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

volatile sig_atomic_t stopRequested = 0;

static void onStopSignal(int)
{
    stopRequested = 1;
}

void installStopSignals()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);
    signal(SIGPIPE, SIG_IGN);
}

enum MessageKind { MESSAGE_TICKS = 1, MESSAGE_DONE = 2, MESSAGE_FAILED = 3 };

struct Message {
    int kind;
    int worker;
    int value;
};

static int resultFd = -1;
static int workerNumber = -1;

static void sendMessage(int kind, int value)
{
    Message m = {kind, workerNumber, value};
    // Small enough to arrive whole among the other workers' messages.
    while (write(resultFd, &m, sizeof m) < 0 && errno == EINTR) {
    }
}

static void reportTicks(int ticks, void *)
{
    sendMessage(MESSAGE_TICKS, ticks);
}

// Reads task numbers until told to stop; the simulation's report lines go nowhere.
[[noreturn]] static void workerMain(const PoolCallbacks &callbacks, int commandFd)
{
    fflush(stdout);
    int devNull = nowhereFd();
    dup2(devNull, STDOUT_FILENO);
    close(devNull);
    for (;;) {
        int task;
        ssize_t n = read(commandFd, &task, sizeof task);
        if (n != (ssize_t)sizeof task || task < 0 || stopRequested) {
            break;
        }
        std::string message;
        if (!callbacks.runTask(task, reportTicks, callbacks.context, &message)) {
            fprintf(stderr, "quorvel-lab: %s\n", message.c_str());
            sendMessage(MESSAGE_FAILED, task);  // the others stop too
            _exit(1);
        }
        if (stopRequested) {
            break;
        }
        sendMessage(MESSAGE_DONE, task);
    }
    _exit(0);
}

int nowhereFd()
{
    int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        return fd;
    }
    // A bare root without /dev: a pipe nobody reads (SIGPIPE is ignored).
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return -1;
    }
    close(ends[0]);
    return ends[1];
}

std::string workerStartFailure(int errnum)
{
    return std::string("cannot start a worker: ") + strerror(errnum);
}

bool runPool(int jobs, const std::vector<int> &tasks, const PoolCallbacks &callbacks, std::string *message)
{
    int workers = jobs < (int)tasks.size() ? jobs : (int)tasks.size();
    if (workers <= 0) {
        return true;
    }
    bool failed = false;
    int results[2] = {-1, -1};
    if (pipe(results) != 0) {
        *message = std::string("cannot start workers: ") + strerror(errno);
        return false;
    }
    fflush(stdout);
    fflush(stderr);
    std::vector<pid_t> pids;
    std::vector<int> commandFds;
    std::string startFailure;
    pid_t parent = getpid();
    for (int w = 0; w < workers && !stopRequested; w++) {
        int commands[2];
        if (pipe(commands) != 0) {
            startFailure = workerStartFailure(errno);
            failed = true;
            break;
        }
        pid_t pid = fork();
        if (pid == 0) {
            // A parent killed outright takes its workers along, and with them the folder's lock.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) {
                _exit(1);
            }
            close(results[0]);
            close(commands[1]);
            for (int fd : commandFds) {
                close(fd);
            }
            resultFd = results[1];
            workerNumber = w;
            workerMain(callbacks, commands[0]);
        }
        int forkErrno = errno;
        close(commands[0]);
        if (pid < 0) {
            startFailure = workerStartFailure(forkErrno);
            close(commands[1]);
            failed = true;
            break;
        }
        pids.push_back(pid);
        commandFds.push_back(commands[1]);
    }
    close(results[1]);

    // Tasks go out one at a time to whichever worker is idle, so the workers
    // stay busy to the end whatever each task costs.
    size_t nextTask = 0;
    auto dispatch = [&](size_t w) {
        if (commandFds[w] < 0) {
            return;
        }
        int task = -1;
        if (!stopRequested && !failed && nextTask < tasks.size()) {
            task = tasks[nextTask++];
        }
        if (task < 0 || write(commandFds[w], &task, sizeof task) != (ssize_t)sizeof task) {
            close(commandFds[w]);  // the worker reads the end and leaves
            commandFds[w] = -1;
        }
    };
    for (size_t w = 0; w < pids.size(); w++) {
        dispatch(w);
    }

    bool stopForwarded = false;
    char buffer[4096];
    size_t held = 0;
    while (!pids.empty()) {
        if ((stopRequested || failed) && !stopForwarded) {
            for (pid_t pid : pids) {
                kill(pid, SIGINT);
            }
            for (size_t w = 0; w < commandFds.size(); w++) {
                if (commandFds[w] >= 0) {
                    close(commandFds[w]);
                    commandFds[w] = -1;
                }
            }
            stopForwarded = true;
        }
        struct pollfd fd = {results[0], POLLIN, 0};
        int ready = poll(&fd, 1, 200);
        if (ready <= 0) {
            if (ready == 0 && callbacks.onIdle != NULL) {
                callbacks.onIdle(callbacks.context);
            }
            continue;  // or a signal, which the loop's top looks at
        }
        ssize_t n = read(results[0], buffer + held, sizeof buffer - held);
        if (n < 0) {
            continue;
        }
        if (n == 0) {
            break;  // every worker has gone
        }
        held += (size_t)n;
        size_t used = 0;
        while (held - used >= sizeof(Message)) {
            Message m;
            memcpy(&m, buffer + used, sizeof m);
            used += sizeof m;
            if (m.kind == MESSAGE_TICKS) {
                callbacks.onTicks(m.value, callbacks.context);
            } else if (m.kind == MESSAGE_DONE) {
                callbacks.onDone(m.value, callbacks.context);
                if (m.worker >= 0 && (size_t)m.worker < pids.size()) {
                    dispatch((size_t)m.worker);
                }
            } else if (m.kind == MESSAGE_FAILED) {
                failed = true;
            }
        }
        memmove(buffer, buffer + used, held - used);
        held -= used;
        if (callbacks.onIdle != NULL) {
            callbacks.onIdle(callbacks.context);
        }
    }
    close(results[0]);
    for (pid_t pid : pids) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            failed = true;
        }
    }
    for (int fd : commandFds) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (failed) {
        *message = startFailure.empty() ? "a worker failed" : startFailure;
    }
    return !failed;
}
