#include "lab/untrusted.h"

#include "lab/table_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// ---- names ----

bool checkFolderName(const std::string &path, const std::string &what, std::string *message)
{
    if (path.empty()) {
        *message = what + " needs a folder name";
        return false;
    }
    if (path.size() > 4096) {
        *message = what + " is " + std::to_string(path.size()) + " bytes long, " + quoteValue(path) +
                   ": a folder name may be at most 4096";
        return false;
    }
    size_t control = firstControl(path);
    if (control != std::string::npos) {
        *message = what + " " + quoteValue(path) + " holds a control character at byte " + std::to_string(control + 1) +
                   ": choose a folder name of printable characters";
        return false;
    }
    return true;
}

// ---- reading ----

bool readExperimentFile(const std::string &path, std::string *text, LabError *error)
{
    long long size;
    // A pipe (run <(...)) or a FIFO is waited for and read to its end.
    struct stat st;
    bool stream = stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode));
    switch (readAtMost(path, EXPERIMENT_FILE_LIMIT, text, &size, stream)) {
    case READ_WHOLE:
        // Nothing from a pipe is a writer that failed, not an experiment of defaults.
        if (stream && text->empty()) {
            *error = LabError{EXIT_USAGE, "experiment file " + shownName(path) +
                                              " gave nothing (a pipe or FIFO whose writer wrote no experiment)"};
            return false;
        }
        return true;
    case READ_TOO_LARGE:
        *error = LabError{EXIT_USAGE, "experiment file " + shownName(path) + " is " +
                                          (size >= 0 ? std::to_string(size) + " bytes" : std::string("over 1 MB")) +
                                          ": an experiment file may be at most 1 MB (1048576 bytes)"};
        return false;
    default:
        *error = LabError{EXIT_USAGE, "cannot read experiment file " + shownName(path) + ": " + strerror(errno)};
        return false;
    }
}

// ---- nesting ----

static bool isBareKeyCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

struct Scanner {
    const std::string &text;
    size_t i;
    int line;
    size_t lineStart;
};

// Steps over one string of any of TOML's four kinds, starting at its quote.
// A single-line string stops before a line break, as the parser will refuse it there.
static void skipString(Scanner *s)
{
    const std::string &t = s->text;
    char quote = t[s->i];
    bool basic = quote == '"';
    if (t.compare(s->i, 3, std::string(3, quote)) == 0) {
        s->i += 3;
        while (s->i < t.size()) {
            char c = t[s->i];
            if (basic && c == '\\') {
                s->i++;
                if (s->i < t.size() && t[s->i] == '\n') {
                    s->line++;
                    s->lineStart = s->i + 1;
                }
                s->i++;
            } else if (t.compare(s->i, 3, std::string(3, quote)) == 0) {
                s->i += 3;
                // Up to two quotes more belong to the string: """a"""""
                for (int extra = 0; extra < 2 && s->i < t.size() && t[s->i] == quote; extra++) {
                    s->i++;
                }
                return;
            } else {
                if (c == '\n') {
                    s->line++;
                    s->lineStart = s->i + 1;
                }
                s->i++;
            }
        }
        return;
    }
    s->i++;
    while (s->i < t.size() && t[s->i] != '\n') {
        char c = t[s->i];
        if (basic && c == '\\') {
            s->i += s->i + 1 < t.size() && t[s->i + 1] != '\n' ? 2 : 1;
        } else if (c == quote) {
            s->i++;
            return;
        } else {
            s->i++;
        }
    }
}

// Where keys are read, and how deep a key read there starts: the table
// header's parts at the top, an inline table's own depth inside one.
struct DepthScan {
    Scanner s;
    int limit;
    int *line;
    int *column;
    bool keyMode = true;
    bool header = false;
    int base = 0;          // depth keys start from in this place
    int headerDepth = 0;   // parts of the last [table] header
    int parts = 0;         // parts of the key being read
    bool wantPart = true;  // at a key's start or after a dot
    int value = 0;         // depth of the value being read
    int deepest = 0;
    struct Open {
        char kind;  // '[' or '{'
        int value;  // the depth of the value it opened in
        int base;
    };
    std::vector<Open> open{};
};

// Notes a depth reached here; true when it is past the limit, with the place.
static bool deeper(DepthScan *d, int depth)
{
    if (depth > d->deepest) {
        d->deepest = depth;
    }
    if (depth > d->limit) {
        *d->line = d->s.line;
        *d->column = (int)(d->s.i - d->s.lineStart) + 1;
        return true;
    }
    return false;
}

