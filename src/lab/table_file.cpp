/*
 * Reads files from a results folder without letting their size decide memory use. readAtMost and
 * readBoundedFile take small files whole, up to a limit. A TableReader from openTableReader serves
 * lines through readTableLine, which refills its window with fill. fill reads plain bytes or
 * inflates a single gzip member. closeTableReader frees the file and any zlib state.
 */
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
    // Whole mebibytes read as MB: 1 << 20 gives 1 MB and 16 << 20 gives 16 MB. Any other limit
    // shows its byte count.
    return bytes % (1 << 20) == 0 ? std::to_string(bytes >> 20) + " MB" : std::to_string(bytes) + " bytes";
}

BoundedRead readAtMost(const std::string &path, size_t limit, std::string *text, long long *size, bool wait)
{
    text->clear();
    *size = -1;
    // Without wait, O_NONBLOCK stops opening a FIFO from blocking until a writer appears.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (wait ? 0 : O_NONBLOCK));
    if (fd < 0) {
        return READ_FAILED;
    }
    struct stat st;
    // A regular file over the limit is refused by its stat size before any byte is read. This is
    // the only path that sets size.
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
            // errno is saved across close so the caller's strerror reports the read's failure.
            int saved = errno;
            close(fd);
            errno = saved;
            if (n == 0) {
                return READ_WHOLE;
            }
            // Past the limit no partial text is kept, and size stays -1.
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
    // READ_FAILED: errno still holds the reason readAtMost kept.
    default:
        *message = "cannot read " + shownName(path) + ": " + strerror(errno);
        return false;
    }
}

std::string tablePath(const std::string &dir, const std::string &file)
{
    std::string plain = dir + "/" + file;
    struct stat st;
    // The compressed name is used only when the plain one is missing; with both present the plain
    // table wins.
    if (stat(plain.c_str(), &st) != 0 && stat((plain + ".gz").c_str(), &st) == 0) {
        return plain + ".gz";
    }
    return plain;
}

// Holds about 128 KB of buffers, so it is allocated on the heap. buffer[start, end) is read but
// not yet handed out as lines, and atEnd is set once fill returns 0.
struct TableReader {
    std::string path;
    int fd;
    bool started;  // the first bytes looked at
    bool gzip;     // told by them
    bool ended;    // the compressed member ended
    z_stream zs;
    unsigned char input[1 << 16];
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
    TableReader *r = new TableReader();
    r->path = path;
    r->fd = fd;
    r->started = r->gzip = r->ended = false;
    r->lines = 0;
    r->start = r->end = 0;
    r->atEnd = false;
    return r;
}

static ssize_t readRaw(TableReader *r, void *into, size_t size, std::string *message)
{
    for (;;) {
        ssize_t n = read(r->fd, into, size);
        if (n >= 0) {
            return n;
        }
        if (errno != EINTR) {
            *message = "cannot read " + shownName(r->path) + ": " + strerror(errno);
            return -1;
        }
    }
}

// The table's next bytes into r->buffer: as they stand, or inflated from
// exactly one gzip member with nothing after it (zlib's gzread would take a
// second member, or skip trailing bytes, as if they belonged). 0 at the end;
// -1 with `message` set.
static ssize_t fill(TableReader *r, std::string *message)
{
    if (!r->started) {
        r->started = true;
        ssize_t n = readRaw(r, r->input, sizeof r->input, message);
        if (n <= 0) {
            return n;
        }
        // Checks for the gzip magic bytes 0x1f 0x8b. A first read under two bytes, or one without
        // them, is served as plain text.
        r->gzip = n >= 2 && r->input[0] == 0x1f && r->input[1] == 0x8b;
        if (!r->gzip) {
            memcpy(r->buffer, r->input, (size_t)n);
            return n;
        }
        memset(&r->zs, 0, sizeof r->zs);
        if (inflateInit2(&r->zs, 15 + 16) != Z_OK) {
            *message = "cannot read " + shownName(r->path) + ": zlib would not start";
            // Cleared so closeTableReader does not call inflateEnd on a stream that never started.
            r->gzip = false;
            return -1;
        }
        r->zs.next_in = r->input;
        r->zs.avail_in = (uInt)n;
    }
    if (!r->gzip) {
        return readRaw(r, r->buffer, sizeof r->buffer, message);
    }
    while (!r->ended) {
        if (r->zs.avail_in == 0) {
            ssize_t n = readRaw(r, r->input, sizeof r->input, message);
            if (n < 0) {
                return -1;
            }
            if (n == 0) {
                *message = shownName(r->path) + " ends in the middle of its compressed stream: it was cut short";
                return -1;
            }
            r->zs.next_in = r->input;
            r->zs.avail_in = (uInt)n;
        }
        r->zs.next_out = (Bytef *)r->buffer;
        r->zs.avail_out = sizeof r->buffer;
        int result = inflate(&r->zs, Z_NO_FLUSH);
        // Z_BUF_ERROR only means no progress with the buffers at hand, and the loop then fetches
        // more input.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            *message = "cannot read " + shownName(r->path) + ": " + (r->zs.msg ? r->zs.msg : "inflate failed") +
                       " (the compressed file is damaged)";
            return -1;
        }
        r->ended = result == Z_STREAM_END;
        size_t produced = sizeof r->buffer - r->zs.avail_out;
        // Returns as soon as any output exists. A pass that yields nothing, such as one consuming
        // only header bytes, loops for more input.
        if (produced > 0) {
            return (ssize_t)produced;
        }
    }
    // One member, and nothing after it: a second member or stray bytes are not ours.
    if (r->zs.avail_in == 0) {
        ssize_t n = readRaw(r, r->input, sizeof r->input, message);
        if (n < 0) {
            return -1;
        }
        r->zs.avail_in = (uInt)n;
    }
    if (r->zs.avail_in > 0) {
        *message = shownName(r->path) + " holds bytes after the end of its compressed table (a second gzip member "
                                        "or trailing data): it is damaged";
        return -1;
    }
    return 0;
}

bool readTableLine(TableReader *r, std::string *line, std::string *message)
{
    line->clear();
    for (;;) {
        if (r->start < r->end) {
            const char *from = r->buffer + r->start;
            const char *newline = (const char *)memchr(from, '\n', r->end - r->start);
            size_t take = newline ? (size_t)(newline - from) : r->end - r->start;
            // Checked before appending, so a line never grows past the limit even when it spans
            // many refills.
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
            // An empty remainder at the end is not a line, so a file ending in a newline yields no
            // extra empty line.
            if (!line->empty()) {
                r->lines++;
                return true;  // a last line without its newline
            }
            return false;
        }
        ssize_t n = fill(r, message);
        // An error returns the same false as the end does; only the message set here tells them
        // apart.
        if (n < 0) {
            return false;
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
        if (r->gzip) {
            inflateEnd(&r->zs);
        }
        close(r->fd);
        delete r;
    }
}
