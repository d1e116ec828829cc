#include "lab/lab_runner.h"

#include "lab/lab_run.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef QUORVEL_VERSION
#define QUORVEL_VERSION "0"
#endif

static volatile sig_atomic_t stopRequested = 0;

static void onStopSignal(int)
{
    stopRequested = 1;
}

int report(int status, const std::string &message)
{
    fprintf(stderr, "quorvel-lab: %s\n", message.c_str());
    return status;
}

// ---- files ----

static std::string errnoText()
{
    return strerror(errno);
}

static bool isDirectory(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static bool readWholeFile(const std::string &path, std::string *text)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == NULL) {
        return false;
    }
    text->clear();
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
        text->append(buffer, n);
    }
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// mkdir -p; false with errno set on failure.
static bool makeDirectories(const std::string &path)
{
    std::string partial;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        partial = path.substr(0, slash);
        pos = slash + 1;
        if (partial.empty()) {
            continue;
        }
        if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
            return false;
        }
    }
    if (!isDirectory(path)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

static bool writeFile(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f == NULL) {
        return false;
    }
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (fclose(f) == 0) && ok;
    return ok;
}

// Readers never see a half-written file: it only gets its name when complete.
static bool writeFileAtomically(const std::string &path, const std::string &text)
{
    std::string temporary = path + ".tmp-" + std::to_string(getpid());
    if (!writeFile(temporary, text) || rename(temporary.c_str(), path.c_str()) != 0) {
        int saved = errno;
        unlink(temporary.c_str());
        errno = saved;
        return false;
    }
    return true;
}

