// Resource files on Windows: opened through the C runtime (so callers close
// them with close() as on Linux), read at a position with ReadFile, which
// several threads may do at once on one handle. Paths arrive in UTF-8 (SDL's
// base path is) and go to the wide-character calls: the narrow ones read
// them in the ANSI code page, where a folder named Quorvél is not found.
// Only the kernel's part of windows.h: its GDI and USER names (Rectangle,
// CloseWindow, DrawText...) are the layer's own.
#define WIN32_LEAN_AND_MEAN
#define NOGDI
#define NOUSER
#define NOMINMAX
#include <windows.h>

#include "internal.h"

#include <cerrno>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <string>

namespace {

// UTF-8 to UTF-16; false for bytes that are not UTF-8.
bool widePath(const char *path, std::wstring *wide)
{
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (n <= 0) return false;
    wide->resize((size_t)n);
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide->data(), n) == n;
}

}  // namespace

bool platform::changeDirectory(const char *path)
{
    std::wstring wide;
    return widePath(path, &wide) && _wchdir(wide.c_str()) == 0;
}

int platform::openResourceFile(const char *path, uint64_t maxBytes, uint64_t *size, const char **why)
{
    std::wstring wide;
    if (!widePath(path, &wide)) {
        *why = "the name is not UTF-8";
        return -1;
    }
    int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        switch (errno) {
        case ENOENT: *why = "no such file"; break;
        case EACCES: *why = "permission denied"; break;  // also what a directory gives
        case EMFILE: *why = "too many open files"; break;
        default: *why = "cannot open the file"; break;
        }
        return -1;
    }
    struct _stat64 info;
    const char *problem = nullptr;
    HANDLE handle = (HANDLE)_get_osfhandle(fd);
    if (_fstat64(fd, &info) != 0) problem = "cannot read the file";
    else if (info.st_mode & _S_IFDIR) problem = "a directory, not a file";
    else if (!(info.st_mode & _S_IFREG) || GetFileType(handle) != FILE_TYPE_DISK) problem = "not a regular file";
    else if (info.st_size < 0) problem = "cannot read the file";
    else if ((uint64_t)info.st_size > maxBytes) problem = "file too large";
    if (problem) {
        _close(fd);
        *why = problem;
        return -1;
    }
    *size = (uint64_t)info.st_size;
    return fd;
}

bool platform::readResourceFile(int fd, uint64_t pos, void *to, size_t n)
{
    HANDLE handle = (HANDLE)_get_osfhandle(fd);
    if (handle == INVALID_HANDLE_VALUE) return false;
    unsigned char *p = static_cast<unsigned char *>(to);
    while (n > 0) {
        OVERLAPPED at{};
        at.Offset = (DWORD)(pos & 0xFFFFFFFFu);
        at.OffsetHigh = (DWORD)(pos >> 32);
        DWORD want = n > (1u << 30) ? (1u << 30) : (DWORD)n;
        DWORD got = 0;
        if (!ReadFile(handle, p, want, &got, &at) || got == 0) return false;  // cut short under us
        p += got;
        pos += got;
        n -= got;
    }
    return true;
}
