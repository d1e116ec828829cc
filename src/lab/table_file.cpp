#include "lab/table_file.h"

#include "lab/quote.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static std::string sizeText(size_t bytes)
{
    return bytes % (1 << 20) == 0 ? std::to_string(bytes >> 20) + " MB" : std::to_string(bytes) + " bytes";
}

BoundedRead readAtMost(const std::string &path, size_t limit, std::string *text, long long *size)
{
    text->clear();
    *size = -1;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return READ_FAILED;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (unsigned long long)st.st_size > limit) {
        *size = (long long)st.st_size;
        close(fd);
        return READ_TOO_LARGE;
    }
    // Whatever stat said: a pipe or a device is read no further than the limit.
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || text->size() + (size_t)n > limit) {
            int saved = errno;
            close(fd);
            errno = saved;
            if (n == 0) {
                return READ_WHOLE;
            }
            text->clear();
            return n < 0 ? READ_FAILED : READ_TOO_LARGE;
        }
        text->append(buffer, (size_t)n);
    }
}

bool readBoundedFile(const std::string &path, size_t limit, std::string *text, std::string *message)
{
    long long size;
    switch (readAtMost(path, limit, text, &size)) {
    case READ_WHOLE:
        return true;
    case READ_TOO_LARGE:
        *message = shownName(path) + " is over " + sizeText(limit) + ", far more than quorvel-lab writes there: it is not ours";
        return false;
    default:
        *message = "cannot read " + shownName(path) + ": " + strerror(errno);
        return false;
    }
}

std::string tablePath(const std::string &dir, const std::string &file)
{
    std::string plain = dir + "/" + file;
    struct stat st;
    if (stat(plain.c_str(), &st) != 0 && stat((plain + ".gz").c_str(), &st) == 0) {
        return plain + ".gz";
    }
    return plain;
}

struct TableReader {
    std::string path;
    gzFile in;
    long lines;
    char buffer[1 << 16];
    size_t start;
    size_t end;
    bool atEnd;
};

TableReader *openTableReader(const std::string &path, std::string *message)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *message = "cannot read " + shownName(path) + ": " + strerror(errno);
        return NULL;
    }
    // zlib reads a file that is not gzip as it stands.
    gzFile in = gzdopen(fd, "rb");
    if (in == NULL) {
        *message = "cannot read " + shownName(path) + ": " + strerror(errno ? errno : ENOMEM);
        close(fd);
        return NULL;
    }
    gzbuffer(in, 1 << 17);
    TableReader *r = new TableReader();
    r->path = path;
    r->in = in;
    r->lines = 0;
    r->start = r->end = 0;
    r->atEnd = false;
    return r;
}

bool readTableLine(TableReader *r, std::string *line, std::string *message)
{
    line->clear();
    for (;;) {
        if (r->start < r->end) {
            const char *from = r->buffer + r->start;
            const char *newline = (const char *)memchr(from, '\n', r->end - r->start);
            size_t take = newline ? (size_t)(newline - from) : r->end - r->start;
            if (line->size() + take > TABLE_LINE_LIMIT) {
                *message = shownName(r->path) + " line " + std::to_string(r->lines + 1) + " is over " +
                           std::to_string(TABLE_LINE_LIMIT >> 20) + " MB long: it is not a quorvel-lab table";
                return false;
            }
            line->append(from, take);
            r->start += take + (newline ? 1 : 0);
            if (newline) {
                r->lines++;
                return true;
            }
        }
        if (r->atEnd) {
            if (!line->empty()) {
                r->lines++;
                return true;  // a last line without its newline
            }
            return false;
        }
        int n = gzread(r->in, r->buffer, sizeof r->buffer);
        if (n < 0) {
            int code = 0;
            const char *what = gzerror(r->in, &code);
            *message = "cannot read " + shownName(r->path) + ": " +
                       (code == Z_ERRNO ? strerror(errno) : std::string(what) + " (the compressed file is damaged)");
            return false;
        }
        if (n == 0) {
            int code = 0;
            gzerror(r->in, &code);
            if (code == Z_BUF_ERROR) {
                *message = shownName(r->path) + " ends in the middle of its compressed stream: it was cut short";
                return false;
            }
        }
        r->start = 0;
        r->end = (size_t)n;
        r->atEnd = n == 0;
    }
}

long tableLineNumber(const TableReader *r)
{
    return r->lines;
}

void closeTableReader(TableReader *r)
{
    if (r != NULL) {
        gzclose(r->in);
        delete r;
    }
}
