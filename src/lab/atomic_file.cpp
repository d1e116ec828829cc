/*
 * Writes files so that readers see them whole or not at all. atomicOpen creates a temporary beside
 * the target and records its name in openTemporaries. atomicWrite appends bytes either as they are
 * or through a zlib deflate stream. atomicCommit, or atomicFinish followed by atomicPlace, ends
 * the stream, syncs, closes and renames the file into place. The first failing errno is kept in
 * the AtomicFile and checked by every later step, so the reason only surfaces at finish or commit.
 * Every path that frees an AtomicFile goes through release, which also drops its name from
 * openTemporaries.
 */
#include "lab/atomic_file.h"

#include "lab/untrusted.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Each deflate pass fills one 64 KiB output buffer before it is written. Level 1 asks zlib for its
// fastest compression.
enum { BUFFER_BYTES = 1 << 16, GZIP_LEVEL = 1 };

struct AtomicFile {
    std::string path;
    std::string temporary;
    int fd;
    bool gzip;
    z_stream zs;
    int error;  // the first errno, 0 while all is well
    // Compressed output is staged here by deflateSome and handed to writeAll. It is unused when
    // gzip is off.
    unsigned char out[BUFFER_BYTES];
};

// A random part drawn once per process (a worker inherits its parent's, its
// own process id tells them apart).
static unsigned temporaryTag()
{
    // Both are cached across calls, so /dev/urandom is read at most once in each process.
    static pid_t drawnIn = 0;
    static unsigned tag = 0;
    // A forked child inherits both statics but has a new process id, so its first call draws a
    // fresh tag.
    if (drawnIn != getpid()) {
        unsigned value = 0;
        int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd < 0 || read(fd, &value, sizeof value) != (ssize_t)sizeof value) {
            // If /dev/urandom cannot be opened or gives a short read, the tag falls back to a mix
            // of the process id and the current second.
            value = (unsigned)getpid() * 2654435761u ^ (unsigned)time(NULL);
        }
        if (fd >= 0) {
            close(fd);
        }
        tag = value;
        drawnIn = getpid();
    }
    return tag;
}

// For example "out/bubbles.csv" becomes "out/.quorvel-lab.bubbles.csv.1234.0a1b2c3d.tmp", in the
// same folder so the later rename stays within one filesystem.
std::string atomicTemporaryPath(const std::string &path)
{
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The tail holds a dot, the digits of a long, a dot, eight hex digits and the suffix, which
    // fits well inside 40 bytes.
    char tail[40];
    snprintf(tail, sizeof tail, ".%ld.%08x%s", (long)getpid(), temporaryTag(), TEMPORARY_SUFFIX);
    return dir + TEMPORARY_PREFIX + name + tail;
}

