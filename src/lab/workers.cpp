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
    // A closed terminal or session stops a run as Ctrl-C does: finished runs kept, recorded.
    sigaction(SIGHUP, &action, NULL);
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

// The parent's side of a pool: the workers, their command pipes (-1 once
// closed) and the tasks not yet given out.
struct Pool {
    const std::vector<int> &tasks;
    const PoolCallbacks &callbacks;
    int results[2] = {-1, -1};
    std::vector<pid_t> pids{};
    std::vector<int> commandFds{};
    size_t nextTask = 0;
    bool failed = false;
    bool stopForwarded = false;
    std::string startFailure{};
    char buffer[4096] = {};
    size_t held = 0;
};

// Forks up to `workers` workers; a fork or pipe that fails stops the pool
// with its reason, keeping the workers already started.
static void startWorkers(Pool *p, int workers)
{
    pid_t parent = getpid();
    for (int w = 0; w < workers && !stopRequested; w++) {
        int commands[2];
        if (pipe(commands) != 0) {
            p->startFailure = workerStartFailure(errno);
            p->failed = true;
            return;
        }
        pid_t pid = fork();
        if (pid == 0) {
            // A parent killed outright takes its workers along, and with them the folder's lock.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) {
                _exit(1);
            }
            close(p->results[0]);
            close(commands[1]);
            for (int fd : p->commandFds) {
                close(fd);
            }
            resultFd = p->results[1];
            workerNumber = w;
            workerMain(p->callbacks, commands[0]);
        }
        int forkErrno = errno;
        close(commands[0]);
        if (pid < 0) {
            p->startFailure = workerStartFailure(forkErrno);
            close(commands[1]);
            p->failed = true;
            return;
        }
        p->pids.push_back(pid);
        p->commandFds.push_back(commands[1]);
    }
}

// Tasks go out one at a time to whichever worker is idle, so the workers
// stay busy to the end whatever each task costs.
static void dispatch(Pool *p, size_t w)
{
    if (p->commandFds[w] < 0) {
        return;
    }
    int task = -1;
    if (!stopRequested && !p->failed && p->nextTask < p->tasks.size()) {
        task = p->tasks[p->nextTask++];
    }
    if (task < 0 || write(p->commandFds[w], &task, sizeof task) != (ssize_t)sizeof task) {
        close(p->commandFds[w]);  // the worker reads the end and leaves
        p->commandFds[w] = -1;
    }
}

// Once, on a stop or a failure: every worker told to stop, no more tasks.
static void forwardStop(Pool *p)
{
    if (!(stopRequested || p->failed) || p->stopForwarded) {
        return;
    }
    for (pid_t pid : p->pids) {
        kill(pid, SIGINT);
    }
    for (size_t w = 0; w < p->commandFds.size(); w++) {
        if (p->commandFds[w] >= 0) {
            close(p->commandFds[w]);
            p->commandFds[w] = -1;
        }
    }
    p->stopForwarded = true;
}

// Acts on every whole message held; a part of one waits for the rest.
static void takeMessages(Pool *p)
{
    size_t used = 0;
    while (p->held - used >= sizeof(Message)) {
        Message m;
        memcpy(&m, p->buffer + used, sizeof m);
        used += sizeof m;
        if (m.kind == MESSAGE_TICKS) {
            p->callbacks.onTicks(m.value, p->callbacks.context);
        } else if (m.kind == MESSAGE_DONE) {
            p->callbacks.onDone(m.value, p->callbacks.context);
            if (m.worker >= 0 && (size_t)m.worker < p->pids.size()) {
                dispatch(p, (size_t)m.worker);
            }
        } else if (m.kind == MESSAGE_FAILED) {
            p->failed = true;
        }
    }
    memmove(p->buffer, p->buffer + used, p->held - used);
    p->held -= used;
}

// Until every worker has closed its end of the results pipe.
static void collectMessages(Pool *p)
{
    const PoolCallbacks &callbacks = p->callbacks;
    while (!p->pids.empty()) {
        forwardStop(p);
        struct pollfd fd = {p->results[0], POLLIN, 0};
        int ready = poll(&fd, 1, 200);
        if (ready <= 0) {
            if (ready == 0 && callbacks.onIdle != NULL) {
                callbacks.onIdle(callbacks.context);
            }
            continue;  // or a signal, which the loop's top looks at
        }
        ssize_t n = read(p->results[0], p->buffer + p->held, sizeof p->buffer - p->held);
        if (n < 0) {
            continue;
        }
        if (n == 0) {
            break;  // every worker has gone
        }
        p->held += (size_t)n;
        takeMessages(p);
        if (callbacks.onIdle != NULL) {
            callbacks.onIdle(callbacks.context);
        }
    }
}

// Every worker waited for; one that did not end with status 0 failed.
static void reapWorkers(Pool *p)
{
    close(p->results[0]);
    for (pid_t pid : p->pids) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            p->failed = true;
        }
    }
    for (int fd : p->commandFds) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool runPool(int jobs, const std::vector<int> &tasks, const PoolCallbacks &callbacks, std::string *message)
{
    int workers = jobs < (int)tasks.size() ? jobs : (int)tasks.size();
    if (workers <= 0) {
        return true;
    }
    Pool pool{tasks, callbacks};
    if (pipe(pool.results) != 0) {
        *message = std::string("cannot start workers: ") + strerror(errno);
        return false;
    }
    fflush(stdout);
    fflush(stderr);
    startWorkers(&pool, workers);
    close(pool.results[1]);
    for (size_t w = 0; w < pool.pids.size(); w++) {
        dispatch(&pool, w);
    }
    collectMessages(&pool);
    reapWorkers(&pool);
    if (pool.failed) {
        *message = pool.startFailure.empty() ? "a worker failed" : pool.startFailure;
    }
    return !pool.failed;
}