static void removeTree(const std::string &path)
{
    DIR *dir = opendir(path.c_str());
    if (dir != NULL) {
        while (struct dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            std::string child = path + "/" + name;
            if (isDirectory(child)) {
                removeTree(child);
            } else {
                unlink(child.c_str());
            }
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

static const char *const RUN_TABLES[] = {"bubbles.csv", "activities.csv", "people.csv", "summary.csv"};

static std::string runDirectory(const std::string &out, unsigned seed)
{
    return out + "/runs/" + std::to_string(seed);
}

// A run is finished once its folder has its name; the folder is renamed into
// place only after every table in it has been written.
static bool runFinished(const std::string &out, unsigned seed)
{
    return isDirectory(runDirectory(out, seed));
}

static bool saveRun(const std::string &out, unsigned seed, const RunOutput &output, std::string *message)
{
    std::string temporary = out + "/runs/.tmp-" + std::to_string(seed) + "-" + std::to_string(getpid());
    removeTree(temporary);
    if (mkdir(temporary.c_str(), 0777) != 0) {
        *message = "cannot write " + temporary + ": " + errnoText();
        return false;
    }
    const std::string *tables[] = {&output.bubbles, &output.activities, &output.people, &output.summary};
    for (int i = 0; i < 4; i++) {
        std::string path = temporary + "/" + RUN_TABLES[i];
        if (!writeFile(path, *tables[i])) {
            *message = "cannot write " + path + ": " + errnoText();
            removeTree(temporary);
            return false;
        }
    }
    if (rename(temporary.c_str(), runDirectory(out, seed).c_str()) != 0) {
        *message = "cannot write " + runDirectory(out, seed) + ": " + errnoText();
        removeTree(temporary);
        return false;
    }
    return true;
}

// Leftovers of runs that were stopped half-way.
static void removeUnfinishedRuns(const std::string &out)
{
    std::string runs = out + "/runs";
    DIR *dir = opendir(runs.c_str());
    if (dir == NULL) {
        return;
    }
    std::vector<std::string> stale;
    while (struct dirent *entry = readdir(dir)) {
        if (strncmp(entry->d_name, ".tmp-", 5) == 0) {
            stale.push_back(runs + "/" + entry->d_name);
        }
    }
    closedir(dir);
    for (const std::string &path : stale) {
        removeTree(path);
    }
}

// ---- the assembled tables and the record of the experiment ----

static std::string isoTime(time_t t)
{
    char buffer[32];
    struct tm utc;
    gmtime_r(&t, &utc);
    strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

static std::string jsonString(const std::string &s)
{
    std::string r = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            r += '\\';
            r += (char)c;
        } else if (c < 0x20) {
            char buffer[8];
            snprintf(buffer, sizeof buffer, "\\u%04x", c);
            r += buffer;
        } else {
            r += (char)c;
        }
    }
    return r + "\"";
}

static std::string experimentJson(const Experiment &e, const RunOptions &options, const std::vector<std::string> &command,
                                  time_t started, time_t finished, const std::vector<std::string> &merged)
{
    std::string s = "{\n";
    s += "  \"version\": " + jsonString(QUORVEL_VERSION) + ",\n";
    s += "  \"experiment\": {\n";
    s += "    \"seeds\": [";
    for (size_t i = 0; i < e.seeds.size(); i++) {
        s += (i ? ", " : "") + std::to_string(e.seeds[i]);
    }
    s += "],\n";
    s += "    \"ticks\": " + std::to_string(e.ticks) + ",\n";
    s += "    \"every\": " + std::to_string(e.every) + ",\n";
    s += std::string("    \"record_people\": ") + (e.recordPeople ? "true" : "false") + ",\n";
    s += "    \"interventions\": [";
    for (size_t i = 0; i < e.interventions.size(); i++) {
        const Intervention &v = e.interventions[i];
        s += i ? ",\n      " : "\n      ";
        if (v.kind == INTERVENTION_MOVE) {
            s += "{\"tick\": " + std::to_string(v.tick) + ", \"move\": {\"person\": " + std::to_string(v.person) +
                 ", \"bubble\": " + std::to_string(v.bubble) + "}}";
        } else {
            s += "{\"tick\": " + std::to_string(v.tick) + ", \"regenerate\": true}";
        }
    }
    s += e.interventions.empty() ? "],\n" : "\n    ],\n";
    s += "    \"out\": " + jsonString(e.out) + ",\n";
    if (options.shardCount > 1) {
        s += "    \"shard\": " +
             jsonString(std::to_string(options.shardIndex) + "/" + std::to_string(options.shardCount)) + ",\n";
    } else {
        s += "    \"shard\": null,\n";
    }
    s += "    \"jobs\": " + std::to_string(options.jobs) + "\n";
    s += "  },\n";
    if (!merged.empty()) {
        s += "  \"merged\": [";
        for (size_t i = 0; i < merged.size(); i++) {
            s += (i ? ", " : "") + jsonString(merged[i]);
        }
        s += "],\n";
    }
    s += "  \"command\": [";
    for (size_t i = 0; i < command.size(); i++) {
        s += (i ? ", " : "") + jsonString(command[i]);
    }
    s += "],\n";
    s += "  \"started\": " + jsonString(isoTime(started)) + ",\n";
    s += "  \"finished\": " + jsonString(isoTime(finished)) + "\n";
    s += "}\n";
    return s;
}

// Joins the finished runs' rows, in seed order, under one header per table.
static bool assembleTables(const std::string &out, const Experiment &e, const std::vector<unsigned> &seeds,
                           std::string *message)
{
    const char *headers[] = {BUBBLES_HEADER, ACTIVITIES_HEADER, PEOPLE_HEADER, SUMMARY_HEADER};
    for (int t = 0; t < 4; t++) {
        if (t == 2 && !e.recordPeople) {
            continue;
        }
        std::string path = out + "/" + RUN_TABLES[t];
        std::string temporary = path + ".tmp-" + std::to_string(getpid());
        FILE *f = fopen(temporary.c_str(), "wb");
        if (f == NULL) {
            *message = "cannot write " + path + ": " + errnoText();
            return false;
        }
        bool ok = fputs(headers[t], f) >= 0;
        std::string rows;
        for (unsigned seed : seeds) {
            std::string part = runDirectory(out, seed) + "/" + RUN_TABLES[t];
            if (!readWholeFile(part, &rows)) {
                *message = "cannot read " + part + ": " + errnoText();
                fclose(f);
                unlink(temporary.c_str());
                return false;
            }
            ok = ok && fwrite(rows.data(), 1, rows.size(), f) == rows.size();
        }
        ok = (fclose(f) == 0) && ok;
        if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
            *message = "cannot write " + path + ": " + errnoText();
            unlink(temporary.c_str());
            return false;
        }
    }
    return true;
}

// The output folder is ours to fill when it is new or holds this experiment.
static bool prepareOutput(const std::string &out, const std::string &canonical, LabError *error)
{
    std::string recorded;
    std::string marker = out + "/runs/experiment.toml";
    if (readWholeFile(marker, &recorded) && recorded != canonical) {
        error->status = EXIT_USAGE;
        error->message = out + " holds the runs of a different experiment: choose another --out or remove it";
        return false;
    }
    if (!makeDirectories(out + "/runs")) {
        error->status = EXIT_FAILURE_LAB;
        error->message = "cannot write to output folder " + out + ": " + errnoText();
        return false;
    }
    if (recorded != canonical && !writeFileAtomically(marker, canonical)) {
        error->status = EXIT_FAILURE_LAB;
        error->message = "cannot write to output folder " + out + ": " + errnoText();
        return false;
    }
    return true;
}

// ---- workers ----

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

// Reads run numbers until told to stop; the simulation's report lines go nowhere.
[[noreturn]] static void workerMain(const Experiment &e, int commandFd)
{
    fflush(stdout);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    close(devNull);

    RunOutput output;
    for (;;) {
        int index;
        ssize_t n = read(commandFd, &index, sizeof index);
        if (n != (ssize_t)sizeof index || index < 0 || stopRequested) {
            break;
        }
        unsigned seed = e.seeds[(size_t)index];
        if (!simulateRun(e, seed, &output, &stopRequested, reportTicks, NULL)) {
            break;
        }
        std::string message;
        if (!saveRun(e.out, seed, output, &message)) {
            report(EXIT_FAILURE_LAB, message);
            sendMessage(MESSAGE_FAILED, index);  // the others stop too
            _exit(EXIT_FAILURE_LAB);
        }
        sendMessage(MESSAGE_DONE, index);
    }
    _exit(0);
}

static double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

struct Progress {
    bool terminal;
    int total;           // runs of this shard
    int finished;        // of them, finished so far (earlier ones included)
    long long ticksToRun;
    long long ticksRun;
    double started;
    double lastShown;
};

static std::string duration(double seconds)
{
    long long s = (long long)std::ceil(seconds);
    char buffer[32];
    if (s >= 3600) {
        snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        snprintf(buffer, sizeof buffer, "%lld:%02lld", s / 60, s % 60);
    }
    return buffer;
}

static void showProgress(Progress *p, bool last)
{
    double t = now();
    if (!last && t - p->lastShown < (p->terminal ? 0.2 : 5.0)) {
        return;
    }
    p->lastShown = t;
    double elapsed = t - p->started;
    double rate = elapsed > 0 ? (double)p->ticksRun / elapsed : 0;
    std::string left = rate > 0 ? duration((double)(p->ticksToRun - p->ticksRun) / rate) : "?";
    if (p->terminal) {
        const int width = 30;
        int filled = p->total > 0 ? (int)((long long)width * p->finished / p->total) : width;
        std::string bar(filled, '#');
        bar.append(width - filled, '-');
        fprintf(stderr, "\r[%s] %d/%d runs  %.0f ticks/s  %s left\x1b[K", bar.c_str(), p->finished, p->total, rate,
                left.c_str());
        if (last) {
            fputc('\n', stderr);
        }
    } else {
        fprintf(stderr, "quorvel-lab: %d/%d runs, %.0f ticks/s, %s left\n", p->finished, p->total, rate,
                left.c_str());
    }
    fflush(stderr);
}

int runExperiment(const Experiment &e, const RunOptions &options, const std::vector<std::string> &command)
{
    time_t startedAt = time(NULL);
    std::string canonical = experimentToToml(e);
    LabError error;
    if (!prepareOutput(e.out, canonical, &error)) {
        return report(error.status, error.message);
    }
    removeUnfinishedRuns(e.out);

    // This shard's share: every shardCount-th run from the shardIndex-th.
    std::vector<unsigned> mine;
    std::vector<int> pending;
    for (size_t i = (size_t)options.shardIndex; i < e.seeds.size(); i += (size_t)options.shardCount) {
        mine.push_back(e.seeds[i]);
        if (!runFinished(e.out, e.seeds[i])) {
            pending.push_back((int)i);
        }
    }

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);
    signal(SIGPIPE, SIG_IGN);

    Progress progress{};
    progress.terminal = isatty(STDERR_FILENO);
    progress.total = (int)mine.size();
    progress.finished = (int)(mine.size() - pending.size());
    progress.ticksToRun = (long long)pending.size() * e.ticks;
    progress.started = now();
    progress.lastShown = progress.started;

    int workers = std::min<int>(options.jobs, (int)pending.size());
    bool failed = false;
    int results[2] = {-1, -1};
    if (workers > 0 && pipe(results) != 0) {
        return report(EXIT_FAILURE_LAB, "cannot start workers: " + errnoText());
    }
    fflush(stdout);
    fflush(stderr);
    std::vector<pid_t> pids;
    std::vector<int> commandFds;
    for (int w = 0; w < workers && !stopRequested; w++) {
        int commands[2];
        if (pipe(commands) != 0) {
            failed = true;
            break;
        }
        pid_t pid = fork();
        if (pid == 0) {
            close(results[0]);
            close(commands[1]);
            for (int fd : commandFds) {
                close(fd);
            }
            resultFd = results[1];
            workerNumber = w;
            workerMain(e, commands[0]);
        }
        close(commands[0]);
        if (pid < 0) {
            close(commands[1]);
            failed = true;
            break;
        }
        pids.push_back(pid);
        commandFds.push_back(commands[1]);
    }
    if (workers > 0) {
        close(results[1]);
    }

    // Runs go out one at a time to whichever worker is idle, so the workers
    // stay busy to the end whatever each run costs.
    size_t nextRun = 0;
    auto dispatch = [&](size_t w) {
        if (commandFds[w] < 0) {
            return;
        }
        int index = -1;
        if (!stopRequested && !failed && nextRun < pending.size()) {
            index = pending[nextRun++];
        }
        if (index < 0 || write(commandFds[w], &index, sizeof index) != (ssize_t)sizeof index) {
            close(commandFds[w]);  // the worker reads the end and leaves
            commandFds[w] = -1;
        }
    };
    for (size_t w = 0; w < pids.size(); w++) {
        dispatch(w);
    }

    bool stopForwarded = false;
    if (!pids.empty()) {
        char buffer[4096];
        size_t held = 0;
        for (;;) {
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
                if (ready == 0) {
                    showProgress(&progress, false);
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
                    progress.ticksRun += m.value;
                } else if (m.kind == MESSAGE_DONE) {
                    progress.finished++;
                    if (m.worker >= 0 && (size_t)m.worker < pids.size()) {
                        dispatch((size_t)m.worker);
                    }
                } else if (m.kind == MESSAGE_FAILED) {
                    failed = true;
                }
            }
            memmove(buffer, buffer + used, held - used);
            held -= used;
            showProgress(&progress, false);
        }
        close(results[0]);
    }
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

    int finished = 0;
    for (unsigned seed : mine) {
        finished += runFinished(e.out, seed) ? 1 : 0;
    }
    progress.finished = finished;
    if (!pending.empty()) {
        showProgress(&progress, true);
    }
    if (failed) {
        return report(EXIT_FAILURE_LAB, "stopped: " + std::to_string(finished) + " of " + std::to_string(mine.size()) +
                                            " runs finished in " + e.out);
    }
    if (finished < (int)mine.size()) {
        return report(EXIT_INTERRUPTED, "interrupted: " + std::to_string(finished) + " of " +
                                            std::to_string(mine.size()) + " runs finished in " + e.out +
                                            "; the same command again resumes");
    }

    std::string message;
    if (!assembleTables(e.out, e, mine, &message)) {
        return report(EXIT_FAILURE_LAB, message);
    }
    std::string json = experimentJson(e, options, command, startedAt, time(NULL), {});
    if (!writeFileAtomically(e.out + "/experiment.json", json)) {
        return report(EXIT_FAILURE_LAB, "cannot write " + e.out + "/experiment.json: " + errnoText());
    }
    printf("%zu runs in %s (%zu run now, %zu finished before)\n", mine.size(), e.out.c_str(), pending.size(),
           mine.size() - pending.size());
    return 0;
}

