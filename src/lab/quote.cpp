#include "lab/quote.h"

#include <cstdio>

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

size_t firstControl(const std::string &text)
{
    for (size_t i = 0; i < text.size(); i++) {
        unsigned code = 0;
        if (controlAt(text, i, &code) > 0) {
            return i;
        }
    }
    return std::string::npos;
}
