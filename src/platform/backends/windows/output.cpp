// Standard output and error on Windows. The exe is a GUI program, so a
// double-click opens no console; started from a console, it attaches to its
// parent's, and started with its output redirected (a pipe or a file), it
// keeps what it was given.
//
// Writing must never stop the frame loop: a console whose text is being
// selected, or a pipe nobody reads, blocks WriteFile. So descriptors 1 and 2
// become pipes of our own whose reader thread only ever copies into memory; a
// writer thread hands that on to the real console or pipe as it takes it. A
// reader too far behind loses whole lines, said once on stderr; one that has
// gone loses them silently. At exit what is pending gets a bounded time to
// drain. Lines end in "\n" alone, as on Linux: the same report byte for byte.
// Only the kernel's part of windows.h: its GDI and USER names (Rectangle,
// CloseWindow, DrawText...) are the layer's own.
#define WIN32_LEAN_AND_MEAN
#define NOGDI
#define NOUSER
#define NOMINMAX
#include <windows.h>

#include "internal.h"
#include "backends/sdl_window/sdl_window.h"
#include "windows_world.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr auto EXIT_STALL = std::chrono::seconds(2);
constexpr auto EXIT_LIMIT = std::chrono::seconds(10);

struct Stream {
    platform::LineDropping lines;          // whole lines dropped while far behind
    HANDLE target = INVALID_HANDLE_VALUE;  // the console or pipe we were given
    HANDLE ownRead = nullptr;               // our pipe: the program writes, the reader thread reads
    std::string pending;                   // taken from our pipe, not yet handed on
    size_t inFlight = 0;                   // being written to the target now
    bool gone = false;                     // the target has gone: everything is dropped
    std::thread *reader = nullptr;
    std::thread *writer = nullptr;
};

std::mutex lock;
std::condition_variable changed;  // pending has grown
Stream &out = *new Stream;  // never destroyed: written to until the very end
Stream &err = *new Stream;

bool usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN; }

void keep(Stream &s, const char *data, size_t n)
{
    if (s.gone) return;
    s.pending.append(data, n);
    changed.notify_all();
}

// Whole lines are kept or dropped (held: lock).
void take(Stream &s, const char *data, size_t n)
{
    std::string note;
    platform::takeLines(
        s.lines, data, n, [&s] { return s.pending.size(); },
        [&s](const char *part, size_t size) {
            keep(s, part, size);
            return !s.gone;
        },
        &note);
    if (!note.empty()) keep(err, note.data(), note.size());
}

void readLoop(Stream *s)
{
    char buffer[16384];
    DWORD got = 0;
    while (ReadFile(s->ownRead, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        std::lock_guard<std::mutex> hold(lock);
        take(*s, buffer, got);
    }
}

void writeLoop(Stream *s)
{
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        changed.wait(hold, [&] { return !s->pending.empty(); });
        std::string piece;
        piece.swap(s->pending);
        s->inFlight = piece.size();
        hold.unlock();
        const char *p = piece.data();
        size_t left = piece.size();
        bool failed = false;
        while (left > 0) {
            DWORD wrote = 0;
            if (!WriteFile(s->target, p, (DWORD)(left < 65536 ? left : 65536), &wrote, nullptr)) {
                failed = true;
                break;
            }
            p += wrote;
            left -= wrote;
        }
        hold.lock();
        s->inFlight = 0;
        if (failed) {
            s->gone = true;
            std::string().swap(s->pending);
        }
        changed.notify_all();
    }
}

// Points descriptor fd (and so `file`) at a pipe of ours in front of `target`.
bool relay(Stream &s, FILE *file, int fd, HANDLE target, const char *name)
{
    s.lines.name = name;
    // A file on disk never makes a write wait: left as it is.
    if (GetFileType(target) == FILE_TYPE_DISK) {
        _setmode(fd, _O_BINARY);
        return false;
    }
    // A handle of our own: moving descriptor fd onto our pipe closes its old one.
    if (!DuplicateHandle(GetCurrentProcess(), target, GetCurrentProcess(), &s.target, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return false;
    }
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&s.ownRead, &writeEnd, nullptr, 1u << 16)) {
        CloseHandle(s.target);
        return false;
    }
    int own = _open_osfhandle((intptr_t)writeEnd, _O_WRONLY | _O_BINARY);
    if (own < 0) {
        CloseHandle(writeEnd);
        CloseHandle(s.ownRead);
        CloseHandle(s.target);
        return false;
    }
    std::fflush(file);
    _dup2(own, fd);
    _close(own);
    _setmode(fd, _O_BINARY);
    // The C runtime has no line buffering: each printf goes straight into our pipe.
    setvbuf(file, nullptr, _IONBF, 0);
    s.reader = new std::thread(readLoop, &s);
    s.writer = new std::thread(writeLoop, &s);
    return true;
}

// At exit: waits until what was written has been handed on, or the reader
// has stalled too long; the threads then end with the process.
void finish()
{
    std::fflush(stdout);
    std::fflush(stderr);
    const auto start = std::chrono::steady_clock::now();
    auto progress = start;
    size_t lastLeft = SIZE_MAX;
    for (;;) {
        size_t left = 0;
        for (Stream *s : {&out, &err}) {
            if (!s->reader) continue;
            DWORD unread = 0;
            if (PeekNamedPipe(s->ownRead, nullptr, 0, nullptr, &unread, nullptr)) left += unread;
            std::lock_guard<std::mutex> hold(lock);
            if (!s->gone) left += s->pending.size() + s->inFlight;
        }
        if (left == 0) return;
        auto now = std::chrono::steady_clock::now();
        if (left != lastLeft) {
            lastLeft = left;
            progress = now;
        }
        if (now - progress > EXIT_STALL || now - start > EXIT_LIMIT) return;
        Sleep(10);
    }
}

}  // namespace

void platform::startOutputRelay()
{
    static bool started = false;
    if (started) return;
    started = true;
    HANDLE given = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE givenErr = GetStdHandle(STD_ERROR_HANDLE);
    if (!usable(given) && !usable(givenErr) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        // Started from a console: its report and selection lines go there.
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
        given = givenErr = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    }
    bool relayed = false;
    if (usable(given)) relayed = relay(out, stdout, 1, given, "standard output") || relayed;
    if (usable(givenErr)) relayed = relay(err, stderr, 2, givenErr, "standard error") || relayed;
    if (relayed) std::atexit(finish);
}
