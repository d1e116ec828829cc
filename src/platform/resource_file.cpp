// Opening the files resources are loaded from, shared by sounds, music and fonts.
#include "internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

const char *openFailure(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR: return "no such file";
    case EACCES:
    case EPERM: return "permission denied";
    case EMFILE:
    case ENFILE: return "too many open files";
    case ELOOP: return "too many symbolic links";
    case ENOMEM: return "out of memory";
    default: return "cannot open the file";
    }
}

}  // namespace

int platform::openResourceFile(const char *path, uint64_t maxBytes, uint64_t *size, const char **why)
{
    // Non-blocking, so a FIFO in the file's place does not wait for a writer:
    // its type shows before anything is read.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = openFailure(errno);
        return -1;
    }
    struct stat info;
    const char *problem = nullptr;
    if (fstat(fd, &info) != 0) problem = "cannot read the file";
    else if (S_ISDIR(info.st_mode)) problem = "a directory, not a file";
    else if (!S_ISREG(info.st_mode)) problem = "not a regular file";
    else if (info.st_size < 0) problem = "cannot read the file";
    else if ((uint64_t)info.st_size > maxBytes) problem = "file too large";
    if (problem) {
        close(fd);
        *why = problem;
        return -1;
    }
    // Reads from a regular file never wait anyway; the flag goes for plainness.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *size = (uint64_t)info.st_size;
    return fd;
}

bool platform::readResourceFile(int fd, uint64_t pos, void *to, size_t n)
{
    unsigned char *p = static_cast<unsigned char *>(to);
    while (n > 0) {
        ssize_t got = pread(fd, p, n, (off_t)pos);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // an error, or the file was cut short under us
        p += got;
        pos += (uint64_t)got;
        n -= (size_t)got;
    }
    return true;
}

bool platform::changeDirectory(const char *path) { return chdir(path) == 0; }