int mergeShards(const std::string &dir, const std::vector<std::string> &shards, const std::vector<std::string> &command)
{
    time_t startedAt = time(NULL);
    // Everything is checked before anything is written.
    Experiment first;
    std::string canonical;
    for (size_t i = 0; i < shards.size(); i++) {
        std::string marker = shards[i] + "/runs/experiment.toml";
        std::string text;
        if (!readWholeFile(marker, &text)) {
            return report(EXIT_USAGE, shards[i] + " holds no quorvel-lab runs (" + marker + ": " + errnoText() + ")");
        }
        Experiment e;
        setExperimentDefaults(&e);
        LabError error;
        if (!parseExperimentText(text, marker, &e, &error)) {
            return report(EXIT_FAILURE_LAB, error.message);
        }
        if (i == 0) {
            first = e;
            canonical = text;
        } else if (text != canonical) {
            return report(EXIT_USAGE, shards[i] + " holds a different experiment from " + shards[0]);
        }
    }
    std::vector<std::string> source(first.seeds.size());
    for (size_t k = 0; k < first.seeds.size(); k++) {
        for (const std::string &shard : shards) {
            if (runFinished(shard, first.seeds[k])) {
                source[k] = shard;
                break;
            }
        }
        if (source[k].empty()) {
            return report(EXIT_FAILURE_LAB, "no shard holds a finished run for seed " + std::to_string(first.seeds[k]));
        }
    }

    first.out = dir;
    LabError error;
    if (!prepareOutput(dir, canonical, &error)) {
        return report(error.status, error.message);
    }
    removeUnfinishedRuns(dir);
    for (size_t k = 0; k < first.seeds.size(); k++) {
        unsigned seed = first.seeds[k];
        if (runFinished(dir, seed)) {
            continue;
        }
        RunOutput output;
        std::string *tables[] = {&output.bubbles, &output.activities, &output.people, &output.summary};
        for (int t = 0; t < 4; t++) {
            std::string part = runDirectory(source[k], seed) + "/" + RUN_TABLES[t];
            if (!readWholeFile(part, tables[t])) {
                return report(EXIT_FAILURE_LAB, "cannot read " + part + ": " + errnoText());
            }
        }
        std::string message;
        if (!saveRun(dir, seed, output, &message)) {
            return report(EXIT_FAILURE_LAB, message);
        }
    }
    std::string message;
    if (!assembleTables(dir, first, first.seeds, &message)) {
        return report(EXIT_FAILURE_LAB, message);
    }
    RunOptions options = {0, 0, 1};
    std::string json = experimentJson(first, options, command, startedAt, time(NULL), shards);
    if (!writeFileAtomically(dir + "/experiment.json", json)) {
        return report(EXIT_FAILURE_LAB, "cannot write " + dir + "/experiment.json: " + errnoText());
    }
    printf("%zu runs from %zu shards in %s\n", first.seeds.size(), shards.size(), dir.c_str());
    return 0;
}
