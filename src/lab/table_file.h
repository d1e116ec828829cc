// Reading what the lab finds in a folder, bounded: small files whole up to a
// limit, tables line by line whether plain (.csv) or compressed (.csv.gz),
// a line no longer than a limit. Whatever a file holds, a refusal is one line
// and memory stays bounded.
#ifndef QUORVEL_LAB_TABLE_FILE_H
#define QUORVEL_LAB_TABLE_FILE_H

#include <string>

enum {
    SMALL_FILE_LIMIT = 1 << 20,     // settings, plans, manifests, condition files: a few KB when ours
    INVOCATIONS_LIMIT = 16 << 20,   // one line per command run on the folder
    TABLE_LINE_LIMIT = 1 << 20,     // a row of ours is under 1 KB
    RECORD_LIMIT = 64 << 20,        // experiment.json: a few hundred bytes for each of up to 10000s of conditions
};

// Reads PATH whole when it holds at most `limit` bytes; a device or pipe is
// read no further than that. On READ_FAILED errno says why; on
// READ_TOO_LARGE `size` is the file's size when stat knew it, else -1.
// `wait`: a FIFO or pipe is waited for (its writer, its bytes) to its end,
// where otherwise what it holds at once is read.
enum BoundedRead { READ_WHOLE, READ_TOO_LARGE, READ_FAILED };
BoundedRead readAtMost(const std::string &path, size_t limit, std::string *text, long long *size, bool wait = false);

// The whole of PATH if it is at most `limit` bytes (a device or pipe is read
// no further than that). False with a one-line message: "cannot read PATH:
// <errno's text>", or "PATH is over N bytes: <what>" with `what` said for it.
bool readBoundedFile(const std::string &path, size_t limit, std::string *text, std::string *message);

// "bubbles.csv" or "bubbles.csv.gz", whichever is in DIR; the plain name when neither.
std::string tablePath(const std::string &dir, const std::string &file);

struct TableReader;
// Opens a table, plain or gzip-compressed (told by its bytes, not its name).
// NULL with "cannot read PATH: <errno's text>".
TableReader *openTableReader(const std::string &path, std::string *message);
// The next line without its newline; false at the end, or on an error with
// `message` set (a line over TABLE_LINE_LIMIT, a damaged compressed stream).
bool readTableLine(TableReader *reader, std::string *line, std::string *message);
// Lines read so far.
long tableLineNumber(const TableReader *reader);
void closeTableReader(TableReader *reader);

#endif
