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

// The length of the well-formed UTF-8 sequence at i (RFC 3629: no overlong
// forms, no surrogates, nothing past U+10FFFF), or 0.
static size_t utf8At(const std::string &s, size_t i)
{
    unsigned char c = (unsigned char)s[i];
    if (c < 0x80) {
        return 1;
    }
    size_t n = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
        return 0;
    }
    unsigned char second = (unsigned char)s[i + 1];
    unsigned char low = c == 0xe0 ? 0xa0 : c == 0xf0 ? 0x90 : 0x80;
    unsigned char high = c == 0xed ? 0x9f : c == 0xf4 ? 0x8f : 0xbf;
    if (second < low || second > high) {
        return 0;
    }
    for (size_t k = 2; k < n; k++) {
        if (((unsigned char)s[i + k] & 0xc0) != 0x80) {
            return 0;
        }
    }
    return n;
}

std::string escapeInvalidUtf8(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t n = utf8At(text, i);
        if (n == 0) {
            char buffer[8];
            snprintf(buffer, sizeof buffer, "\\x%02x", (unsigned char)text[i]);
            out += buffer;
            i++;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}