static void startKey(DepthScan *d)
{
    d->keyMode = true;
    d->parts = 0;
    d->wantPart = true;
}

// Back to the value and keys around the innermost open array or inline table.
static void closeInnermost(DepthScan *d)
{
    d->value = d->open.back().value;
    d->base = d->open.back().base;
    d->open.pop_back();
}

// Steps over a comment, a line break or a blank; false when none is here.
static bool skipBlank(DepthScan *d)
{
    const std::string &text = d->s.text;
    char c = text[d->s.i];
    if (c == '#') {
        while (d->s.i < text.size() && text[d->s.i] != '\n') {
            d->s.i++;
        }
        return true;
    }
    if (c == '\n') {
        d->s.line++;
        d->s.i++;
        d->s.lineStart = d->s.i;
        // A line break ends a value or a header, except inside an array.
        if (d->open.empty()) {
            d->header = false;
            d->base = d->headerDepth;
            startKey(d);
        }
        return true;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
        d->s.i++;
        return true;
    }
    return false;
}

// One step where a key or a table header is read; true when too deep.
static bool scanKey(DepthScan *d)
{
    const std::string &text = d->s.text;
    char c = text[d->s.i];
    if (c == '"' || c == '\'' || isBareKeyCharacter(c)) {
        if (d->wantPart) {
            d->parts++;
            d->wantPart = false;
            if (deeper(d, (d->header ? 0 : d->base) + d->parts)) {
                return true;
            }
        }
        if (c == '"' || c == '\'') {
            skipString(&d->s);
        } else {
            while (d->s.i < text.size() && isBareKeyCharacter(text[d->s.i])) {
                d->s.i++;
            }
        }
        return false;
    }
    if (c == '.') {
        d->wantPart = true;
    } else if (c == '[' && d->open.empty() && !d->header && d->parts == 0) {
        d->header = true;
        d->s.i += text.compare(d->s.i, 2, "[[") == 0 ? 2 : 1;
        d->parts = 0;
        d->wantPart = true;
        return false;
    } else if (c == ']' && d->header) {
        d->headerDepth = d->parts;
        d->base = d->headerDepth;
        d->header = false;
        d->s.i += text.compare(d->s.i, 2, "]]") == 0 ? 2 : 1;
        startKey(d);
        d->keyMode = false;  // nothing but a comment may follow on the line
        return false;
    } else if (c == '=' && !d->header) {
        d->value = d->base + d->parts;
        d->keyMode = false;
    } else if (c == '}' && !d->open.empty() && d->open.back().kind == '{') {
        closeInnermost(d);
        d->keyMode = false;
    } else if (c == '[' || c == '{') {
        // Not TOML here; counted anyway, in case the parser goes deeper first.
        if (deeper(d, d->base + d->parts + (int)d->open.size() + 1)) {
            return true;
        }
    }
    d->s.i++;
    return false;
}

// One step in a value; true when too deep.
static bool scanValue(DepthScan *d)
{
    char c = d->s.text[d->s.i];
    if (c == '"' || c == '\'') {
        skipString(&d->s);
        return false;
    }
    if (c == '[') {
        d->open.push_back(DepthScan::Open{'[', d->value, d->base});
        d->value++;
        if (deeper(d, d->value)) {
            return true;
        }
    } else if (c == '{') {
        d->open.push_back(DepthScan::Open{'{', d->value, d->base});
        d->base = d->value;
        startKey(d);
    } else if ((c == ']' || c == '}') && !d->open.empty()) {
        closeInnermost(d);
    } else if (c == ',' && !d->open.empty() && d->open.back().kind == '{') {
        startKey(d);
    }
    d->s.i++;
    return false;
}

int keyPathDepth(const std::string &text, int limit, int *line, int *column)
{
    DepthScan d{Scanner{text, 0, 1, 0}, limit, line, column};
    while (d.s.i < text.size()) {
        if (skipBlank(&d)) {
            continue;
        }
        if (d.keyMode || d.header ? scanKey(&d) : scanValue(&d)) {
            return d.deepest;
        }
    }
    return d.deepest;
}

bool prescanExperimentText(const std::string &text, const std::string &name, LabError *error)
{
    int line = 0;
    int column = 0;
    if (keyPathDepth(text, KEY_DEPTH_LIMIT, &line, &column) > KEY_DEPTH_LIMIT) {
        *error = LabError{EXIT_USAGE, shownName(name) + ":" + std::to_string(line) + ":" + std::to_string(column) +
                                          ": a key path deeper than 64 parts (dotted keys, tables and arrays "
                                          "count): refused before reading it"};
        return false;
    }
    return true;
}
