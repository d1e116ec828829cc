#include "lab/atomic_file.h"

#include "lab/untrusted.h"

#include <zlib.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

enum { BUFFER_BYTES = 1 << 16, GZIP_LEVEL = 1 };

struct AtomicFile {
    std::string path;
    std::string temporary;
    int fd;
    bool gzip;
    z_stream zs;
    int error;  // the first errno, 0 while all is well
    unsigned char out[BUFFER_BYTES];
};

std::string atomicTemporaryPath(const std::string &path)
{
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return dir + "." + name + ".tmp-" + std::to_string(getpid());
}

static bool writeAll(AtomicFile *f, const unsigned char *data, size_t size)
{
    while (size > 0 && f->error == 0) {
        ssize_t n = write(f->fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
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
        if (flush == Z_FINISH ? result == Z_STREAM_END : f->zs.avail_out != 0) {
            return true;
        }
    }
}

AtomicFile *atomicOpen(const std::string &path, bool gzip, std::string *message)
{
    AtomicFile *f = new AtomicFile();
    f->path = path;
    f->temporary = atomicTemporaryPath(path);
    f->gzip = gzip;
    f->error = 0;
    f->fd = open(f->temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (f->fd < 0) {
        *message = "cannot write " + shownName(path) + ": " + strerror(errno);
        delete f;
        return NULL;
    }
    // mtime 0 and no name in the header: the same table gives the same bytes.
    if (gzip && deflateInit2(&f->zs, GZIP_LEVEL, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        *message = "cannot write " + shownName(path) + ": zlib would not start";
        close(f->fd);
        unlink(f->temporary.c_str());
        delete f;
        return NULL;
    }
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
    if (f->fd >= 0) {
        close(f->fd);
    }
    if (removeTemporary) {
        unlink(f->temporary.c_str());
    }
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
    if (f->gzip && f->error == 0) {
        f->zs.next_in = NULL;
        f->zs.avail_in = 0;
        deflateSome(f, Z_FINISH);
    }
    if (f->error == 0 && fsync(f->fd) != 0) {
        f->error = errno;
    }
    int fd = f->fd;
    f->fd = -1;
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
    atomicWrite(f, text.data(), text.size());
    return atomicCommit(f, message);
}

// The process id of a temporary name of ours, or 0: ".NAME.tmp-PID", or
// "NAME.tmp-PID" with an extension after it (plot's figures before now).
static long temporaryOwner(const char *name)
{
    const char *tag = strstr(name, ".tmp-");
    if (tag == NULL) {
        return 0;
    }
    const char *digits = tag + 5;
    char *end = NULL;
    long pid = strtol(digits, &end, 10);
    if (end == digits || pid <= 0 || (*end != '\0' && *end != '.')) {
        return 0;
    }
    return pid;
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
        if (pid == 0 || pid == (long)getpid() || kill((pid_t)pid, 0) == 0 || errno != ESRCH) {
            continue;
        }
        std::string path = dir + "/" + entry->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) == 0) {
            removed++;
        }
    }
    closedir(d);
    return removed;
}

void syncFolder(const std::string &dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}
