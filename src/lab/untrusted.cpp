#include "lab/untrusted.h"

#include "lab/table_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// ---- quoting ----

// Bytes that would move the cursor, ring, recolour or cut a line: C0, DEL and,
// as UTF-8, the C1 controls U+0080-U+009F. Returns the sequence's length.
static size_t controlAt(const std::string &s, size_t i, unsigned *code)
{
    unsigned char c = (unsigned char)s[i];
    if (c < 0x20 || c == 0x7f) {
        *code = c;
        return 1;
    }
    if (c == 0xc2 && i + 1 < s.size() && (unsigned char)s[i + 1] >= 0x80 && (unsigned char)s[i + 1] <= 0x9f) {
        *code = (unsigned char)s[i + 1];
        return 2;
    }
    return 0;
}

static void appendEscaped(std::string *out, const std::string &s, size_t from, size_t to)
{
    for (size_t i = from; i < to;) {
        unsigned code = 0;
        size_t n = controlAt(s, i, &code);
        if (n > 0) {
            char buffer[8];
            snprintf(buffer, sizeof buffer, "\\u%04x", code);
            *out += buffer;
            i += n;
        } else {
            *out += s[i++];
        }
    }
}

std::string escapeControls(const std::string &text)
{
    std::string out;
    appendEscaped(&out, text, 0, text.size());
    return out;
}

std::string quoteValue(const std::string &value)
{
    // Characters, not bytes: a UTF-8 sequence's continuation bytes go with it.
    size_t end = 0;
    int characters = 0;
    while (end < value.size() && characters < QUOTE_LIMIT) {
        end++;
        while (end < value.size() && ((unsigned char)value[end] & 0xc0) == 0x80) {
            end++;
        }
        characters++;
    }
    std::string out = "'";
    appendEscaped(&out, value, 0, end);
    out += "'";
    if (end < value.size()) {
        out += "... (" + std::to_string(value.size()) + " bytes)";
    }
    return out;
}

std::string shownName(const std::string &path)
{
    return path.size() <= QUOTE_LIMIT ? path : quoteValue(path);
}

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
    for (size_t i = 0; i < path.size(); i++) {
        unsigned code = 0;
        if (controlAt(path, i, &code) > 0) {
            *message = what + " " + quoteValue(path) + " holds a control character at byte " + std::to_string(i + 1) +
                       ": choose a folder name of printable characters";
            return false;
        }
    }
    return true;
}

// ---- reading ----

bool readExperimentFile(const std::string &path, std::string *text, LabError *error)
{
    long long size;
    switch (readAtMost(path, EXPERIMENT_FILE_LIMIT, text, &size)) {
    case READ_WHOLE:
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

int keyPathDepth(const std::string &text, int limit, int *line, int *column)
{
    Scanner s{text, 0, 1, 0};
    // Where keys are read, and how deep a key read there starts: the table
    // header's parts at the top, an inline table's own depth inside one.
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
    std::vector<Open> open;
    auto deeper = [&](int depth) {
        if (depth > deepest) {
            deepest = depth;
        }
        if (depth > limit) {
            *line = s.line;
            *column = (int)(s.i - s.lineStart) + 1;
            return true;
        }
        return false;
    };
    auto startKey = [&]() {
        keyMode = true;
        parts = 0;
        wantPart = true;
    };
    while (s.i < text.size()) {
        char c = text[s.i];
        if (c == '#') {
            while (s.i < text.size() && text[s.i] != '\n') {
                s.i++;
            }
            continue;
        }
        if (c == '\n') {
            s.line++;
            s.i++;
            s.lineStart = s.i;
            // A line break ends a value or a header, except inside an array.
            if (open.empty()) {
                header = false;
                base = headerDepth;
                startKey();
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            s.i++;
            continue;
        }
        if (keyMode || header) {
            if (c == '"' || c == '\'' || isBareKeyCharacter(c)) {
                if (wantPart) {
                    parts++;
                    wantPart = false;
                    if (deeper((header ? 0 : base) + parts)) {
                        return deepest;
                    }
                }
                if (c == '"' || c == '\'') {
                    skipString(&s);
                } else {
                    while (s.i < text.size() && isBareKeyCharacter(text[s.i])) {
                        s.i++;
                    }
                }
                continue;
            }
            if (c == '.') {
                wantPart = true;
                s.i++;
                continue;
            }
            if (c == '[' && open.empty() && !header && parts == 0) {
                header = true;
                s.i += text.compare(s.i, 2, "[[") == 0 ? 2 : 1;
                parts = 0;
                wantPart = true;
                continue;
            }
            if (c == ']' && header) {
                headerDepth = parts;
                base = headerDepth;
                header = false;
                s.i += text.compare(s.i, 2, "]]") == 0 ? 2 : 1;
                startKey();
                keyMode = false;  // nothing but a comment may follow on the line
                continue;
            }
            if (c == '=' && !header) {
                value = base + parts;
                keyMode = false;
                s.i++;
                continue;
            }
            if (c == '}' && !open.empty() && open.back().kind == '{') {
                value = open.back().value;
                base = open.back().base;
                open.pop_back();
                keyMode = false;
                s.i++;
                continue;
            }
            if (c == '[' || c == '{') {
                // Not TOML here; counted anyway, in case the parser goes deeper first.
                if (deeper(base + parts + (int)open.size() + 1)) {
                    return deepest;
                }
            }
            s.i++;
            continue;
        }
        // In a value.
        if (c == '"' || c == '\'') {
            skipString(&s);
            continue;
        }
        if (c == '[') {
            open.push_back(Open{'[', value, base});
            value++;
            if (deeper(value)) {
                return deepest;
            }
        } else if (c == '{') {
            open.push_back(Open{'{', value, base});
            base = value;
            startKey();
        } else if ((c == ']' || c == '}') && !open.empty()) {
            value = open.back().value;
            base = open.back().base;
            open.pop_back();
        } else if (c == ',' && !open.empty() && open.back().kind == '{') {
            startKey();
        }
        s.i++;
    }
    return deepest;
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
