// Standard output and error must never stop or kill a window program.
//
// - Descriptors 0-2 are opened on /dev/null when the program starts without
//   them, before anything else can open a file or the X connection there
//   (a report printed into the X connection hangs the program).
// - Writing to a pipe whose reader has gone would raise SIGPIPE: ignored.
// - stdout and stderr become streams whose writes never wait: what the reader
//   cannot take now waits in memory, in order, and a thread of ours hands it on
//   as the reader takes it. A reader too far behind loses whole lines, said once
//   on stderr; one that has gone loses them silently. At exit what is pending
//   gets a bounded time to drain.
#include "desktop.h"
#include "internal.h"
#include "backends/sdl_window/sdl_window.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

// At exit (the window already closed): give up after this long without the
// reader taking anything, and after this long in all.
constexpr auto EXIT_STALL = std::chrono::seconds(2);
constexpr auto EXIT_LIMIT = std::chrono::seconds(10);

void openStandardDescriptors()
{
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            // A lower descriptor was free too: it is filled in its own turn.
            dup2(opened, fd);
            close(opened);
        }
    }
}

// Before main, and so before any other file: a closed descriptor 1 or 2 would
// otherwise be taken by the first file or connection opened.
__attribute__((constructor(101))) void openStandardDescriptorsEarly() { openStandardDescriptors(); }

struct Stream {
    platform::LineDropping lines;  // whole lines dropped while far behind
    int fd = -1;            // our own way to the reader: never blocks (or a regular file)
    bool socket = false;    // written with send(MSG_DONTWAIT)
    std::string pending;    // bytes the reader has not taken yet, in order
    size_t sent = 0;        // of pending, already written
    bool gone = false;      // the reader has gone: everything is dropped
    FILE *file = nullptr;
};

// Never destroyed: the streams are still flushed after static destructors have run.
std::mutex lock;
Stream &out = *new Stream;
Stream &err = *new Stream;
int wakeRead = -1, wakeWrite = -1;
std::thread *relay = nullptr;
bool stopping = false;   // exit: drain what is pending, then stop
bool stopped = false;    // the relay has ended: writes go out now or not at all

size_t unsent(const Stream &s) { return s.pending.size() - s.sent; }

void wake()
{
    char byte = 0;
    while (write(wakeWrite, &byte, 1) < 0 && errno == EINTR) {
    }
}