// This is the inverse of atomicTemporaryPath. For ".quorvel-lab.a.b.csv.77.0a1b2c3d.tmp" the
// middle is "a.b.csv.77.0a1b2c3d", the last dot sets off the random part and the dot before it the
// pid, giving 77. Dots inside NAME do no harm because both dots are searched from the right.
long temporaryOwner(const std::string &name)
{
    size_t prefix = strlen(TEMPORARY_PREFIX);
    size_t suffix = strlen(TEMPORARY_SUFFIX);
    if (name.size() < prefix + suffix || name.compare(0, prefix, TEMPORARY_PREFIX) != 0 ||
        name.compare(name.size() - suffix, suffix, TEMPORARY_SUFFIX) != 0) {
        return 0;
    }
    // NAME.PID.RANDOM between them: RANDOM eight hex digits, PID a process id.
    std::string middle = name.substr(prefix, name.size() - prefix - suffix);
    size_t dot = middle.rfind('.');
    if (dot == std::string::npos || dot == 0 || middle.size() - dot - 1 != 8 ||
        middle.find_first_not_of("0123456789abcdef", dot + 1) != std::string::npos) {
        return 0;
    }
    size_t pidDot = middle.rfind('.', dot - 1);
    if (pidDot == std::string::npos || pidDot == 0) {
        return 0;
    }
    // Leading zeros, empty digits and more than ten digits are refused, so only text that
    // atomicTemporaryPath's "%ld" could have printed is read back as a pid.
    std::string digits = middle.substr(pidDot + 1, dot - pidDot - 1);
    if (digits.empty() || digits.size() > 10 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    // At most ten digits always fit in a long long, so stoll cannot overflow here.
    long long pid = std::stoll(digits);
    return pid > 0 && pid <= INT_MAX ? (long)pid : 0;
}

static bool writeAll(AtomicFile *f, const unsigned char *data, size_t size)
{
    while (size > 0 && f->error == 0) {
        ssize_t n = write(f->fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write that returns 0 is recorded as ENOSPC so the loop cannot spin without progress. A
        // write interrupted by a signal is simply retried.
        if (n <= 0) {
            f->error = n < 0 ? errno : ENOSPC;
            break;
        }
        data += n;
        size -= (size_t)n;
    }
    return f->error == 0;
}

// Feeds zlib until it has taken the input (or, finishing, until it is done).
static bool deflateSome(AtomicFile *f, int flush)
{
    for (;;) {
        f->zs.next_out = f->out;
        f->zs.avail_out = sizeof f->out;
        int result = deflate(&f->zs, flush);
        if (result == Z_STREAM_ERROR) {
            f->error = EIO;
            return false;
        }
        if (!writeAll(f, f->out, sizeof f->out - f->zs.avail_out)) {
            return false;
        }
        // Without finishing, a buffer that zlib left partly empty means it has consumed all the
        // input. When finishing, only Z_STREAM_END ends the loop, since the trailer may need
        // several buffers.
        if (flush == Z_FINISH ? result == Z_STREAM_END : f->zs.avail_out != 0) {
            return true;
        }
    }
}

// Every temporary file this process has open, for abandonTemporaries.
static std::vector<std::string> openTemporaries;

// Called from release, so a file that is committed, placed or abandoned no longer appears in
// openTemporaries.
static void forget(const std::string &temporary)
{
    std::vector<std::string>::iterator it = std::find(openTemporaries.begin(), openTemporaries.end(), temporary);
    if (it != openTemporaries.end()) {
        openTemporaries.erase(it);
    }
}

// This only unlinks the names. Any AtomicFile objects and descriptors still held elsewhere are not
// touched.
void abandonTemporaries()
{
    for (const std::string &temporary : openTemporaries) {
        unlink(temporary.c_str());
    }
    openTemporaries.clear();
}

AtomicFile *atomicOpen(const std::string &path, bool gzip, std::string *message)
{
    AtomicFile *f = new AtomicFile();
    f->path = path;
    f->temporary = atomicTemporaryPath(path);
    f->gzip = gzip;
    f->error = 0;
    // O_TRUNC empties a leftover temporary of the same name. The 0666 mode is narrowed by the
    // process umask.
    f->fd = open(f->temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (f->fd < 0) {
        *message = "cannot write " + shownName(path) + ": " + strerror(errno);
        delete f;
        return NULL;
    }
    // mtime 0 and no name in the header: the same table gives the same bytes.
    if (gzip && deflateInit2(&f->zs, GZIP_LEVEL, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        *message = "cannot write " + shownName(path) + ": zlib would not start";
        // If zlib fails to start, nothing is left behind: the descriptor is closed and the empty
        // temporary removed before its name is ever registered.
        close(f->fd);
        unlink(f->temporary.c_str());
        delete f;
        return NULL;
    }
    // The name is registered only once the file is open and the stream started, so
    // abandonTemporaries never unlinks a name that failed to open.
    openTemporaries.push_back(f->temporary);
    return f;
}

bool atomicWrite(AtomicFile *f, const char *data, size_t size)
{
    if (f->error != 0) {
        return false;
    }
    if (!f->gzip) {
        return writeAll(f, (const unsigned char *)data, size);
    }
    // zlib's avail_in is 32 bits wide.
    while (size > 0) {
        // The data is fed in chunks of at most 2^30 bytes, so each chunk's length fits zlib's
        // 32-bit avail_in. For example, 3 GiB is fed in three chunks.
        size_t part = size < (1u << 30) ? size : (1u << 30);
        f->zs.next_in = (Bytef *)data;
        f->zs.avail_in = (uInt)part;
        if (!deflateSome(f, Z_NO_FLUSH)) {
            return false;
        }
        data += part;
        size -= part;
    }
    return true;
}

static void release(AtomicFile *f, bool removeTemporary)
{
    if (f->gzip) {
        deflateEnd(&f->zs);
    }
    // atomicFinish sets fd to -1 after closing, so this branch closes only a descriptor that is
    // still open.
    if (f->fd >= 0) {
        close(f->fd);
    }
    if (removeTemporary) {
        unlink(f->temporary.c_str());
    }
    forget(f->temporary);
    delete f;
}

void atomicAbandon(AtomicFile *f)
{
    if (f != NULL) {
        release(f, true);
    }
}

bool atomicFinish(AtomicFile *f, std::string *message)
{
    // With an empty input and Z_FINISH, zlib flushes what it holds and writes the gzip trailer.
    // Any failure lands in f->error rather than in the ignored result.
    if (f->gzip && f->error == 0) {
        f->zs.next_in = NULL;
        f->zs.avail_in = 0;
        deflateSome(f, Z_FINISH);
    }
    if (f->error == 0 && fsync(f->fd) != 0) {
        f->error = errno;
    }
    // fd is cleared before close so that release never closes the same descriptor twice, even when
    // close fails.
    int fd = f->fd;
    f->fd = -1;
    // A close failure is kept only if nothing failed earlier, so the message shows the first
    // cause.
    if (close(fd) != 0 && f->error == 0) {
        f->error = errno;
    }
    if (f->error != 0) {
        *message = "cannot write " + shownName(f->path) + ": " + strerror(f->error);
        return false;
    }
    return true;
}

bool atomicPlace(AtomicFile *f, std::string *message)
{
    // rename replaces any previous file at the path in one step. On failure the temporary is
    // removed, so no partial file stays.
    if (rename(f->temporary.c_str(), f->path.c_str()) != 0) {
        *message = "cannot write " + shownName(f->path) + ": " + strerror(errno);
        release(f, true);
        return false;
    }
    release(f, false);
    return true;
}

bool atomicCommit(AtomicFile *f, std::string *message)
{
    // On failure the file is still open under its temporary name, so it is released here with the
    // temporary removed.
    if (!atomicFinish(f, message)) {
        release(f, true);
        return false;
    }
    return atomicPlace(f, message);
}

bool writeAtomically(const std::string &path, const std::string &text, std::string *message)
{
    AtomicFile *f = atomicOpen(path, false, message);
    if (f == NULL) {
        return false;
    }
    // The result is not checked here because a failure stays in f->error and atomicCommit reports
    // it.
    atomicWrite(f, text.data(), text.size());
    return atomicCommit(f, message);
}

int removeDeadTemporaries(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (d == NULL) {
        return 0;
    }
    int removed = 0;
    while (struct dirent *entry = readdir(d)) {
        long pid = temporaryOwner(entry->d_name);
        // Entries are skipped when they are not our temporaries, when they belong to this process,
        // or when their owner still exists. An owner still exists when kill(pid, 0) succeeds or
        // fails with anything but ESRCH, for example EPERM for another user's live process.
        if (pid == 0 || pid == (long)getpid() || kill((pid_t)pid, 0) == 0 || errno != ESRCH) {
            continue;
        }
        std::string path = dir + "/" + entry->d_name;
        struct stat st;
        // lstat does not follow links, so only a regular file is unlinked, never what a link
        // points to.
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) == 0) {
            removed++;
        }
    }
    closedir(d);
    return removed;
}

// Syncing a directory makes the renames and removals made in it durable. Failures to open or sync
// it are ignored.
void syncFolder(const std::string &dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}