// Writes what it can now; -1 when the reader has gone.
ssize_t writeNow(Stream &s, const char *data, size_t n)
{
    for (;;) {
        ssize_t done = s.socket ? send(s.fd, data, n, MSG_DONTWAIT | MSG_NOSIGNAL) : write(s.fd, data, n);
        if (done >= 0) return done;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

void forget(Stream &s)
{
    s.gone = true;
    std::string().swap(s.pending);
    s.sent = 0;
}

// Sends bytes on or queues them behind what waits (held: lock).
void keep(Stream &s, const char *data, size_t n)
{
    if (s.gone) return;
    size_t done = 0;
    if (unsent(s) == 0) {
        // Nothing waiting: straight to the reader, the rest waits.
        ssize_t wrote = writeNow(s, data, n);
        if (wrote < 0) {
            forget(s);
            return;
        }
        done = (size_t)wrote;
    }
    if (done == n) return;
    if (stopped) {
        forget(s);  // nobody left to hand it on
        return;
    }
    if (unsent(s) == 0) {
        s.pending.clear();
        s.sent = 0;
        wake();
    }
    s.pending.append(data + done, n - done);
}

// Takes bytes written to a stream (held: lock). A line is kept or dropped whole;
// the first drop leaves a note for stderr in *note.
void take(Stream &s, const char *data, size_t n, std::string *note)
{
    if (s.gone) return;
    platform::takeLines(
        s.lines, data, n, [&s] { return unsent(s); },
        [&s](const char *part, size_t size) {
            keep(s, part, size);
            return !s.gone;
        },
        note);
}

ssize_t writeStream(void *cookie, const char *data, size_t n)
{
    Stream &s = *static_cast<Stream *>(cookie);
    std::string note;
    {
        std::lock_guard<std::mutex> hold(lock);
        take(s, data, n, &note);
        if (!note.empty()) keep(err, note.data(), note.size());  // said even when stderr is the one behind
    }
    return (ssize_t)n;  // taken, whether written, waiting or dropped
}

void relayLoop()
{
    auto lastProgress = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point stopStart{};
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        Stream *streams[2] = {&out, &err};
        pollfd fds[3];
        Stream *polled[3] = {nullptr, nullptr, nullptr};
        int count = 0;
        fds[count++] = pollfd{wakeRead, POLLIN, 0};
        for (Stream *s : streams) {
            if (unsent(*s) > 0) {
                polled[count] = s;
                fds[count++] = pollfd{s->fd, POLLOUT, 0};
            }
        }
        auto now = std::chrono::steady_clock::now();
        if (stopping) {
            if (stopStart == std::chrono::steady_clock::time_point{}) stopStart = lastProgress = now;
            if (count == 1 || now - lastProgress > EXIT_STALL || now - stopStart > EXIT_LIMIT) break;
        }
        hold.unlock();
        int ready = poll(fds, (nfds_t)count, stopping ? 50 : -1);
        const int pollError = ready < 0 ? errno : 0;
        hold.lock();
        if (pollError != 0 && pollError != EINTR) break;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (read(wakeRead, drain, sizeof drain) > 0) {
            }
        }
        for (int i = 1; i < count; i++) {
            Stream &s = *polled[i];
            if (!fds[i].revents || s.gone) continue;
            // A piece at a time: the lock is held while writing, and the writer
            // side never waits, so neither side waits on the other for long.
            size_t n = unsent(s) < 65536 ? unsent(s) : 65536;
            ssize_t wrote = writeNow(s, s.pending.data() + s.sent, n);
            if (wrote < 0) {
                forget(s);
                continue;
            }
            if (wrote > 0) lastProgress = std::chrono::steady_clock::now();
            s.sent += (size_t)wrote;
            if (unsent(s) == 0) {
                s.pending.clear();
                s.sent = 0;
            } else if (s.sent > (1u << 20) && s.sent > s.pending.size() / 2) {
                s.pending.erase(0, s.sent);
                s.sent = 0;
            }
        }
    }
    stopped = true;
}

// A descriptor to the same reader that never blocks, without changing the one
// the program shares with its parent (a shell's terminal must stay blocking).
// -1 when the stream is better left as it is; -2 when the reader has gone.
int ownDescriptor(int fd, bool *socket)
{
    struct stat info;
    if (fstat(fd, &info) != 0) return -1;
    *socket = S_ISSOCK(info.st_mode);
    if (*socket) return fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode)) return -1;  // a file: writes do not wait
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int own = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own < 0 && errno == ENXIO && S_ISFIFO(info.st_mode)) return -2;  // a pipe nobody reads any more
    return own;
}

FILE *relayed(Stream &s, FILE *original, int fd, const char *name, int mode)
{
    s.lines.name = name;
    int own = ownDescriptor(fd, &s.socket);
    if (own == -1) return nullptr;
    if (own == -2) s.gone = true;
    else s.fd = own;
    cookie_io_functions_t io{};
    io.write = writeStream;
    FILE *file = fopencookie(&s, "w", io);
    if (!file) {
        if (own >= 0) close(own);
        s.fd = -1;
        return nullptr;
    }
    std::fflush(original);
    setvbuf(file, nullptr, mode, 0);
    s.file = file;
    return file;
}

void finishRelay()
{
    if (!relay) return;
    if (out.file) std::fflush(out.file);
    if (err.file) std::fflush(err.file);
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    wake();
    relay->join();
}

}  // namespace

void platform::startOutputRelay()
{
    static bool started = false;
    if (started) return;
    started = true;
    openStandardDescriptors();
    signal(SIGPIPE, SIG_IGN);
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
    wakeRead = wake[0];
    wakeWrite = wake[1];
    FILE *newOut = relayed(out, stdout, STDOUT_FILENO, "standard output", _IOLBF);
    FILE *newErr = relayed(err, stderr, STDERR_FILENO, "standard error", _IONBF);
    if (!newErr) {
        // Notes about stdout still go to stderr, written as it is.
        err.fd = STDERR_FILENO;
        err.lines.name = "standard error";
    }
    if (!newOut && !newErr) return;
    relay = new std::thread(relayLoop);
    if (newOut) stdout = newOut;
    if (newErr) stderr = newErr;
    std::atexit(finishRelay);
}
